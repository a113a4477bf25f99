/*
 * Builds every sentence the user reads about a send, as std::string, from the names, files and
 * counts it is given. Only joinedNames depends on the user's language: it asks the default QLocale
 * how a list is joined, so the out-of-reach and rest texts follow that language. The shorter texts
 * are reused inside the longer ones: declined, removed and outOfReach add to their titles, and
 * textNotSent builds on removed, keyFailed and outOfReach. Nothing here keeps state between calls.
 */
#include "FernLatchMenu/Services/SendTexts.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Services/TextSendControl.h"

namespace fernlatch::menu::sendTexts {

namespace {

// The separator goes only between items, never before the first, so {"A", "B"} with ", " gives "A,
// B" and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
    std::string result;
    for (const std::string& text : texts) result += (result.empty() ? "" : separator) + text;
    return result;
}

// The phones' names joined as the user's language joins a list ("A and B", "A, B, and C").
std::string joinedNames(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list.append(QString::fromStdString(name));
    // The default-constructed QLocale is the program's current locale, so in English {"A", "B",
    // "C"} reads as a list with "and" before the last name.
    return QLocale().createSeparatedList(list).toStdString();
}

}  // namespace

std::string keyFailed() {
    return "This " + std::string(words::computer) + "'s key couldn't be loaded.";
}

std::string fileGone(const std::filesystem::path& file) {
    return file.filename().string() + " is no longer there.";
}

std::string fileStalled(const std::filesystem::path& file) {
    return "Couldn't read " + file.filename().string() + " \u2014 its disk isn't answering";
}

std::string fileChanged(const std::filesystem::path& file) {
    return file.filename().string() + " changed while it was being sent; share it again";
}

namespace {

// "it's on the same Wi-Fi" and its like, of one phone or of several.
std::string sameWiFi(OutOfReach why, std::size_t phones) {
    // "still" is added only for stoppedAnswering: stoppedAnswering with 2 phones gives "they're
    // still on the same Wi-Fi", and unreached with 1 gives "it's on the same Wi-Fi".
    return std::string(phones == 1 ? "it's" : "they're") + (why == OutOfReach::stoppedAnswering ? " still" : "") +
           " on the same Wi-Fi";
}

}  // namespace

std::string outOfReach(OutOfReach why, const std::vector<std::string>& names) {
    // The title takes the locale-joined names, and the plural comes from the count of names:
    // unreached with {"A", "B"} gives "Couldn't reach A and B. Check that they're on the same
    // Wi-Fi."
    return outOfReachTitle(why, joinedNames(names)) + ". Check that " + sameWiFi(why, names.size()) + ".";
}

std::string outOfReachTitle(OutOfReach why, const std::string& name) {
    // The unreached wording puts the name last, while the stoppedAnswering wording puts it first.
    return why == OutOfReach::unreached ? "Couldn't reach " + name : name + " stopped answering";
}

std::string outOfReachBody(OutOfReach why) {
    // The body names no phone, so it always uses the singular "it's".
    return "Check that " + sameWiFi(why, 1) + ", then try again.";
}

std::string canceled(int sent, int count, const std::string& name) {
    // Both counts are printed as given: canceled(13, 50, "Pixel") gives "Canceled — 13 of 50 sent
    // to Pixel".
    return "Canceled \u2014 " + std::to_string(sent) + " of " + std::to_string(count) + " sent to " + name;
}

std::string restTitle(const std::vector<std::string>& names) {
    return "Sending the rest to " + joinedNames(names);
}

std::string declinedTitle(const std::string& name) {
    return name + " declined";
}

std::string declined(const std::string& name) {
    return declinedTitle(name) + ".";
}

std::string removedTitle(const std::string& name) {
    return name + " removed " + std::string(words::thisComputer);
}

std::string removed(const std::string& name) {
    return removedTitle(name) + ".";
}

std::string pairAgain(const std::vector<std::string>& names) {
    // Names are joined with a plain ", " here, not by the locale's list rule.
    return "Pair " + joined(names, ", ") + " again to send to it.";
}

std::string textNotSent(TextSendOutcome outcome, const std::string& name) {
    switch (outcome) {
    case TextSendOutcome::empty:
        return "There's nothing to send.";
    case TextSendOutcome::tooLong:
        return "That's too much text to send at once.";
    case TextSendOutcome::keyFailed:
        return keyFailed();
    case TextSendOutcome::removed:
        return removed(name) + " " + std::string(pairAgainBody);
    case TextSendOutcome::differentKey:
        return name + " answered with a different key. " + std::string(pairAgainBody);
    case TextSendOutcome::stoppedAnswering:
        return outOfReach(OutOfReach::stoppedAnswering, {name});
    // sent and unreached both fall through to the unreached sentence after the switch.
    case TextSendOutcome::sent:
    case TextSendOutcome::unreached:
        break;
    }
    return outOfReach(OutOfReach::unreached, {name});
}

std::string batchSummary(const std::vector<std::filesystem::path>& files, const std::vector<PhoneCount>& results) {
    const int n = static_cast<int>(files.size());
    const std::string count = std::to_string(n);
    if (results.size() == 1) {
        const PhoneCount& only = results.front();
        // With one phone, a partial send reads "Sent 3 of 5 files to Pixel. Share the rest again."
        if (only.ok != n) {
            return "Sent " + std::to_string(only.ok) + " of " + count + " files to " + only.host +
                   ". Share the rest again.";
        }
        // The file's own name is used only when the batch holds exactly one file, and otherwise
        // the count is: "Sent report.pdf to Pixel" or "Sent 5 files to Pixel".
        return "Sent " + (n == 1 ? files.front().filename().string() : count + " files") + " to " + only.host;
    }
    const std::string noun = n == 1 ? "file" : "files";
    std::vector<std::string> hosts;
    std::vector<std::string> items;
    bool everyFile = true;
    for (const PhoneCount& result : results) {
        hosts.push_back(result.host);
        items.push_back(result.host + " " + std::to_string(result.ok) + " of " + count);
        everyFile = everyFile && result.ok == n;
    }
    // When every phone got every file, only the hosts are listed: "Sent 5 files to A, B".
    // Otherwise each phone's share is listed: "Shared 5 files: A 5 of 5, B 3 of 5".
    if (everyFile) return "Sent " + count + " " + noun + " to " + joined(hosts, ", ");
    return "Shared " + count + " " + noun + ": " + joined(items, ", ");
}

}  // namespace fernlatch::menu::sendTexts
