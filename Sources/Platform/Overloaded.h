// One visitor from several lambdas, so that std::visit handles every alternative by name and a variant
// that gains an alternative no lambda takes fails to compile:
//
//     std::visit(overloaded{
//         [&](const FileOutcome& outcome) { ... },
//         [&](const ClipboardOutcome& outcome) { ... },
//     }, outcome);
#pragma once

namespace fernlatch {

template <class... Handlers>
struct overloaded : Handlers... {
    using Handlers::operator()...;
};

template <class... Handlers>
overloaded(Handlers...) -> overloaded<Handlers...>;

}  // namespace fernlatch
