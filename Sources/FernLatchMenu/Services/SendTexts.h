// What the user reads about a send of files or text to a phone: the failure card's sentences, the card of
// a cancelled send, the notifications of refusals, of the rest of an earlier send and of the share helper's
// batches, and a text send's failures. The send job, the popover's sends, the outbox watcher, peer sync,
// the popover model and the clipboard key all take them from here, so one failure reads the same wherever
// it happens.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fernlatch::menu {
// Defined in TextSendControl.h, which names the engine's phones: the notification sink, which the tray's
// views see, takes this header, and no view's header may reach the engine.
enum class TextSendOutcome;
}  // namespace fernlatch::menu

namespace fernlatch::menu::sendTexts {

inline constexpr std::string_view notSentTitle = "Not sent";
inline constexpr std::string_view noPhoneMatched = "No paired phone matched. Pair a phone, then share again.";
inline constexpr std::string_view pairAgainBody = "Pair it again to send to it.";
inline constexpr std::string_view declinedBody = "The file wasn't sent.";
// A share batch whose files stopped coming: the share was cancelled, or its helper ended, mid-copy.
inline constexpr std::string_view shareStopped = "The share stopped before all of its files were ready.";

// "This computer's key couldn't be loaded."
std::string keyFailed();
// "<file name> is no longer there."
std::string fileGone(const std::filesystem::path& file);
// "Couldn't read <file name> — its disk isn't answering"
std::string fileStalled(const std::filesystem::path& file);
// "<file name> changed while it was being sent; share it again"
std::string fileChanged(const std::filesystem::path& file);
// Why phones did not take what was sent where trying again may help: they were never reached, or they were
// reached and then stopped answering.
enum class OutOfReach { unreached, stoppedAnswering };
// "Couldn't reach A and B. Check that they're on the same Wi-Fi." and "A stopped answering. Check that it's
// still on the same Wi-Fi." (names joined as the language joins a list)
std::string outOfReach(OutOfReach why, const std::vector<std::string>& names);
// The notification's title and body, which offers Try Again: "Couldn't reach <name>" and "Check that it's
// on the same Wi-Fi, then try again."; "<name> stopped answering" and "Check that it's still on the same
// Wi-Fi, then try again."
std::string outOfReachTitle(OutOfReach why, const std::string& name);
std::string outOfReachBody(OutOfReach why);
// "Canceled — 13 of 50 sent to Pixel": a send the user cancelled, and what reached the phone it went to.
std::string canceled(int sent, int count, const std::string& name);
// The notification of the rest of a send that an earlier run did not finish, as it starts: "Sending the
// rest to A and B", with restBody.
std::string restTitle(const std::vector<std::string>& names);
inline constexpr std::string_view restBody = "The files an earlier send didn't deliver go now.";
// "<name> declined." and the notification's title "<name> declined".
std::string declined(const std::string& name);
std::string declinedTitle(const std::string& name);
// "<name> removed this computer." and the notification's title without the full stop.
std::string removed(const std::string& name);
std::string removedTitle(const std::string& name);
// "Pair A, B again to send to it.": phones paired with another key of this computer.
std::string pairAgain(const std::vector<std::string>& names);
// A text send to the phone named `name` that did not end sent, as the compose box says it: the refusals
// ("There's nothing to send.", "That's too much text to send at once."), the key, "<name> removed this
// computer. Pair it again to send to it.", "<name> answered with a different key. Pair it again to send
// to it.", "<name> stopped answering. …" for a phone that took the connection and then did not take the
// text, and "Couldn't reach <name>. …" for everything else.
std::string textNotSent(TextSendOutcome outcome, const std::string& name);

// What one target phone got of a share helper's batch.
struct PhoneCount {
    std::string host;  // its display name
    int ok = 0;        // files sent to it
};
// The notification's title for a batch of `files` and what each target phone got.
std::string batchSummary(const std::vector<std::filesystem::path>& files, const std::vector<PhoneCount>& results);

}  // namespace fernlatch::menu::sendTexts
