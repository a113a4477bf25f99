#include "OstrelReports/ReportSender.h"

#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "OstrelReports/ReportPost.h"
#include "Platform/Crypto/Digest.h"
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
constexpr int conflictStatus = 409;
constexpr std::string_view crlf = "\r\n";

void appendText(Bytes& body, std::string_view text) {
    fernlatch::append(body, fernlatch::asBytes(text));
}

// The reply's text when it is valid UTF-8, else "".
std::string replyText(const Bytes& body) {
    const std::string_view text = fernlatch::asText(body);
    return fernlatch::platform::utf8Lossy(text) == text ? std::string(text) : std::string();
}

// The "ref" of a 201 reply; "" when the reply is not the JSON object that carries one.
std::string referenceOf(const Bytes& body) {
    const nlohmann::json reply = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!reply.is_object()) return {};
    auto ref = reply.find("ref");
    return ref != reply.end() && ref->is_string() ? ref->get<std::string>() : std::string();
}

std::vector<fs::path> queuedFiles(const fs::path& outbox) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry(outbox, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (entry->path().extension() == ".json" && entry->symlink_status(typeError).type() == fs::file_type::regular) {
            files.push_back(entry->path());
        }
    }
    return files;
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

ReportSendError ReportSendError::refused(int status, std::string_view body) {
    return {Case::refused, "The report wasn't accepted (" + std::to_string(status) + "): " + std::string(body)};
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

ReportSender::ReportSender(Config config, fs::path outbox) : config_(std::move(config)), outbox_(std::move(outbox)) {}

std::string ReportSender::send(const OutgoingReport& report) const {
    try {
        return deliver(report);
    } catch (const ReportPostFailure& failure) {
        if (!failure.isOffline()) throw ReportSendError::failed(failure.what());
        if (!enqueue(report)) throw ReportSendError::failed(failure.what());
        throw ReportSendError::offline();
    }
}

void ReportSender::sendWaiting() const noexcept {
    try {
        if (!config_.isComplete()) return;
        for (const fs::path& file : queuedFiles(outbox())) {
            std::optional<OutgoingReport> report;
            try {
                report = OutgoingReport::fromJson(fernlatch::asText(SecureFile::readAll(file)));
            } catch (const fernlatch::platform::FileError&) {
            }
            if (!report) {
                removeQuietly(file);
                continue;
            }
            try {
                deliver(*report);
                removeQuietly(file);
            } catch (const ReportPostFailure& failure) {
                if (failure.isOffline()) return;
            } catch (const ReportSendError&) {
                // Refused or failed: the report stays for the next start.
            }
        }
    } catch (...) {
        // The resend is best effort; what is left stays queued.
    }
}

fs::path ReportSender::outbox() const {
    try {
        SecureFile::ensurePrivateDirectory(outbox_);
    } catch (const fernlatch::platform::FileError&) {
    }
    return outbox_;
}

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
    const std::string signedText = seconds + "." + fernlatch::toHex(fernlatch::platform::Sha256::hash(body));
    const auto mac = fernlatch::platform::hmacSha256(fernlatch::asBytes(key), fernlatch::asBytes(signedText));
    return "t=" + seconds + ",v1=" + fernlatch::toHex(mac);
}

// Throws ReportSendError for the endpoint's refusal and for what fails before the exchange, and
// ReportPostFailure for the exchange itself.
std::string ReportSender::deliver(const OutgoingReport& report) const {
    if (!config_.isComplete()) throw ReportSendError::notConfigured();
    Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;
    try {
        const std::string boundary = "dorvil-" + fernlatch::platform::randomUuidString();
        body = multipart(report, boundary);
        headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                   {"X-Report-App", config_.app},
                   {"X-Report-Signature", signature(body, config_.key, std::chrono::system_clock::now())}};
    } catch (const fernlatch::Error& error) {  // the random source or the digest failed
        throw ReportSendError::failed(error.what());
    }
    const ReportPostReply reply = postReport(*config_.url, headers, body);
    if (reply.status == createdStatus) return referenceOf(reply.body);
    if (reply.status == conflictStatus) return {};
    throw ReportSendError::refused(reply.status, replyText(reply.body));
}

bool ReportSender::enqueue(const OutgoingReport& report) const {
    try {
        SecureFile::writeAtomically(outbox() / (fernlatch::platform::randomUuidString() + ".json"),
                                    fernlatch::asBytes(report.toJson()));
        return true;
    } catch (const fernlatch::Error&) {           // the file, or the random source of its name
    } catch (const nlohmann::json::exception&) {  // a text that is not UTF-8
    }
    return false;
}

}  // namespace ostrel::reports
