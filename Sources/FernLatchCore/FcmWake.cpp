/*
 * Carries a wake from the key file to the push service. ServiceAccount::load reads and checks the
 * file once, at construction, and each sendWake asks State::accessToken for a bearer token before
 * it posts the message. accessToken reuses the cached token, or mints a JWT and trades it at
 * token_uri. Minting decodes the PEM text to PKCS#8 DER, unwraps it to PKCS#1 with DerWalk,
 * imports the key and signs with RS256. Failures of the platform layers come back as FcmWakeError
 * cases, except push-request HttpErrors that another attempt would not mend.
 */
#include "FernLatchCore/FcmWake.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include "Platform/Base64.h"
#include "Platform/Coroutines.h"
#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/RsaSigningKey.h"
#include "Platform/Json.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"

namespace fernlatch {

using namespace std::chrono_literals;
using SystemTime = std::chrono::system_clock::time_point;
using platform::checkHttpUrl;
using platform::HttpError;
using platform::HttpMethod;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::sendHttpRequest;

namespace {

constexpr const char* keyFileName = "firebase-service-account.json";
constexpr const char* pushServiceBase = "https://fcm.googleapis.com";
constexpr const char* messagingScope = "https://www.googleapis.com/auth/firebase.messaging";
// The JWT is appended unescaped; base64url characters and dots need no form encoding.
constexpr const char* jwtBearerGrant = "grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=";

// The claims carry exp = iat + 3600.
constexpr std::int64_t jwtLifetimeSeconds = 3600;
// A cached access token serves only while strictly more than this remains of its life.
constexpr auto tokenReuseMargin = 60s;
// Keeps now + expires_in inside the clock's range whatever the token endpoint claims.
constexpr std::int64_t longestTokenLifeSeconds = 1'000'000'000;
// The token request gets one 60 s limit; each push attempt gets 4 s of its own.
constexpr auto tokenRequestTimeout = 60s;
constexpr auto pushRequestTimeout = 4s;
// One attempt per entry, each after its pause.
constexpr std::array<std::chrono::milliseconds, 3> pausesBeforeAttempts{0ms, 200ms, 500ms};

std::string lowerHex(unsigned value) {
    std::array<char, 8> digits{};
    // Tags give at most two lowercase digits: 0x30 becomes "30".
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    return std::string(digits.data(), end);
}

// The body as the errors show it.
std::string bodyText(ByteView body) {
    const std::string_view text = asText(body);
    // Text is valid UTF-8 exactly when lossy conversion leaves it unchanged.
    if (platform::utf8Lossy(text) == text) return std::string(text);
    return "<binary " + std::to_string(body.size()) + " bytes>";
}

std::int64_t unixSeconds(SystemTime time) {
    // Truncates to whole seconds since the epoch.
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Letters, digits, "-", "_" and "~" stay and every other byte becomes %XX, so that any project id is one
// path segment: dots too, or "." and ".." would be read as steps through the path.
std::string percentEncoded(std::string_view text) {
    std::string encoded;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(static_cast<char>(c));
        } else {
            constexpr const char* digits = "0123456789ABCDEF";
            // The high nibble comes first, then the low one: "my.proj" becomes "my%2Eproj" and a
            // space becomes "%20".
            encoded += {'%', digits[c >> 4], digits[c & 0xF]};
        }
    }
    return encoded;
}

}  // namespace

// ---- errors

FcmWakeError FcmWakeError::serviceAccountMissing(const std::filesystem::path& path) {
    return {Case::serviceAccountMissing, "service account JSON missing at " + path.string()};
}

FcmWakeError FcmWakeError::serviceAccountMalformed(std::string_view text) {
    return {Case::serviceAccountMalformed, "service account JSON malformed: " + std::string(text)};
}

FcmWakeError FcmWakeError::privateKeyImport(std::string_view text) {
    return {Case::privateKeyImport, "RSA private key import failed: " + std::string(text)};
}

FcmWakeError FcmWakeError::sign(std::string_view text) {
    return {Case::sign, "JWT sign failed: " + std::string(text)};
}

FcmWakeError FcmWakeError::oauthHTTP(int status, ByteView body) {
    return {Case::oauthHTTP, "OAuth2 HTTP " + std::to_string(status) + ": " + bodyText(body)};
}

FcmWakeError FcmWakeError::badTokenResponse(int status, std::string_view description) {
    // It shares the oauthHTTP case; only the message says the 2xx answer was unusable.
    return {Case::oauthHTTP,
            "OAuth2 HTTP " + std::to_string(status) + ": bad token response: " + std::string(description)};
}

