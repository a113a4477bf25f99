// The thread of a desktop client that serves a connection of its own (the data-control clipboard, the X11
// selection client): other threads hand it commands, which wake it through a descriptor it polls beside
// its connection.
//
//     ClientThread thread;
//     thread.start([&] { for (;;) { poll({connection, thread.wakeFd()}); if (!thread.runCommands()) return; } });
//     thread.post([&] { ... });   // any thread: runs on the client's thread, in post order
//     thread.stop();              // before whatever the loop uses goes
//
// Thread-safe. stop() is once, from another thread than the client's; the destructor stops a running loop.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fernlatch::platform {

class ClientThread {
public:
    ClientThread();
    ~ClientThread();
    ClientThread(const ClientThread&) = delete;
    ClientThread& operator=(const ClientThread&) = delete;

    int wakeFd() const { return wake_; }
    void start(std::function<void()> loop);
    void post(std::function<void()> command);
    // On the client's thread: runs the commands posted so far; false once stop() asks the loop to end.
    bool runCommands();
    // Asks the loop to end and waits until it has.
    void stop();

private:
    int wake_;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    bool stopping_ = false;
};

}  // namespace fernlatch::platform
