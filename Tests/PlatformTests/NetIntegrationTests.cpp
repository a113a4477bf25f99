#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <optional>
#include <thread>
#include <utility>

#include "Platform/CoreRuntime.h"
#include "Platform/Net/ReadExact.h"
#include "Platform/Net/Tcp.h"
#include "Support/ScriptedPeer.h"

namespace fernlatch::platform {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using fernlatch::testing::expectFailure;
using fernlatch::testing::getWithin;
using fernlatch::testing::ScriptedPeer;
using Seconds = std::chrono::duration<double>;

const auto loopback = asio::ip::address_v4::loopback();

struct Connected {
    std::uint16_t remotePort = 0;
    bool noDelay = false;
    bool onCallersExecutor = false;
};

asio::awaitable<Connected> connectAndDescribe(std::string host, std::uint16_t port, Seconds timeout) {
    auto socket = co_await connectTcp(std::move(host), port, timeout);
    tcp::no_delay noDelay;
    socket.get_option(noDelay);
    const auto executor = co_await asio::this_coro::executor;
    co_return Connected{socket.remote_endpoint().port(), noDelay.value(), socket.get_executor() == executor};
}

int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

class NetTest : public ::testing::Test {
protected:
    template <class T>
    std::future<T> start(asio::awaitable<T> work) {
        return runtime.spawn(strand, std::move(work));
    }

    // Makes a listener whose accept queue is full, so that the kernel leaves further connection requests
    // unanswered: connects until an attempt times out.
    std::uint16_t fillBacklog(tcp::acceptor& acceptor) {
        acceptor.open(tcp::v4());
        acceptor.bind({loopback, 0});
        acceptor.listen(0);
        // A queued connect is answered by the kernel at once, so this long a silence is the full queue's.
        const Seconds unanswered(0.2);
        for (int attempt = 0; attempt < 8; ++attempt) {
            try {
                getWithin(start(connectAndDescribe("127.0.0.1", acceptor.local_endpoint().port(), unanswered)));
            } catch (const NetError& error) {
                if (error.errorCase() != NetErrorCase::timedOut) {
                    throw;
                }
                return acceptor.local_endpoint().port();
            }
        }
        throw std::runtime_error("the accept queue never filled");
    }

    asio::awaitable<void> connectReader(std::uint16_t port) {
        reader.emplace(co_await connectTcp("127.0.0.1", port, testing::waitLimit));
    }

    asio::awaitable<std::pair<ReadOutcome, Bytes>> readFromReader(std::size_t count) {
        Bytes bytes(count);
        auto outcome = co_await readExact(*reader, bytes);
        co_return std::pair{outcome, bytes};
    }

    CoreRuntime runtime{2};
    CoreRuntime::Strand strand = runtime.makeStrand();
    std::optional<tcp::socket> reader;
};

TEST_F(NetTest, ConnectReachesAListenerByAddressOrName) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ScriptedPeer peer;
        const auto connected = getWithin(start(connectAndDescribe(host, peer.port(), testing::waitLimit)));
        peer.accept();
        EXPECT_EQ(connected.remotePort, peer.port());
        EXPECT_TRUE(connected.noDelay);
        EXPECT_TRUE(connected.onCallersExecutor);
    }
}

TEST_F(NetTest, RefusedConnectKeepsTheSystemText) {
    // Bound but not listening: the port stays ours and every connection request is refused.
    tcp::socket bound(runtime.context());
    bound.open(tcp::v4());
    bound.bind({loopback, 0});
    for (const double timeout : {5.0, 0.0}) {
        SCOPED_TRACE(timeout);
        expectFailure<NetError>(start(connectAndDescribe("127.0.0.1", bound.local_endpoint().port(), Seconds(timeout))),
                                NetErrorCase::failed, "Connection refused");
    }
}

