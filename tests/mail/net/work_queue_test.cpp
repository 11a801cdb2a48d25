// Mail work off the window thread: jobs in order on the queue's own thread,
// a cancel that ends a socket's waits at once, results that never reach an
// owner that is gone.
#include "mail/CancelToken.h"
#include "mail/OrnPOP3.h"
#include "mail/PosixSocket.h"
#include "mail/WorkQueue.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WorkQueue, JobsRunInOrderOnAnotherThreadAndCancelDropsTheWaitingOnes)
{
    WorkQueue queue;
    std::vector<int> ran;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id worker;
    queue.Post([&](const auto&) {
        worker = std::this_thread::get_id();
        released.wait();
        ran.push_back(1);
    });
    queue.Post([&](const auto&) { ran.push_back(2); });
    EXPECT_FALSE(queue.Idle());
    release.set_value();
    ASSERT_TRUE(queue.WaitIdle(5s));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_NE(worker, std::this_thread::get_id());

    // A job that waits for its token, and one behind it that must never run.
    std::promise<void> started;
    bool canceledSeen = false, dropped = true;
    queue.Post([&](const std::shared_ptr<const CancelToken>& token) {
        started.set_value();
        while (!token->Canceled())
            std::this_thread::sleep_for(1ms);
        canceledSeen = true;
    });
    queue.Post([&](const auto&) { dropped = false; });
    started.get_future().wait();
    queue.Cancel();
    ASSERT_TRUE(queue.WaitIdle(5s));
    EXPECT_TRUE(canceledSeen);
    EXPECT_TRUE(dropped);
    // New work runs under a fresh token.
    bool fresh = false;
    queue.Post([&](const std::shared_ptr<const CancelToken>& token) { fresh = !token->Canceled(); });
    ASSERT_TRUE(queue.WaitIdle(5s));
    EXPECT_TRUE(fresh);
}

// A window calls off its own work only: its jobs end at once, and a job of
// someone else queued behind them (a check behind the viewer's fetch) runs
// as it would.
TEST(WorkQueue, AnOwnersCancelEndsItsJobsAndLeavesTheOthers)
{
    WorkQueue queue;
    auto viewer = std::make_shared<CancelToken>();
    std::promise<void> started;
    std::vector<std::string> ran;
    queue.Post(
        [&](const std::shared_ptr<const CancelToken>& token) {
            started.set_value();
            while (!token->Canceled())
                std::this_thread::sleep_for(1ms);
            ran.push_back("fetch called off");
        },
        viewer);
    queue.Post([&](const std::shared_ptr<const CancelToken>& token) {
        ran.push_back(token->Canceled() ? "check called off" : "check ran");
    });
    started.get_future().wait();
    viewer->Cancel();
    ASSERT_TRUE(queue.WaitIdle(5s));
    EXPECT_EQ(ran, (std::vector<std::string>{"fetch called off", "check ran"}));
}

TEST(WorkQueue, ResultsReachTheirOwnerOnlyWhileItLives)
{
    std::vector<std::function<void()>> posted;
    PostBack post = [&](std::function<void()> f) { posted.push_back(std::move(f)); };
    int delivered = 0;
    PostBack early, late;
    {
        ResultGate gate(post);
        early = gate.Poster();
        late = gate.Poster();
        early([&] { ++delivered; });
        ASSERT_EQ(posted.size(), 1u);
        posted[0]();
        EXPECT_EQ(delivered, 1);
        late([&] { ++delivered; });
    }
    // Posted while the owner lived, run after it went: dropped.
    ASSERT_EQ(posted.size(), 2u);
    posted[1]();
    EXPECT_EQ(delivered, 1);
}

// A listener that takes connections and never says a word: every wait on it
// lasts its whole time-out unless the cancel ends it.
TEST(CancelToken, EndsEveryKindOfWaitAtOnce)
{
    int port = 0;
    const int listener = mirla::test::ListenOnLoopback(&port);
    ASSERT_GE(listener, 0);
    enum Step { Receive, TlsHandshake, LoginOverPop3 };
    for (Step step : {Receive, TlsHandshake, LoginOverPop3}) {
        SCOPED_TRACE(step);
        auto token = std::make_shared<CancelToken>();
        auto socket = std::make_unique<PosixSocket>();
        socket->cancel = token;
        PosixSocket& s = *socket;
        TOrnPOP pop(step == LoginOverPop3 ? std::move(socket) : std::make_unique<PosixSocket>());
        std::thread canceler([token] {
            std::this_thread::sleep_for(100ms);
            token->Cancel();
        });
        const auto start = Clock::now();
        int code = 0;
        if (step == LoginOverPop3) {
            pop.Host = "127.0.0.1";
            pop.Port = std::to_string(port);
            pop.TimeOut = 20000;
            pop.OnError = [&](MailConnection&, int error, const std::string&) { code = error; };
            try {
                pop.Connect();  // waits for a greeting that never comes
            } catch (const SocketError&) {
            }
            EXPECT_FALSE(pop.Connected);
        } else {
            s.Open("", "127.0.0.1", port, 20000);
            if (step == Receive) {
                char buf[16];
                try {
                    s.Receive(buf, sizeof buf, 20000);
                } catch (const SocketError& e) {
                    code = e.Code;
                }
            } else {
                std::string why;
                EXPECT_FALSE(s.StartTls({"127.0.0.1", ""}, 20000, why));
                code = why.find(std::strerror(ECANCELED)) != std::string::npos ? ECANCELED : -1;
            }
        }
        canceler.join();
        EXPECT_EQ(code, ECANCELED);
        EXPECT_LT(Clock::now() - start, 10s);  // far below the 20 s the waits were given
        // Once canceled, nothing new starts.
        EXPECT_THROW(s.Open("", "127.0.0.1", port, 20000), SocketError);
    }
    ::close(listener);
}

}  // namespace