FcmWakeError FcmWakeError::fcmHTTP(int status, ByteView body) {
    return {Case::fcmHTTP, "FCM HTTP " + std::to_string(status) + ": " + bodyText(body)};
}

FcmWakeError FcmWakeError::transport(std::string_view text) {
    return {Case::transport, "FCM transport: " + std::string(text)};
}

namespace {

// The fixed texts inside the wake's errors.
FcmWakeError expectedTag(std::uint8_t tag, std::size_t index) {
    return FcmWakeError::privateKeyImport("expected tag 0x" + lowerHex(tag) + " at " + std::to_string(index));
}

FcmWakeError truncatedLength(std::size_t index) {
    return FcmWakeError::privateKeyImport("truncated length at " + std::to_string(index));
}

FcmWakeError badLongFormLength() {
    return FcmWakeError::privateKeyImport("bad long-form length");
}

FcmWakeError runsPastTheEnd(std::size_t tagIndex) {
    return FcmWakeError::privateKeyImport("element at " + std::to_string(tagIndex) + " runs past the end of the data");
}

FcmWakeError pemNotBase64() {
    return FcmWakeError::privateKeyImport("PEM body not valid base64");
}

FcmWakeError cannotSignRs256() {
    return FcmWakeError::sign("RSA SHA-256 PKCS1v15 unsupported on this key");
}

FcmWakeError tokenUriRefused(std::string_view description) {
    return FcmWakeError::serviceAccountMalformed("token_uri: " + std::string(description));
}

FcmWakeError expiresInNotWhole(int status) {
    return FcmWakeError::badTokenResponse(status, "expires_in is not a whole number");
}

FcmWakeError stillUnreachable(std::string_view description) {
    return FcmWakeError::transport("FCM transport (after retries): " + std::string(description));
}

// The DER walk of a PKCS#8 PrivateKeyInfo: one index, moved forward by each step.
class DerWalk {
public:
    explicit DerWalk(ByteView der) : der_(der) {}

    std::size_t index = 0;

    // Checks the tag at the index and reads the length after it; leaves the index on the first content
    // byte and returns the index just past the content.
    std::size_t read(std::uint8_t tag) {
        // The tag's own position is kept, so the overrun error names the element rather than its
        // length bytes.
        const std::size_t tagIndex = index;
        if (index >= der_.size() || der_[index] != tag) {
            throw expectedTag(tag, index);
        }
        ++index;
        if (index >= der_.size()) throw truncatedLength(index);
        // In short form the byte is the length: 0x05 means 5 content bytes.
        const std::uint8_t first = der_[index++];
        std::size_t length = first;
        // In long form the low seven bits count the length bytes: 0x82 0x04 0xA8 gives count 2 and
        // length 0x04A8 = 1192. A count of 0 is refused.
        if (first >= 0x80) {
            const std::size_t count = first & 0x7F;
            if (count == 0 || der_.size() - index < count) throw badLongFormLength();
            length = 0;
            for (std::size_t k = 0; k < count; ++k) {
                // The check comes before each shift, so accumulating a length can never overflow
                // size_t.
                if (length > (std::numeric_limits<std::size_t>::max() >> 8)) throw badLongFormLength();
                length = (length << 8) | der_[index++];
            }
        }
        // The length is compared with the bytes left, not added to the index, so a huge length
        // cannot wrap around.
        if (length > der_.size() - index) throw runsPastTheEnd(tagIndex);
        return index + length;
    }

private:
    ByteView der_;
};

platform::RsaSigningKey importKey(ByteView pkcs1) {
    try {
        return platform::RsaSigningKey::fromDer(pkcs1);
    } catch (const platform::CryptoError& error) {
        // Our own prefix says the same; keep only the reason.
        std::string_view reason = error.what();
        // Only the platform prefix is stripped; any other text is passed through whole.
        if (reason.starts_with(platform::CryptoError::rsaKeyImportPrefix)) {
            reason.remove_prefix(platform::CryptoError::rsaKeyImportPrefix.size());
        }
        throw FcmWakeError::privateKeyImport(reason);
    }
}

Bytes signRs256(ByteView data, std::string_view pemPrivateKey) {
    // The key is decoded and imported again for every signature; nothing is cached between JWTs.
    const platform::RsaSigningKey key = importKey(FcmWake::unwrapPkcs8(FcmWake::pkcs8DerFromPem(pemPrivateKey)));
    if (!key.canSignPkcs1v15Sha256()) throw cannotSignRs256();
    try {
        return key.signPkcs1v15Sha256(data);
    } catch (const platform::CryptoError& error) {
        throw FcmWakeError::sign(error.what());
    }
}

std::string base64Url(std::string_view text) {
    return platform::base64UrlEncodeUnpadded(asBytes(text));
}

std::string requiredText(const nlohmann::json& object, const char* key) {
    // at() throws when the key is absent and get() throws when the value is not a string; callers
    // catch both as nlohmann::json::exception.
    return object.at(key).get<std::string>();
}

}  // namespace

