/*
 * Sends reports to the configured endpoint and keeps an offline queue of them as JSON files.
 * send() builds a multipart body, signs it in a header and posts it. A 201 gives the reply's ref,
 * a 409 counts as delivered, and any other status throws refused with a one-line summary; an
 * offline failure queues the report and throws offline. sendWaiting() walks the queue oldest
 * first, deletes what is accepted or refused for good, and stops at the first offline failure.
 * pruneQueue() keeps the queue within its age, count and byte bounds.
 */
#include "OstrelReports/ReportSender.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#include "OstrelReports/FileDates.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Log.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace ostrel::reports {

namespace fs = std::filesystem;
using fernlatch::Bytes;
using fernlatch::ByteView;
using fernlatch::platform::SecureFile;

namespace {

constexpr int createdStatus = 201;
// send() and sendWaiting() treat 409 like 201: the report counts as delivered, but without a
// reference.
constexpr int conflictStatus = 409;
constexpr std::string_view crlf = "\r\n";
// The limit counts characters, not bytes, because characterPrefix cuts by characters.
constexpr std::size_t summaryCharacters = 200;

const fernlatch::platform::Logger log("reports");

void appendText(Bytes& body, std::string_view text) {
    fernlatch::append(body, fernlatch::asBytes(text));
}

// The reply's text when it is valid UTF-8, else "". A reply cut at the limit may end inside a character,
// which is left out.
std::string replyText(const Bytes& body) {
    std::string_view text = fernlatch::asText(body);
    // The text is valid when its lossy decoding equals it, since any replaced byte makes the two
    // differ.
    const auto valid = [](std::string_view part) { return fernlatch::platform::utf8Lossy(part) == part; };
    const bool cut = body.size() == ReportPostReply::replyLimit;
    // Only a reply cut at exactly replyLimit is trimmed, by up to three bytes; a shorter reply
    // with any invalid byte gives "".
    for (int dropped = 0; cut && dropped < 3 && !valid(text); ++dropped) text.remove_suffix(1);
    return valid(text) ? std::string(text) : std::string();
}

// True at the start of `text` when it opens the element `name` ("<script …" for "script").
bool opensElement(std::string_view text, std::string_view name) {
    // text starts at '<'. The name is matched case-insensitively after it, and the following
    // character must not be a letter or digit, so "<SCRIPT>" and "<script src" match "script" but
    // "<scripts" does not.
    if (text.size() < name.size() + 1) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i + 1])) != name[i]) return false;
    }
    return text.size() == name.size() + 1 || !std::isalnum(static_cast<unsigned char>(text[name.size() + 1]));
}

// A page's text without its markup: tags, and the content of script and style elements, become spaces.
std::string withoutMarkup(std::string_view page) {
    std::string text;
    while (!page.empty()) {
        // The text before the next '<' is kept as it is; when there is no '<', the rest is kept
        // and the loop ends.
        const std::size_t open = page.find('<');
        text += page.substr(0, open);
        if (open == std::string_view::npos) break;
        page.remove_prefix(open);
        // end is the tag's own '>'; for a script or style element it moves to the '>' of the
        // matching closing tag, so their content is dropped as well.
        std::size_t end = page.find('>');
        for (std::string_view element : {"script", "style"}) {
            if (!opensElement(page, element)) continue;
            std::size_t closing = end;
            while (closing != std::string_view::npos) {
                // A "</" that does not close this element, such as "</b>" inside a script, is
                // stepped over by its two characters.
                closing = page.find("</", closing);
                if (closing == std::string_view::npos || opensElement(page.substr(closing + 1), element)) break;
                closing += 2;
            }
            // When there is no closing tag, end becomes npos and the rest of the page is dropped,
            // the same as for an unclosed '<'.
            end = closing == std::string_view::npos ? closing : page.find('>', closing);
        }
        // Each tag or dropped element becomes one space so the words on either side stay apart;
        // summaryOf later merges runs of spaces.
        text += ' ';
        page.remove_prefix(end == std::string_view::npos ? page.size() : end + 1);
    }
    return text;
}

