// The shared connection layer: address and port rules, and the POSIX socket
// against real loopback peers (bounded waits, peer close, refused connect).
#include "mail/MailConnection.h"
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/PosixSocket.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Only four dot-separated decimal parts, each from 0 to 255, pass. Out-of-range values, the wrong
// part count, empty parts, trailing spaces and IPv6 fail, and so does a four-digit part such as
// 0004 even though its value is small.
TEST(MailConnectionRules, IsIPAddress)
{
    struct Case {
        const char* text;
        bool ip;
    };
    for (const Case& c : {Case{"10.0.0.1", true}, Case{"0.0.0.0", true}, Case{"255.255.255.255", true},
                          Case{"10.0.0.256", false}, Case{"1.2.3.4.5", false}, Case{"1.2.3", false},
                          Case{"mail.example", false}, Case{"1.2.3.", false}, Case{".1.2.3", false},
                          Case{"1..2.3", false}, Case{"", false}, Case{"1.2.3.4 ", false},
                          Case{"::1", false}, Case{"1.2.3.0004", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MailConnection::IsIPAddress(c.text), c.ip);
    }
}

// A loopback listener the test drives by hand.
class Listener {
public:
    // ListenOnLoopback fills in port. A client can connect before Accept is called, because the
    // kernel queues the connection.
    Listener()
    {
        fd_ = mirla::test::ListenOnLoopback(&port);
    }
    ~Listener() { ::close(fd_); }
    int Accept() { return ::accept(fd_, nullptr, nullptr); }
    int port = 0;

private:
    int fd_ = -1;
};

TEST(PosixSocketTest, ExchangesBytesAndSeesPeerClose)
{
    Listener l;
    PosixSocket s;
    std::vector<std::string> seen;
    s.events.OnLookup = [&] { seen.push_back("lookup"); };
    s.events.OnConnecting = [&] { seen.push_back("connecting"); };
    s.events.OnConnect = [&] { seen.push_back("connect"); };
    s.events.OnDisconnect = [&] { seen.push_back("disconnect"); };
    // An empty name and a literal address mean no lookup takes place, so no lookup event is
    // expected below.
    s.Open("", "127.0.0.1", l.port, 2000);
    int peer = l.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Send("hello\r\n", 7, 2000), 7u);
    char buf[16] = {};
    ASSERT_EQ(::recv(peer, buf, sizeof buf, 0), 7);
    EXPECT_EQ(std::string(buf, 7), "hello\r\n");
    ::send(peer, "+OK\r\n", 5, 0);
    char in[1024];
    EXPECT_EQ(s.Receive(in, sizeof in, 2000), 5);
    ::close(peer);
    // When the peer closes, Receive returns 0, the socket stops being open and OnDisconnect fires.
    EXPECT_EQ(s.Receive(in, sizeof in, 2000), 0);
    EXPECT_FALSE(s.IsOpen());
    // A closed socket returns 0 from both Receive and Send instead of throwing.
    EXPECT_EQ(s.Receive(in, sizeof in, 2000), 0);  // not connected: 0, no error
    EXPECT_EQ(s.Send("x", 1, 2000), 0u);
    // Events fire in connection order, and lookup is absent because no name was resolved.
    EXPECT_EQ(seen, (std::vector<std::string>{"connecting", "connect", "disconnect"}));
}

TEST(PosixSocketTest, SilentPeerTimesOut)
{
    Listener l;
    PosixSocket s;
    s.Open("localhost", "", l.port, 2000);
    int peer = l.Accept();
    char in[1024];
    auto start = std::chrono::steady_clock::now();
    // On timeout Receive returns kTimedOut and keeps the connection open. The bounds of 90 ms and
    // 5 s allow for timer slack and a loaded machine.
    EXPECT_EQ(s.Receive(in, sizeof in, 100), Socket::kTimedOut);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(s.IsOpen());
    ::close(peer);
}