// ---- the steps

FcmWake::ServiceAccount FcmWake::ServiceAccount::load(const std::filesystem::path& path) {
    std::error_code ignored;
    // A failed existence check also counts as a missing file.
    if (!std::filesystem::exists(path, ignored)) throw FcmWakeError::serviceAccountMissing(path);
    Bytes bytes;
    try {
        bytes = platform::SecureFile::readAll(path);
    } catch (const platform::FileError& error) {
        throw FcmWakeError::serviceAccountMalformed(error.what());
    }
    ServiceAccount account;
    try {
        const auto object = nlohmann::json::parse(asText(bytes));
        account.project_id = requiredText(object, "project_id");
        account.private_key = requiredText(object, "private_key");
        account.private_key_id = requiredText(object, "private_key_id");
        account.client_email = requiredText(object, "client_email");
        account.token_uri = requiredText(object, "token_uri");
    } catch (const nlohmann::json::exception& error) {  // the file holds a private key: quote none of it
        throw FcmWakeError::serviceAccountMalformed(platform::jsonErrorText(error));
    }
    try {
        // Checked here so that a token_uri the client would refuse fails at construction, before
        // any request.
        checkHttpUrl(account.token_uri);
    } catch (const HttpError& error) {
        throw tokenUriRefused(error.what());
    }
    return account;
}

std::string FcmWake::mintJwt(const ServiceAccount& account, std::int64_t unixSeconds) {
    nlohmann::json header;
    header["alg"] = "RS256";
    header["kid"] = account.private_key_id;
    header["typ"] = "JWT";
    nlohmann::json claims;
    claims["aud"] = account.token_uri;
    claims["exp"] = unixSeconds + jwtLifetimeSeconds;
    claims["iat"] = unixSeconds;
    claims["iss"] = account.client_email;
    claims["scope"] = messagingScope;
    // The signing input is base64url(header) "." base64url(claims), both compact JSON with escaped
    // slashes; the signature over it becomes the third segment.
    const std::string signingInput = base64Url(platform::jsonCompactEscapedSlashes(header)) + "." +
                                     base64Url(platform::jsonCompactEscapedSlashes(claims));
    return signingInput + "." +
           platform::base64UrlEncodeUnpadded(signRs256(asBytes(signingInput), account.private_key));
}

Bytes FcmWake::pkcs8DerFromPem(std::string_view pem) {
    std::string body;
    std::size_t start = 0;
    // Using <= lets the final line be read even without a newline; a "\r\n" pair leaves an empty
    // line between them, which is skipped.
    while (start <= pem.size()) {
        const std::size_t end = std::min(pem.find_first_of("\r\n", start), pem.size());
        const std::string_view line = pem.substr(start, end - start);
        if (!line.empty() && !line.starts_with("-----")) body += line;
        start = end + 1;
    }
    auto der = platform::base64Decode(body);
    if (!der) throw pemNotBase64();
    return std::move(*der);
}

Bytes FcmWake::unwrapPkcs8(ByteView der) {
    DerWalk walk(der);
    // Only enters the outer SEQUENCE; the index stays on its first content byte.
    walk.read(0x30);                          // PrivateKeyInfo
    // The version and AlgorithmIdentifier are skipped whole by jumping to their ends.
    walk.index = walk.read(0x02);             // version
    walk.index = walk.read(0x30);             // AlgorithmIdentifier
    // The OCTET STRING's contents are the PKCS#1 key; anything after them, such as attributes, is
    // ignored.
    const std::size_t end = walk.read(0x04);  // privateKey
    return Bytes(der.begin() + static_cast<std::ptrdiff_t>(walk.index), der.begin() + static_cast<std::ptrdiff_t>(end));
}

// ---- the wake

struct FcmWake::State {
    struct CachedToken {
        std::string token;
        SystemTime expiresAt;
    };

    Settings settings;
    ServiceAccount account;
    Clock clock;
    // Empty until the first successful token fetch; it is replaced only after a complete, parsed
    // answer.
    std::optional<CachedToken> cachedAccessToken;

    // From the cache, else from the token endpoint.
    asio::awaitable<std::string> accessToken();
};