// True for the UTF-8 of a character that breaks or spaces a line: ASCII white space and controls, NEL,
// LINE SEPARATOR and PARAGRAPH SEPARATOR. Returns its length in `length`.
bool isSpacing(std::string_view text, std::size_t at, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[at]);
    length = 1;
    // Every byte up to 0x20 counts here, which covers tab, CR and LF along with the other
    // controls, and so does DEL.
    if (c <= 0x20 || c == 0x7F) return true;
    // substr shortens near the end of the text, so a multi-byte sequence cut off at the end never
    // matches.
    if (text.substr(at, 2) == "\xC2\x85") {
        length = 2;
        return true;
    }
    if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9") {
        length = 3;
        return true;
    }
    return false;
}

// One short line that says what an answer said: a page's markup dropped, every run of spacing one space,
// at most summaryCharacters characters with "…" where it was cut.
std::string summaryOf(std::string_view reply) {
    // Markup is stripped only when the first non-blank character is '<', so a plain-text or JSON
    // reply is kept as it is.
    const std::size_t first = reply.find_first_not_of(" \t\r\n");
    const std::string text =
        first != std::string_view::npos && reply[first] == '<' ? withoutMarkup(reply) : std::string(reply);
    std::string line;
    bool spaced = false;
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
        if (isSpacing(text, at, length)) {
            // spaced is set only once line has content, and a space is written only before the
            // next kept character, so leading and trailing spacing vanish: " a \n\tb " becomes "a
            // b".
            spaced = !line.empty();
            continue;
        }
        if (spaced) line += ' ';
        spaced = false;
        line.append(text, at, length);
    }
    std::string cut = fernlatch::platform::characterPrefix(line, summaryCharacters, line.size());
    // The ellipsis is added only when the prefix is shorter than the line: a 250-character line
    // becomes its first 200 characters plus "…".
    return cut.size() < line.size() ? cut + "\u2026" : cut;
}

// A 4xx answer says the same report would be refused again; 408, 425 and 429 only say "not now".
bool isRefusedForGood(int status) {
    // Only 4xx statuses count here, minus 408, 409, 425 and 429, so sendWaiting leaves a 3xx or
    // 5xx reply queued for the next pass.
    return status / 100 == 4 && status != 408 && status != conflictStatus && status != 425 && status != 429;
}

// The "ref" of a 201 reply; "" when the reply is not the JSON object that carries one.
std::string referenceOf(const Bytes& body) {
    // Parsing with exceptions off gives a discarded value for bad or empty JSON, and that value is
    // not an object, so such a body gives "", as does a ref that is not a string.
    const nlohmann::json reply = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!reply.is_object()) return {};
    auto ref = reply.find("ref");
    return ref != reply.end() && ref->is_string() ? ref->get<std::string>() : std::string();
}

// A queued file with its modification time and size as read when it was listed.
struct Queued {
    fs::path file;
    std::chrono::system_clock::time_point time;
    std::uintmax_t size = 0;
};

// The queued reports, oldest first.
std::vector<Queued> queuedFiles(const fs::path& outbox) {
    std::vector<Queued> files;
    std::error_code error;
    // The error_code overloads never throw, so a folder that cannot be opened or read gives the
    // files listed so far.
    for (fs::directory_iterator entry(outbox, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        // symlink_status describes the link itself, so only regular .json files are listed and
        // symlinks are skipped.
        if (entry->path().extension() != ".json" || entry->symlink_status(typeError).type() != fs::file_type::regular) {
            continue;
        }
        std::error_code sizeError;
        const std::uintmax_t size = entry->file_size(sizeError);
        files.push_back({entry->path(),
                         modificationDate(entry->path()).value_or(std::chrono::system_clock::time_point::min()),
                         sizeError ? 0 : size});
    }
    // Equal times are ordered by path, so the order is the same on every listing.
    std::sort(files.begin(), files.end(),
              [](const Queued& a, const Queued& b) { return a.time != b.time ? a.time < b.time : a.file < b.file; });
    return files;
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    // A failed removal is ignored, and the file then shows up again in the next listing.
    fs::remove(file, ignored);
}

void dropUnsent(const fs::path& file, const std::string& reason) {
    removeQuietly(file);
    log.info("dropped queued report " + file.filename().string() + ": " + reason);
}

}  // namespace

