#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace mirla::test {

// A line-based mail server on a loopback port whose answers come from the
// test, each sent whole or in pieces with pauses between them (down to one
// byte at a time: a server that drips). It serves one connection after
// another. After a 354 reply it takes message data up to the "." line and
// answers that as the line ".". A dripping answer stops when the client
// leaves or after `giveUpMs`, when the connection is closed, so a client
// without a bound ends the test instead of hanging it.
class ScriptedServer {
public:
    struct Reply {
        std::string text;
        std::size_t piece = 0;   // bytes per send; 0: all at once
        int pauseMs = 0;         // between two pieces
    };
    using Answer = std::function<Reply(const std::string& line)>;

    ScriptedServer(std::string greeting, Answer answer, int giveUpMs = 20000);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }
    // Message data received after 354, and whether its "." line came.
    std::string Data() const;
    bool DataEnded() const { return dataEnded_; }

private:
    void Run();
    void Serve(int c);
    bool Say(int c, const Reply& r);

    std::string greeting_;
    Answer answer_;
    std::chrono::milliseconds giveUp_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<bool> dataEnded_{false};
    mutable std::mutex dataMutex_;
    std::string data_;
    std::thread thread_;
};

}  // namespace mirla::test
