// A POP3 server that answers every step just inside the wait limit: the
// check must still end within its whole-check bound, as a failed check.
#include "FakeCheckHost.h"
#include "FakeSocket.h"
#include "mail/OrnIMAP.h"
#include "Pop3Conversation.h"
#include "TestAccounts.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Answers one session, each reply `delay` after the command (or after the
// connection, for the greeting).
class SlowPop3Server {
public:
    explicit SlowPop3Server(std::chrono::milliseconds delay) : delay_(delay)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        ::listen(listen_, 1);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SlowPop3Server()
    {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    void Serve()
    {
        const int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0)
            return;
        auto reply = [&](const std::string& text) {
            std::this_thread::sleep_for(delay_);
            return !stop_ && ::send(c, text.data(), text.size(), MSG_NOSIGNAL) > 0;
        };
        bool open = reply("+OK slow\r\n");
        std::string in;
        char buf[256];
        while (open) {
            const long got = ::recv(c, buf, sizeof buf, 0);
            if (got <= 0)
                break;
            in.append(buf, std::size_t(got));
            for (std::size_t eol; open && (eol = in.find("\r\n")) != std::string::npos; in.erase(0, eol + 2)) {
                const std::string cmd = in.substr(0, 4);
                if (cmd == "QUIT")
                    open = false;
                else
                    open = reply(cmd == "STAT" ? "+OK 2 200\r\n" : cmd == "LAST" ? "-ERR no LAST\r\n" : "+OK\r\n");
            }
        }
        ::close(c);
    }

    std::chrono::milliseconds delay_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Outcome {
    bool failed = false;
    int count = 0;
    Clock::duration took{};
};

Outcome CheckOnce(std::chrono::milliseconds serverDelay, int timeoutMs)
{
    SlowPop3Server server(serverDelay);
    NullCheckHost host;
    WatcherSession session("", host);
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = timeoutMs; });
    session.Lists().AccountList.Append("slow",
                                     mirla::test::LoopbackAccount("slow", "u", "pw", server.Port(), false));
    Outcome out;
    session.Cycle().AccountChecked = [&](int, bool failed) { out.failed = failed; };
    session.Cycle().ConnectLine();
    const auto t0 = Clock::now();
    session.Cycle().TimerTimer();
    out.took = Clock::now() - t0;
    out.count = session.State().NbMsg;
    return out;
}

} // namespace

TEST(CheckDeadline, ServerAnsweringJustInTimeAtEveryStepCannotHoldTheCheck)
{
    // Five replies of 300 ms each fit the 400 ms wait limit one by one, but
    // not the whole-check bound of three waits (1.2 s). The bound is
    // wall-clock and the session's socket is a real one, so the server is
    // real and slow. That the check fails does not depend on the machine's
    // speed (every reply comes within its wait, so only the whole-check
    // bound can fail it); when it ends does, so that margin is generous: it
    // catches a bound that does not end the check, not a busy machine.
    const Outcome slow = CheckOnce(300ms, 400);
    EXPECT_TRUE(slow.failed);
    EXPECT_EQ(slow.count, 0);
    EXPECT_LT(slow.took, 400ms * CheckCycle::kCheckWaits + 3s);

    // The same server answering briskly is checked normally.
    const Outcome brisk = CheckOnce(20ms, 400);
    EXPECT_FALSE(brisk.failed);
    EXPECT_EQ(brisk.count, 2);
}

// The same on the connection's scripted clock, so the bound is exact: a
// server whose every reply comes 350 ms after it is awaited fits each
// 400 ms wait, and the check ends at the bound of three waits, not later.
TEST(CheckDeadline, BoundIsKeptOnTheConnectionsClock)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        bool failed;
        int count;
    };
    for (const Case& c : {Case{"just in time at every step", 350ms, true, 0}, Case{"brisk", 20ms, false, 2}}) {
        SCOPED_TRACE(c.name);
        WatcherState state;
        Settings settings;
        SharedLists lists;
        FakeCheckHost host;
        mirla::test::pop3::ScriptedClient client;
        client.pop->ClockNow = [&] { return client.fake->Now(); };
        MailSessions mail;
        mail.MakeClient = client.Lender();
        CheckCycle cycle(state, settings, lists.AccountList, mail, host);
        settings.timeout = 400;
        lists.AccountList.Append("slow", mirla::test::LoopbackAccount("slow", "u", "pw", 110, false));
        mirla::test::pop3::Count(*client.fake, 2);
        client.fake->chunkDelay = c.delay;
        bool failed = false;
        cycle.AccountChecked = [&](int, bool f) { failed = f; };
        cycle.ConnectLine();
        const auto t0 = client.fake->Now();
        cycle.TimerTimer();
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(state.NbMsg, c.count);
        EXPECT_LE(client.fake->Now() - t0, 400ms * CheckCycle::kCheckWaits);
    }
}

// An IMAP account's check is held to the same bound: five replies each
// inside its wait, yet past three waits in all.
TEST(CheckDeadline, ImapCheckKeepsTheBoundToo)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        bool failed;
        int count;
    };
    for (const Case& c : {Case{"just in time at every step", 350ms, true, 0}, Case{"brisk", 20ms, false, 2}}) {
        SCOPED_TRACE(c.name);
        WatcherState state;
        Settings settings;
        SharedLists lists;
        FakeCheckHost host;
        auto owned = std::make_unique<FakeSocket>();
        FakeSocket& fake = *owned;
        auto imap = std::make_shared<TOrnIMAP>(std::move(owned));
        imap->ClockNow = [&fake] { return fake.Now(); };
        fake.Serve("* OK [CAPABILITY IMAP4rev1] ready\r\n")
            .Serve("a1 OK [CAPABILITY IMAP4rev1] logged in\r\n")
            .Serve("* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 3] ok\r\na2 OK [READ-ONLY] done\r\n")
            .Serve("* SEARCH 1 2\r\na3 OK done\r\n")
            .Serve("* BYE bye\r\na4 OK done\r\n");
        fake.chunkDelay = c.delay;
        MailSessions mail;
        mail.MakeImapClient = [imap] { return imap; };
        CheckCycle cycle(state, settings, lists.AccountList, mail, host);
        settings.timeout = 400;
        auto account = mirla::test::LoopbackAccount("slow", "u", "pw", 143, false);
        account->protocol = "imap";
        lists.AccountList.Append("slow", std::move(account));
        bool failed = false;
        cycle.AccountChecked = [&](int, bool f) { failed = f; };
        cycle.ConnectLine();
        const auto t0 = fake.Now();
        cycle.TimerTimer();
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(state.NbMsg, c.count);
        EXPECT_LE(fake.Now() - t0, 400ms * CheckCycle::kCheckWaits);
    }
}
