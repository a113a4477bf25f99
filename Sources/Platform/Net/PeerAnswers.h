// What the peer's TCP has done with the bytes this side wrote, as the kernel tells it (TCP_INFO,
// SIOCOUTQ), and how a wait on a peer tells one that is working or pausing from one that is gone.
//
//     PeerAnswers peer(socket.native_handle(), std::chrono::seconds(30));   // from what it acknowledged now
//     switch (peer.look(socket.native_handle())) {
//     case PeerAnswers::Verdict::progressing: ...   // it took more of our bytes since the last look
//     case PeerAnswers::Verdict::pausing: ...       // nothing new, but its TCP still answers: it is there
//     case PeerAnswers::Verdict::silent: ...        // its TCP answered nothing for the silence limit
//     }
//
// A peer's kernel acknowledges our bytes as they reach it and opens its window further as its program reads
// them; it answers the probes of a window it closed (its program reads nothing for a while) and the
// keep-alive probes of an idle connection, whatever its program does; a peer that left the network answers
// none of them. So a peer takes more of our bytes while it acknowledges more or opens its window further; a
// peer that does neither is paused while its TCP answers, and silent once it answered nothing for the silence limit
// while it had something to answer: our bytes on their way to it, or probes (of its closed window, or keep-alive
// probes, which the caller turns on where our bytes are all acknowledged). Probes go out further and further apart
// (those of a closed window up to two minutes), so a peer that answers them may have been quiet for longer
// than the limit: where there are only probes to answer, it is silent once two in a row went unanswered.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace fernlatch::platform {

// One look at a connected TCP socket's sending side.
struct TcpSendState {
    // Every byte the peer acknowledged since the connection began.
    std::uint64_t bytesAcknowledged = 0;
    // Bytes of ours, sent or still queued, that the peer has not acknowledged; an end of stream counts as one.
    std::uint32_t unacknowledged = 0;
    // The room the peer offers for more of our bytes (its receive window).
    std::uint32_t window = 0;
    // Segments of ours on their way that the peer has not acknowledged.
    unsigned inFlight = 0;
    // Probes (of a closed window, or keep-alive probes) sent since the peer last answered.
    unsigned unansweredProbes = 0;
    // Since the peer's TCP last answered anything.
    std::chrono::milliseconds sinceAnswer{0};
};

// None when the descriptor is no connected TCP socket (closed meanwhile, say).
std::optional<TcpSendState> tcpSendState(int fd);

class PeerAnswers {
public:
    enum class Verdict { progressing, pausing, silent };

    // How often a wait on a peer that takes nothing looks at it: often enough that a peer gone in the middle
    // of a pause is told soon after the silence limit, seldom enough to cost nothing.
    static std::chrono::steady_clock::duration lookInterval(std::chrono::steady_clock::duration silenceLimit) {
        return std::min<std::chrono::steady_clock::duration>(silenceLimit / 4, std::chrono::seconds(1));
    }

    // Counts from what the peer of socket `fd` acknowledged so far.
    PeerAnswers(int fd, std::chrono::steady_clock::duration silenceLimit);

    // Compares socket `fd` now with the last look. A socket that can no longer be looked at is left to
    // report its own end: progressing.
    Verdict look(int fd);

private:
    std::chrono::steady_clock::duration silenceLimit_;
    std::uint64_t acknowledged_ = 0;
    std::uint32_t window_ = 0;
};

}  // namespace fernlatch::platform
