/*
 * Checks the receive error values and the elapsed-time helper against tables of cases. Each
 * ReceiveError factory must report its case, a fixed message and, as payload, the detail it was
 * given. elapsedSeconds must turn two optional steady-clock points into seconds, giving 0 when
 * either point is missing or the end is not after the start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/ReceiveResults.h"

namespace fernlatch {
namespace {

// Factories that take a detail print it as `label: detail` even when it is empty, which leaves
// `wire: `; those without one have a fixed text and an empty payload.
TEST(ReceiveResultsTests, ErrorsReadAsTheirFixedTexts) {
    struct Case {
        ReceiveError error;
        ReceiveErrorCase expectedCase;
        std::string text;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {ReceiveError::listenerStartFailed("Address already in use"), ReceiveErrorCase::listenerStartFailed,
         "listener start failed: Address already in use", "Address already in use"},
        {ReceiveError::listenerStartFailed("invalid port 0"), ReceiveErrorCase::listenerStartFailed,
         "listener start failed: invalid port 0", "invalid port 0"},
        {ReceiveError::wire("connection cancelled"), ReceiveErrorCase::wire, "wire: connection cancelled",
         "connection cancelled"},
        {ReceiveError::noiseHandshakeFailed("wire EOF before expected bytes"), ReceiveErrorCase::noiseHandshakeFailed,
         "noise handshake failed: wire EOF before expected bytes", "wire EOF before expected bytes"},
        {ReceiveError::protocolViolation("duplicate FileOffer"), ReceiveErrorCase::protocolViolation,
         "protocol violation: duplicate FileOffer", "duplicate FileOffer"},
        {ReceiveError::fileWriteFailed("rename: File exists"), ReceiveErrorCase::fileWriteFailed,
         "file write failed: rename: File exists", "rename: File exists"},
        {ReceiveError::fileWriteFailed("meta write: cannot write /d/x.partial.meta.json: Disk quota exceeded"),
         ReceiveErrorCase::fileWriteFailed,
         "file write failed: meta write: cannot write /d/x.partial.meta.json: Disk quota exceeded",
         "meta write: cannot write /d/x.partial.meta.json: Disk quota exceeded"},
        {ReceiveError::wire(""), ReceiveErrorCase::wire, "wire: ", ""},
        {ReceiveError::timedOut(), ReceiveErrorCase::timedOut, "timed out", ""},
        {ReceiveError::unauthorizedPeer(), ReceiveErrorCase::unauthorizedPeer, "remote pubkey \xE2\x89\xA0 paired peer",
         ""},
        {ReceiveError::folderBusy(), ReceiveErrorCase::folderBusy,
         "receive folder busy: earlier files still wait for its disk", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorCase(), c.expectedCase) << c.text;
        EXPECT_EQ(std::string(c.error.what()), c.text);
        EXPECT_EQ(c.error.payload(), c.payload);
    }
}

// Points are built from a fixed offset so the cases are exact: from 100 s to 102.5 s gives 2.5,
// while equal, reversed or missing ends give 0 rather than a negative or made-up value.
TEST(ReceiveResultsTests, ElapsedSecondsIsNeverNegativeOrGuessed) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{std::chrono::seconds(100)};
    const Clock::time_point later = start + std::chrono::milliseconds(2500);
    struct Case {
        std::optional<Clock::time_point> from;
        std::optional<Clock::time_point> to;
        double expected;
    };
    const std::vector<Case> cases = {
        {start, later, 2.5}, {start, start, 0}, {later, start, 0}, {std::nullopt, later, 0}, {start, std::nullopt, 0},
    };
    // EXPECT_DOUBLE_EQ allows for rounding in the conversion to seconds.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(elapsedSeconds(c.from, c.to), c.expected);
}

}  // namespace
}  // namespace fernlatch
