#include "Platform/Net/PeerAnswers.h"

// The kernel's own tcp_info, which has the fields glibc's <netinet/tcp.h> lacks (bytes acknowledged, the
// peer's window); the two headers cannot meet in one file.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace fernlatch::platform {

std::optional<TcpSendState> tcpSendState(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return std::nullopt;
    return TcpSendState{
        .bytesAcknowledged = info.tcpi_bytes_acked,
        .unacknowledged = static_cast<std::uint32_t>(queued),
        .window = info.tcpi_snd_wnd,
        .inFlight = info.tcpi_unacked,
        .unansweredProbes = info.tcpi_probes,
        .sinceAnswer = std::chrono::milliseconds(info.tcpi_last_ack_recv),
    };
}

PeerAnswers::PeerAnswers(int fd, std::chrono::steady_clock::duration silenceLimit) : silenceLimit_(silenceLimit) {
    if (const std::optional<TcpSendState> now = tcpSendState(fd)) {
        acknowledged_ = now->bytesAcknowledged;
        window_ = now->window;
    }
}

PeerAnswers::Verdict PeerAnswers::look(int fd) {
    const std::optional<TcpSendState> now = tcpSendState(fd);
    if (!now) return Verdict::progressing;
    const bool tookMore = now->bytesAcknowledged > acknowledged_ || now->window > window_;
    acknowledged_ = now->bytesAcknowledged;
    window_ = now->window;
    if (tookMore) return Verdict::progressing;
    const bool somethingUnanswered = now->inFlight > 0 || now->unansweredProbes >= 2;
    if (now->sinceAnswer >= silenceLimit_ && somethingUnanswered) return Verdict::silent;
    return Verdict::pausing;
}

}  // namespace fernlatch::platform