TEST(PosixSocketTest, NamesResolveAndFailuresThrowWithoutErrorEvent)
{
    Listener l;
    PosixSocket s;
    bool lookup = false, error = false;
    s.events.OnLookup = [&] { lookup = true; };
    s.events.OnError = [&](int) { error = true; };
    // Resolving a name fires OnLookup.
    s.Open("localhost", "", l.port, 2000);
    EXPECT_TRUE(lookup);
    s.Close();
    EXPECT_THROW(s.Open("no-such-host.invalid", "", l.port, 2000), SocketError);
    int closedPort = l.port;
    {
        // A listener opened and then closed leaves a port with nothing listening on it, so the
        // connect below is refused.
        Listener gone;
        closedPort = gone.port;
    }
    try {
        s.Open("", "127.0.0.1", closedPort, 2000);
        FAIL() << "connect to a closed port succeeded";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.Code, ECONNREFUSED);
    }
    // Neither the failed lookup nor the refused connect calls OnError; both only throw.
    EXPECT_FALSE(error);
    EXPECT_FALSE(s.IsOpen());
}

TEST(PosixSocketTest, ResetByPeerNotifiesClosesAndThrows)
{
    Listener l;
    PosixSocket s;
    int reported = 0;
    bool disconnected = false;
    s.events.OnError = [&](int code) { reported = code; };
    s.events.OnDisconnect = [&] { disconnected = true; };
    s.Open("", "127.0.0.1", l.port, 2000);
    int peer = l.Accept();
    // Unread data at close makes the peer send a reset.
    linger lg{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(peer);
    // The reset may still be on its way: Receive waits for it, bounded by
    // its timeout, and reads the error whether it came before or during.
    char in[1024];
    // On a reset, Receive throws, reports ECONNRESET through OnError, fires OnDisconnect and
    // closes the socket.
    EXPECT_THROW(s.Receive(in, sizeof in, 2000), SocketError);
    EXPECT_EQ(reported, ECONNRESET);
    EXPECT_TRUE(disconnected);
    EXPECT_FALSE(s.IsOpen());
}

// A POP3 peer on a real socket that answers the greeting, LIST and RETR
// with part of a message, then closes or falls silent.
TEST(PosixSocketTest, Pop3RetrieveEndsWhenPeerClosesOrFallsSilent)
{
    // Runs twice. In one run the peer closes partway through the message; in the other it stays
    // silent. Either way Retrieve must fail within the bound and drop the connection, reporting
    // ECONNRESET or ETIMEDOUT.
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "closed");
        Listener l;
        std::thread peer([&] {
            int fd = l.Accept();
            // MSG_NOSIGNAL keeps a write to an already closed client from raising SIGPIPE in the
            // test process.
            auto say = [&](const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
            char buf[256];
            say("+OK hello\r\n");
            ::recv(fd, buf, sizeof buf, 0);  // LIST
            say("+OK 1 100000\r\n");
            ::recv(fd, buf, sizeof buf, 0);  // RETR
            // No terminating dot line is sent, so the message never completes.
            say("+OK\r\nSubject: x\r\n\r\npartial line");
            if (silent)
                ::recv(fd, buf, sizeof buf, 0);  // until the client gives up
            ::close(fd);
        });
        TOrnPOP pop;
        pop.Host = "127.0.0.1";
        pop.Port = std::to_string(l.port);
        // The 300 ms wait keeps the silent run short.
        pop.TimeOut = 300;
        std::vector<int> errors;
        pop.OnError = [&](MailConnection&, int code, const std::string&) { errors.push_back(code); };
        pop.Connect();
        ASSERT_TRUE(pop.Connected);
        TOrnMsg msg;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(pop.Retrieve(1, msg));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(errors, std::vector<int>{silent ? ETIMEDOUT : ECONNRESET});
        EXPECT_FALSE(pop.Connected);
        // In the silent run, the peer's recv returns once the client drops the connection, so the
        // join does not hang.
        peer.join();
    }
}

}  // namespace