FcmWake::Settings FcmWake::defaultSettings() {
    return {platform::applicationSupportDir() / keyFileName, pushServiceBase};
}

FcmWake::FcmWake(Settings settings) : FcmWake(std::move(settings), [] { return std::chrono::system_clock::now(); }) {}

// The key file is loaded in the constructor, so a missing or malformed file throws here and no
// object is made.
FcmWake::FcmWake(Settings settings, Clock clock)
    : state_(std::make_unique<State>(
          State{settings, ServiceAccount::load(settings.serviceAccountPath), std::move(clock), {}})) {}

FcmWake::~FcmWake() = default;

asio::awaitable<void> FcmWake::sendWake(std::string token) {
    // The token is fetched once per wake; every retry sends the same request.
    const std::string accessToken = co_await state_->accessToken();
    nlohmann::json message;
    message["message"]["token"] = token;
    message["message"]["data"]["wake"] = "1";
    message["message"]["android"]["priority"] = "high";
    const HttpRequest request{
        HttpMethod::post,
        state_->settings.pushApiBase + "/v1/projects/" + percentEncoded(state_->account.project_id) + "/messages:send",
        {{"Authorization", "Bearer " + accessToken}, {"Content-Type", "application/json; charset=UTF-8"}},
        platform::jsonCompact(message),
        pushRequestTimeout,
    };

    // Attempts follow pauses of 0, 200 and 500 ms, so at most three requests go out, about 700 ms
    // apart in total plus their own time.
    for (std::size_t attempt = 0; attempt < pausesBeforeAttempts.size(); ++attempt) {
        // A pause that ends early still leads to the attempt.
        if (pausesBeforeAttempts[attempt] > 0ms) co_await platform::pause(pausesBeforeAttempts[attempt]);
        try {
            const HttpResponse response = co_await sendHttpRequest(request);
            if (response.status / 100 == 2) co_return;
            // This FcmWakeError is not an HttpError, so the catch below passes it up: a non-2xx
            // status is never retried.
            throw FcmWakeError::fcmHTTP(response.status, response.body);
        } catch (const HttpError& error) {
            // A non-transient HttpError leaves unchanged at once; a transient one is retried until
            // the last attempt, where it becomes a transport error.
            if (!error.isTransient()) throw;
            if (attempt + 1 == pausesBeforeAttempts.size()) {
                throw stillUnreachable(error.what());
            }
        }
    }
}

asio::awaitable<std::string> FcmWake::State::accessToken() {
    // Strictly more than 60 s must remain: a token issued with expires_in 3600 is reused for just
    // under 3540 s, then fetched again.
    if (cachedAccessToken && cachedAccessToken->expiresAt - clock() > tokenReuseMargin) {
        co_return cachedAccessToken->token;
    }
    HttpRequest request{
        HttpMethod::post,
        account.token_uri,
        {{"Content-Type", "application/x-www-form-urlencoded"}},
        jwtBearerGrant + FcmWake::mintJwt(account, unixSeconds(clock())),
        tokenRequestTimeout,
    };
    HttpResponse response;
    try {
        response = co_await sendHttpRequest(std::move(request));
    } catch (const HttpError& error) {
        // Transport failures of the token request are not retried.
        throw FcmWakeError::transport(error.what());
    }
    if (response.status / 100 != 2) throw FcmWakeError::oauthHTTP(response.status, response.body);

    FcmWake::State::CachedToken fetched;
    std::int64_t expiresIn = 0;
    try {
        const auto answer = nlohmann::json::parse(asText(response.body));
        fetched.token = requiredText(answer, "access_token");
        const auto seconds = platform::jsonInt64(answer.at("expires_in"));
        // This FcmWakeError is not a json::exception, so it passes the catch below unchanged.
        if (!seconds) throw expiresInNotWhole(response.status);
        // 3599 stays 3599, and a claim of 10^12 becomes 10^9. A negative value stays negative,
        // which dates the expiry in the past so the next call fetches again.
        expiresIn = std::clamp(*seconds, -longestTokenLifeSeconds, longestTokenLifeSeconds);
        requiredText(answer, "token_type");  // required, though not used
    } catch (const nlohmann::json::exception& error) {
        throw FcmWakeError::badTokenResponse(response.status, platform::jsonErrorText(error));
    }
    // Expiry is measured from the clock after the answer arrives, not from when the request was
    // sent.
    fetched.expiresAt = clock() + std::chrono::seconds(expiresIn);
    cachedAccessToken = fetched;
    co_return std::move(fetched.token);
}

}  // namespace fernlatch