ReportSendError ReportSendError::refused(int status, std::string_view body) {
    // The message carries the status and the reply's summary, for example "The report wasn't
    // accepted (400): missing field".
    return {Case::refused, "The report wasn't accepted (" + std::to_string(status) + "): " + summaryOf(body)};
}

ReportSendError ReportSendError::notConfigured() {
    return {Case::notConfigured, "Reporting isn't set up in this build."};
}

ReportSendError ReportSendError::offline() {
    return {Case::offline, "You're offline. The report will be sent when you're back online."};
}

ReportSendError ReportSendError::failed(std::string_view description) {
    return {Case::failed, std::string(description)};
}

ReportSender::ReportSender(Config config, fs::path outbox, std::chrono::milliseconds deadline)
    : config_(std::move(config)), outbox_(std::move(outbox)), deadline_(deadline) {}

std::string ReportSender::send(const OutgoingReport& report) const {
    ReportPostReply reply;
    try {
        reply = post(report);
    } catch (const ReportPostFailure& failure) {
        // A failure that retrying would not help is reported as failed, without queueing.
        if (!failure.isOffline()) throw ReportSendError::failed(failure.what());
        // If the report cannot be written to the queue, nothing will resend it, so the result is
        // failed with the network's text rather than offline.
        if (!enqueue(report)) throw ReportSendError::failed(failure.what());
        throw ReportSendError::offline();
    }
    // Any status other than 201 or 409, 5xx included, throws refused, and the report is not
    // queued.
    if (reply.status == createdStatus) return referenceOf(reply.body);
    if (reply.status == conflictStatus) return {};
    throw ReportSendError::refused(reply.status, replyText(reply.body));
}

void ReportSender::sendWaiting() const noexcept {
    try {
        // Without a complete configuration nothing is pruned or sent, and the queued reports stay.
        if (!config_.isComplete()) return;
        // Pruning first means expired and excess reports are never sent.
        pruneQueue();
        for (const Queued& queued : queuedFiles(outbox())) {
            std::optional<OutgoingReport> report;
            try {
                report = OutgoingReport::fromJson(fernlatch::asText(SecureFile::readAll(queued.file)));
            } catch (const fernlatch::platform::FileError&) {
            }
            // A file that cannot be read or parsed can never succeed, so it is deleted without a
            // log line.
            if (!report) {
                removeQuietly(queued.file);
                continue;
            }
            try {
                const ReportPostReply reply = post(*report);
                // Any other status, such as 5xx or 429, leaves the file for the next pass.
                if (reply.status == createdStatus || reply.status == conflictStatus) {
                    removeQuietly(queued.file);
                } else if (isRefusedForGood(reply.status)) {
                    dropUnsent(queued.file, "refused for good (" + std::to_string(reply.status) + ")");
                }
            } catch (const ReportPostFailure& failure) {
                // The first offline failure ends the whole pass; any other failure keeps that file
                // and moves on to the next one.
                if (failure.isOffline()) return;
            } catch (const ReportSendError&) {
                // Failed before the exchange: the report stays for the next start.
            }
        }
    } catch (...) {
        // The resend is best effort; what is left stays queued.
    }
}

fs::path ReportSender::outbox() const {
    try {
        // The private directory is ensured on every call, and a failure is ignored, so callers
        // then fail on the file operation or get an empty listing.
        SecureFile::ensurePrivateDirectory(outbox_);
    } catch (const fernlatch::platform::FileError&) {
    }
    return outbox_;
}

