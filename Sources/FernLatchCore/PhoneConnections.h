// What every sender of this program knows of each phone it is sending to at the moment: the connections
// it holds to the phone past their handshake, the batches the phone is taking files of, and the messages
// (a clipboard text, an unpair notice) waiting for a connection of their own to it.
//
//     PhoneConnections& phones = PhoneConnections::shared();
//     const PhoneConnections::Mark open = phones.connected(key);   // this connection counts until it goes
//     if (phones.taking(key)) ...                                   // awake: a connect only waits behind bytes
//     const PhoneConnections::Mark waiting = phones.messageWaiting(key);   // batches start no file meanwhile
//     co_await phones.awaitFewerConnections(key, phones.connections(key), deadline);
//
// A phone that is taking files is not asleep: a connect to it that takes long waits behind the link's
// bytes, and needs no push wake. A phone admits only so many connections from one computer at once (a
// batch may hold them all) and closes the next at once; so a message waits for one of them to end, and a
// batch starts no further file while a message waits: the message goes within about one file's end.
//
// Phones are named by their key (peer_pubkey). Thread-safe; one for the whole program (shared()), as the
// phones and their connection limits are one.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace fernlatch {

class PhoneConnections {
public:
    // What it notes about one phone, kept until this goes. Move-only.
    class Mark {
    public:
        Mark() = default;
        Mark(Mark&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), phone_(std::move(other.phone_)), kind_(other.kind_) {}
        Mark& operator=(Mark&& other) noexcept;
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        ~Mark();

        explicit operator bool() const noexcept { return owner_ != nullptr; }

    private:
        friend class PhoneConnections;
        enum class Kind { connection, batch, message };
        Mark(PhoneConnections* owner, std::string phone, Kind kind)
            : owner_(owner), phone_(std::move(phone)), kind_(kind) {}

        PhoneConnections* owner_ = nullptr;
        std::string phone_;
        Kind kind_ = Kind::connection;
    };

    // A watch of one phone's changes, kept until this goes. Move-only.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}
        Watch& operator=(Watch&&) = delete;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();

    private:
        friend class PhoneConnections;
        Watch(PhoneConnections* owner, std::uint64_t id) : owner_(owner), id_(id) {}

        PhoneConnections* owner_ = nullptr;
        std::uint64_t id_ = 0;
    };

    static PhoneConnections& shared();

    PhoneConnections() = default;
    PhoneConnections(const PhoneConnections&) = delete;
    PhoneConnections& operator=(const PhoneConnections&) = delete;

    // A connection to the phone that got past its handshake, counted until the mark goes.
    [[nodiscard]] Mark connected(std::string phone);
    // A batch whose files the phone takes (it took one), until the mark goes.
    [[nodiscard]] Mark batchTaking(std::string phone);
    // A message waiting for a connection to the phone, until the mark goes.
    [[nodiscard]] Mark messageWaiting(std::string phone);

    // Whether the phone is taking files: a connection to it is held, or a batch to it is taking files.
    bool taking(const std::string& phone) const;
    std::size_t connections(const std::string& phone) const;
    std::size_t messagesWaiting(const std::string& phone) const;

    // Calls `changed` (on the thread that made the change, outside any lock of this class) whenever a mark
    // of the phone comes or goes.
    [[nodiscard]] Watch watch(std::string phone, std::function<void()> changed);

    // Returns once fewer than `than` connections to the phone are held, or at `deadline`, on the calling
    // coroutine's executor.
    asio::awaitable<void> awaitFewerConnections(std::string phone, std::size_t than,
                                                std::chrono::steady_clock::time_point deadline);

private:
    struct Counts {
        std::size_t connections = 0;
        std::size_t batches = 0;
        std::size_t messages = 0;
    };
    struct Watcher {
        std::string phone;
        std::function<void()> changed;
    };

    Mark mark(std::string phone, Mark::Kind kind);
    void release(const std::string& phone, Mark::Kind kind);
    void tell(const std::string& phone);
    static std::size_t& count(Counts& counts, Mark::Kind kind);

    mutable std::mutex lock_;
    std::map<std::string, Counts> phones_;       // under lock_; a phone without marks has no entry
    std::map<std::uint64_t, Watcher> watchers_;  // under lock_
    std::uint64_t nextWatch_ = 1;                // under lock_
};

}  // namespace fernlatch
