// The program's state as the views read it: the paired phones as Phone values (newest pairing first), the
// receive service's status and why the receive folder cannot take files, the recent files and the phone
// last chosen in the popover, and the two changes a view makes: choosing a phone and forgetting one. A
// view reads every value and cannot assign any; the application state (Services/AppState.h), the one
// implementation, holds their writers for the services, and keeps the peer file's records, which no view
// sees.
//
//     Subscription s = state.phones().subscribe([](const std::vector<Phone>& phones) { ... });
//     std::optional<Phone> target = state.selectedPhone();
//     state.choosePhone(phone.key);
//     if (auto why = state.forget(phone.key, /*tellPeer=*/true)) ...   // not removed: why
//
// Every assignment of an observable field tells objectWillChange first (see Observable.h). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FernLatchMenu/Models/FileLog.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Phone.h"
#include "FernLatchMenu/Models/Preferences.h"

namespace fernlatch::menu {

class ViewState {
public:
    using FileLog = menu::FileLog;

    // What the receive service is doing.
    class ReceiveStatus {
    public:
        enum class Case { listening, error, stopped };

        static ReceiveStatus listening(std::uint16_t port) { return {Case::listening, port, {}, {}}; }
        // `headline`: the reason in a few words for the status line, when one is known; empty otherwise.
        static ReceiveStatus error(std::string message, std::string headline = {}) {
            return {Case::error, 0, std::move(message), std::move(headline)};
        }
        static ReceiveStatus stopped() { return {Case::stopped, 0, {}, {}}; }

        Case kind() const { return case_; }
        std::uint16_t port() const { return port_; }               // listening
        const std::string& message() const { return message_; }    // error
        const std::string& headline() const { return headline_; }  // error

        bool operator==(const ReceiveStatus&) const = default;

    private:
        ReceiveStatus(Case kind, std::uint16_t port, std::string message, std::string headline)
            : case_(kind), port_(port), message_(std::move(message)), headline_(std::move(headline)) {}

        Case case_;
        std::uint16_t port_;
        std::string message_;
        std::string headline_;
    };

    // The phone last chosen is read from and stored under Preferences::Keys::lastSelectedPeerPubkey.
    explicit ViewState(Preferences& preferences);
    virtual ~ViewState() = default;

    ViewState(const ViewState&) = delete;
    ViewState& operator=(const ViewState&) = delete;

    Preferences& preferences() const { return preferences_; }

    Observers<> objectWillChange;

    // The paired phones, newest pairing first, under the user's names for them.
    const Published<std::vector<Phone>>& phones() const { return phones_; }
    // What the receive service is doing.
    const Published<ReceiveStatus>& receiveStatus() const { return receiveStatus_; }
    // Why the receive folder cannot take files, as a sentence; none while it can (ReceiveFolderWatch.h).
    const Published<std::optional<std::string>>& receiveFolderProblem() const { return receiveFolderProblem_; }
    // Newest first.
    const Published<std::vector<FileLog>>& recentFiles() const { return recentFiles_; }
    // The phone last chosen in the popover (Base64 key; empty: none). It may name a phone that is no longer
    // paired.
    const Published<std::string>& lastSelectedPeerPubkey() const { return lastSelectedPeerPubkey_; }

    // Makes `key` the phone last chosen, and stores it.
    void choosePhone(std::string key) { lastSelectedPeerPubkey_ = std::move(key); }

    // The phone a send goes to when none is chosen: the last selected one while it is paired, else the
    // newest pairing; none when no phone is paired.
    virtual std::optional<Phone> selectedPhone() const = 0;
    // Today's name of the phone a history entry names: found by `pubkey` when given and paired, else by
    // a host name or display name equal to `stored`; `stored` itself, cleaned, when no phone matches.
    virtual std::string currentName(const std::string& stored, const std::optional<std::string>& pubkey) const = 0;
    // Forgets the first paired phone whose key is `pubkey` (a copy: the lists it may come from change on
    // the way), and tells the phone when `tellPeer`; nothing is told when none is paired. Why the phone
    // could not be removed ("forget peer: " and the peer file's error), when it could not: it then stays
    // paired.
    [[nodiscard]] virtual std::optional<std::string> forget(std::string pubkey, bool tellPeer) = 0;

protected:
    // Written by the implementation alone (Services/AppState.h); the services write the receive service's
    // two through its setters.
    Published<ReceiveStatus> receiveStatus_;
    Published<std::optional<std::string>> receiveFolderProblem_;
    Published<std::vector<Phone>> phones_;
    Published<std::vector<FileLog>> recentFiles_;

private:
    Published<std::string> lastSelectedPeerPubkey_;  // every assignment is stored
    Preferences& preferences_;
};

}  // namespace fernlatch::menu
