// The sender's pure pieces: the key comparison, the MIME table, the error texts and the wake decision.
#include <gtest/gtest.h>

#include "FernLatchCore/SendTransfer.h"

namespace fernlatch {
namespace {

// Every pair is checked in both argument orders, so a length mismatch must count as unequal
// whichever side is shorter. The empty pair is equal, and {1,2,3} against {1,2,0x83} differs only
// in bit 7 of the last byte, so the comparison has to cover the whole final byte.
TEST(ConstantTimeEquals, ComparesLengthThenEveryByte) {
    struct Case {
        Bytes a;
        Bytes b;
        bool equal;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {1, 2}, false},
        {{}, {0}, false},
        {{0, 2, 3}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2, 0x83}, false},
        {Bytes(32, 0xff), Bytes(32, 0xff), true},
    };
    for (const auto& c : cases) {
        // The hex of both sides goes into the failure message, so a failing row can be identified
        // in the output.
        EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << toHex(c.a) << " vs " << toHex(c.b);
        EXPECT_EQ(constantTimeEquals(c.b, c.a), c.equal) << toHex(c.b) << " vs " << toHex(c.a);
    }
}

// Extensions match in any letter case, and only the text after the last dot counts, so
// backup.tar.gz maps to gzip. A leading-dot name, a trailing dot, and a dot that sits only in a
// directory component all fall back to octet-stream.
TEST(MimeTypeForPath, KnownExtensionsInAnyCaseElseOctetStream) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/holiday.jpg", "image/jpeg"},
        {"holiday.JPG", "image/jpeg"},
        {"scan.Pdf", "application/pdf"},
        {"notes.txt", "text/plain"},
        {"clip.mp4", "video/mp4"},
        {"backup.tar.gz", "application/gzip"},
        {"app.apk", "application/vnd.android.package-archive"},
        {"README", "application/octet-stream"},
        {"data.unknownext", "application/octet-stream"},
        {".profile", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"/dir.jpg/plain", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(mimeTypeForPath(path), mime) << path;
}

// Each factory sets both the case and a fixed text prefix, and appends its argument after ": "
// unchanged, spaces included. The factories that take no argument have whole fixed sentences.
TEST(SendError, CasesAndExactTexts) {
    using C = SendErrorCase;
    const std::pair<SendError, std::pair<C, const char*>> cases[] = {
        {SendError::fileMissing("/tmp/a b.txt"), {C::fileMissing, "file missing: /tmp/a b.txt"}},
        {SendError::fileRead("Permission denied"), {C::fileRead, "file read: Permission denied"}},
        {SendError::network("connect timed out"), {C::network, "network: connect timed out"}},
        {SendError::noiseHandshakeFailed("wire EOF before expected bytes"),
         {C::noiseHandshakeFailed, "noise handshake: wire EOF before expected bytes"}},
        {SendError::unexpectedFrame("x"), {C::unexpectedFrame, "unexpected frame: x"}},
        {SendError::malformedResume("y"), {C::malformedResume, "malformed Resume: y"}},
        {SendError::unauthorizedPeer(), {C::unauthorizedPeer, "remote pubkey \u2260 paired peer"}},
        {SendError::cancelled(), {C::cancelled, "cancelled by user"}},
        {SendError::peerRemoved(), {C::peerRemoved, "the phone removed this Mac. Pair again to send to it."}},
        {SendError::declined(), {C::declined, "the phone declined the file."}},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(error.errorCase(), expected.first);
        EXPECT_EQ(std::string(error.what()), expected.second);
    }
    // "remote pubkey " is 14 bytes, the ≠ sign is 3 bytes in UTF-8, and " paired peer" is 12
    // bytes, giving 29. This pins the text as UTF-8 bytes rather than one byte per character.
    EXPECT_EQ(std::string(SendError::unauthorizedPeer().what()).size(), 29u);
}

// Only the network case can ask for a wake. A timeout or a refusal does, a cancel or a missing
// route does not, "Timed Out" in other capitals does not, and a file-read error with the same
// words does not.
TEST(ConnectFailureNeedsWake, OnlyNetworkTimeoutsAndRefusals) {
    const std::pair<SendError, bool> cases[] = {
        {SendError::network("connect timed out"), true},  {SendError::network("Connection timed out"), true},
        {SendError::network("Connection refused"), true}, {SendError::network("connection cancelled"), false},
        {SendError::network("No route to host"), false},  {SendError::network("Timed Out"), false},
        {SendError::fileRead("timed out"), false},
    };
    for (const auto& [error, wake] : cases) EXPECT_EQ(connectFailureNeedsWake(error), wake) << error.what();
}

}  // namespace
}  // namespace fernlatch