TEST_F(NetTest, UnansweredConnectEndsAtTheDeadline) {
    tcp::acceptor acceptor(runtime.context());
    const auto port = fillBacklog(acceptor);
    constexpr auto deadline = 300ms;
    const auto started = std::chrono::steady_clock::now();
    expectFailure<NetError>(start(connectAndDescribe("127.0.0.1", port, deadline)), NetErrorCase::timedOut,
                            "connect timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - started, deadline);
}

TEST_F(NetTest, CancelledConnectReportsCancellation) {
    tcp::acceptor acceptor(runtime.context());
    const auto port = fillBacklog(acceptor);
    asio::cancellation_signal cancel;
    auto future = asio::co_spawn(strand, connectAndDescribe("127.0.0.1", port, Seconds(0)),
                                 asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    std::this_thread::sleep_for(100ms);
    asio::post(strand, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
    expectFailure<NetError>(std::move(future), NetErrorCase::cancelled, "connection cancelled");
}

TEST_F(NetTest, PortZeroIsRefusedBeforeConnecting) {
    expectFailure<NetError>(start(connectAndDescribe("127.0.0.1", 0, Seconds(1))), NetErrorCase::invalidPort,
                            "invalid port 0");
}

TEST_F(NetTest, ListenerTakesAFreePortAndRefusesToShareIt) {
    auto acceptor = listenTcp(strand, 0);
    const auto local = acceptor.local_endpoint();
    EXPECT_NE(local.port(), 0);
    EXPECT_EQ(local.address(), asio::ip::address_v4::any());
    EXPECT_EQ(intOption(acceptor.native_handle(), SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(intOption(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT), 0);

    try {
        listenTcp(strand, local.port());
        ADD_FAILURE() << "a second listener bound the same port";
    } catch (const NetError& error) {
        EXPECT_EQ(error.errorCase(), NetErrorCase::failed);
        EXPECT_EQ(std::string(error.what()), "Address already in use");
    }

    tcp::socket client(runtime.context());
    client.connect({loopback, local.port()});
    const auto accepted = acceptor.accept();
    EXPECT_EQ(endpointText(accepted.remote_endpoint()), "127.0.0.1:" + std::to_string(client.local_endpoint().port()));
}

TEST_F(NetTest, PortCanBeListenedOnAgainWhileAnOldConnectionLingers) {
    auto first = listenTcp(strand, 0);
    const auto port = first.local_endpoint().port();
    tcp::socket client(runtime.context());
    client.connect({loopback, port});
    first.accept().close();
    client.close();
    first.close();
    // The accepted end closed first, so it lingers on the port (TIME_WAIT) after the listener is gone.
    EXPECT_NO_THROW(listenTcp(strand, port));
}

// A program this one starts keeps none of its sockets: not a listener's port, not a connection.
TEST_F(NetTest, ListenersAndConnectionsAreClosedOnExec) {
    auto acceptor = listenTcp(strand, 0);
    const auto connection = getWithin(start([](std::uint16_t port) -> asio::awaitable<int> {
        auto socket = co_await connectTcp("127.0.0.1", port, testing::waitLimit);
        co_return ::fcntl(socket.native_handle(), F_GETFD);
    }(acceptor.local_endpoint().port())));
    EXPECT_NE(::fcntl(acceptor.native_handle(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(connection & FD_CLOEXEC, 0);
}

// The core's threads poll its listeners; one closed while a thread polls it must still free its port at
// once, for a receiver that restarts on its fixed port.
TEST_F(NetTest, AClosedListenersPortCanBeListenedOnAtOnce) {
    const auto listenerStrand = CoreRuntime::shared().makeStrand();
    auto acceptor = listenTcp(listenerStrand, 0);
    const auto port = acceptor.local_endpoint().port();
    for (int round = 0; round < 500 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        closeListener(acceptor);
        EXPECT_FALSE(acceptor.is_open());
        EXPECT_NO_THROW(acceptor = listenTcp(listenerStrand, port));
    }
}

TEST_F(NetTest, KeepAliveSettingsReachTheSocket) {
    auto acceptor = listenTcp(strand, 0);
    tcp::socket client(runtime.context());
    client.connect({loopback, acceptor.local_endpoint().port()});
    setKeepAlive(client, 10, 5, 3);
    const int fd = client.native_handle();
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
}

TEST(EndpointTextTest, AddressThenPort) {
    EXPECT_EQ(endpointText({asio::ip::make_address("192.168.1.20"), 47819}), "192.168.1.20:47819");
    EXPECT_EQ(endpointText({asio::ip::make_address("::1"), 80}), "[::1]:80");
}

TEST_F(NetTest, ReadExactTellsHowTheReadEnded) {
    struct Case {
        const char* name;
        const char* sentHex;
        bool reset;
        ReadOutcome::Status status;
        std::string errorText;
    };
    const Case cases[] = {
        {"all bytes", "0102030405", false, ReadOutcome::Status::complete, ""},
        {"stream ends early", "010203", false, ReadOutcome::Status::endOfStream, ""},
        {"connection reset", "", true, ReadOutcome::Status::failed, "Connection reset by peer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        getWithin(start(connectReader(peer.port())));
        peer.accept();
        auto future = start(readFromReader(5));
        peer.send(fromHex(c.sentHex));
        c.reset ? peer.reset() : peer.close();
        const auto [outcome, bytes] = getWithin(std::move(future));
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.status == ReadOutcome::Status::failed ? outcome.error.message() : "", c.errorText);
        if (c.status == ReadOutcome::Status::complete) {
            EXPECT_EQ(toHex(bytes), c.sentHex);
        }
    }
}

asio::awaitable<bool> runsOn(CoreRuntime::Strand strand) {
    co_return strand.running_in_this_thread();
}

asio::awaitable<int> failsWith(NetError error) {
    throw error;
    co_return 0;
}

asio::awaitable<int> waitsLong(std::shared_ptr<asio::steady_timer> timer) {
    co_await timer->async_wait(asio::use_awaitable);
    co_return 1;
}

TEST(CoreRuntimeTest, SpawnedWorkRunsOnItsStrandAndReportsThroughTheFuture) {
    CoreRuntime runtime(2);
    const auto strand = runtime.makeStrand();
    EXPECT_TRUE(getWithin(runtime.spawn(strand, runsOn(strand))));
    expectFailure<NetError>(runtime.spawn(failsWith(NetError::timedOut())), NetErrorCase::timedOut,
                            "connect timed out");
}

TEST(CoreRuntimeTest, SharedRuntimeIsOneRunningInstance) {
    auto& shared = CoreRuntime::shared();
    EXPECT_EQ(&shared, &CoreRuntime::shared());
    const auto strand = shared.makeStrand();
    EXPECT_TRUE(getWithin(shared.spawn(strand, runsOn(strand))));
}

TEST(CoreRuntimeTest, StoppingAbandonsPendingWork) {
    std::future<int> pending;
    {
        CoreRuntime runtime(2);
        auto timer = std::make_shared<asio::steady_timer>(runtime.context(), std::chrono::hours(1));
        pending = runtime.spawn(waitsLong(timer));
    }
    ASSERT_EQ(pending.wait_for(0s), std::future_status::ready);
    try {
        pending.get();
        ADD_FAILURE() << "abandoned work produced a value";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::broken_promise);
    }
}

}  // namespace
}  // namespace fernlatch::platform