// Fields come first in key order, then files in order. Each part is the delimiter, its headers, a
// blank line, the content and CRLF, and the body ends with the delimiter plus "--"; names and
// values are written without escaping.
Bytes ReportSender::multipart(const OutgoingReport& report, std::string_view boundary) {
    Bytes body;
    const std::string delimiter = "--" + std::string(boundary);
    for (const auto& [key, value] : report.fields) {
        appendText(body, delimiter);
        appendText(body, crlf);
        appendText(body, "Content-Disposition: form-data; name=\"" + key + "\"");
        appendText(body, crlf);
        appendText(body, crlf);
        appendText(body, value);
        appendText(body, crlf);
    }
    for (const OutgoingReport::File& file : report.files) {
        appendText(body, delimiter);
        appendText(body, crlf);
        appendText(body,
                   "Content-Disposition: form-data; name=\"" + file.part + "\"; filename=\"" + file.filename + "\"");
        appendText(body, crlf);
        appendText(body, "Content-Type: application/octet-stream");
        appendText(body, crlf);
        appendText(body, crlf);
        fernlatch::append(body, file.data);
        appendText(body, crlf);
    }
    appendText(body, delimiter + "--");
    appendText(body, crlf);
    return body;
}

std::string ReportSender::signature(ByteView body, std::string_view key, std::chrono::system_clock::time_point now) {
    const std::string seconds =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    // The signed text is the whole seconds since the epoch, ".", and the hex SHA-256 of the body;
    // at t = 1000 it starts "1000.".
    const std::string signedText = seconds + "." + fernlatch::toHex(fernlatch::platform::Sha256::hash(body));
    const auto mac = fernlatch::platform::hmacSha256(fernlatch::asBytes(key), fernlatch::asBytes(signedText));
    // The header value is "t=<seconds>,v1=<hex HMAC-SHA256 under key>".
    return "t=" + seconds + ",v1=" + fernlatch::toHex(mac);
}

// Throws ReportSendError for what fails before the exchange, and ReportPostFailure for the exchange itself.
ReportPostReply ReportSender::post(const OutgoingReport& report) const {
    // This check comes before the body is built, so an unconfigured build throws notConfigured
    // without posting.
    if (!config_.isComplete()) throw ReportSendError::notConfigured();
    Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;
    try {
        // A fresh random boundary is made for each post.
        const std::string boundary = "dorvil-" + fernlatch::platform::randomUuidString();
        body = multipart(report, boundary);
        headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                   {"X-Report-App", config_.app},
                   {"X-Report-Signature", signature(body, config_.key, std::chrono::system_clock::now())}};
    } catch (const fernlatch::Error& error) {  // the random source or the digest failed
        throw ReportSendError::failed(error.what());
    }
    return postReport(*config_.url, headers, body, deadline_);
}

bool ReportSender::enqueue(const OutgoingReport& report) const {
    try {
        // Each report gets its own random file name and is written atomically, so a listing never
        // sees half a file.
        SecureFile::writeAtomically(outbox() / (fernlatch::platform::randomUuidString() + ".json"),
                                    fernlatch::asBytes(report.toJson()));
        // The result is true once the file is written, whatever the pruning then removes.
        pruneQueue();
        return true;
    } catch (const fernlatch::Error&) {           // the file, or the random source of its name
    } catch (const nlohmann::json::exception&) {  // a text that is not UTF-8
    }
    return false;
}

// Drops the oldest reports until the queue is within its bounds, and every report past its age.
void ReportSender::pruneQueue() const {
    const std::vector<Queued> queued = queuedFiles(outbox());
    // A file whose date could not be read has the minimum time, so it is always before this
    // cutoff.
    const auto cutoff = std::chrono::system_clock::now() - queueAge;
    std::size_t count = queued.size();
    std::uintmax_t bytes = 0;
    for (const Queued& each : queued) bytes += each.size;
    // The walk goes oldest first with running count and byte totals. A file is dropped when it is
    // past the cutoff, or while the count or the bytes are over their limits; the first file that
    // passes all three ends the walk. With a count limit of 20 and 22 files within age and bytes,
    // the two oldest are dropped and the third stops the loop.
    for (const Queued& each : queued) {
        if (each.time < cutoff) {
            dropUnsent(each.file, "older than 30 days");
        } else if (count > queueLimit) {
            dropUnsent(each.file, "more than 20 reports waiting");
        } else if (bytes > queueByteLimit) {
            dropUnsent(each.file, "more than 16 MiB waiting");
        } else {
            break;  // the rest are newer still
        }
        --count;
        bytes -= each.size;
    }
}

}  // namespace ostrel::reports
