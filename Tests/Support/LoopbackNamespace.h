// A network of a test's own: a network namespace whose only interface is its loopback, up and with
// multicast on. A port bound inside meets no other socket of the machine, so tests whose program listens on
// a fixed port run side by side, and no other test's passing socket ever holds that port.
//
//     LoopbackNamespace network;                     // needs root
//     LoopbackNamespace::Entered inside(network);    // this thread, and what it starts from now on, inside
//     QProcess program; ...
//
// Sockets with a path (an X server's, a session bus's) are reached from inside as from outside; abstract
// ones are not, so clients of those fall back on their paths.
#pragma once

namespace fernlatch::testing {

class LoopbackNamespace {
public:
    // Throws std::runtime_error saying what is missing (root, above all).
    LoopbackNamespace();
    ~LoopbackNamespace();
    LoopbackNamespace(const LoopbackNamespace&) = delete;
    LoopbackNamespace& operator=(const LoopbackNamespace&) = delete;

    // The namespace's descriptor, for a child process to enter with setns().
    int descriptor() const noexcept { return descriptor_; }

    // Puts the calling thread into the namespace for its lifetime and then back where it was. Threads and
    // processes started meanwhile stay inside for good, so start there only what ends before the namespace.
    class Entered {
    public:
        explicit Entered(const LoopbackNamespace& where);
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        int previous_;
    };

private:
    int descriptor_;
};

}  // namespace fernlatch::testing
