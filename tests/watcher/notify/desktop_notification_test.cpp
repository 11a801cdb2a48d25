// New-mail notifications over a real session bus (the test runs under
// dbus-run-session) with a recording notification server, from a real POP3
// check through the check cycle to the D-Bus call and back.
#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnPOP3.h"
#include "platform/DesktopNotifier.h"
#include "QtTestApp.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/WatcherState.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using mirla::test::DovecotServer;
using mirla::test::TempDir;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    return mirla::test::WaitUntil(done, ms, 10, [] { QCoreApplication::processEvents(); });
}

// Lets pending bus traffic arrive, for tests that expect nothing to come.
void Settle(int ms = 300)
{
    WaitFor([] { return false; }, ms);
}

std::vector<QJsonObject> ReadCalls(const std::string& log)
{
    std::vector<QJsonObject> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        calls.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return calls;
}

// The recording server (tests/support/notification_server.py) as a child.
class RecordingServer {
public:
    // `markup`: the server says it reads markup in bodies.
    explicit RecordingServer(const std::string& dir, bool markup = false)
        : log_(dir + "/calls.jsonl"), out_(dir + "/server.out")
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen(out_.c_str(), "w", stdout);
            ::execl("/usr/bin/python3", "python3", MIRLA_NOTIFICATION_SERVER, log_.c_str(), markup ? "markup" : "",
                    nullptr);
            ::_exit(127);
        }
        ready_ = WaitFor([this] {
            std::ifstream in(out_);
            std::string word;
            return bool(in >> word) && word == "ready";
        });
    }
    ~RecordingServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return ready_; }
    std::vector<QJsonObject> Calls() const { return ReadCalls(log_); }
    bool WaitForCalls(std::size_t n) const { return WaitFor([&] { return Calls().size() >= n; }); }
    // Presses the button `key` of notification `id`, as a user would.
    void Invoke(uint id, const QString& key) const
    {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                        "/org/freedesktop/Notifications", "org.mirla.Test", "Invoke");
        m << id << key;
        QDBusConnection::sessionBus().call(m);
    }

private:
    std::string log_, out_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The window's part: notifications go to the desktop, nothing else shows.
class NotifyingHost : public NullCheckHost {
public:
    explicit NotifyingHost(DesktopNotifier& n) : notifier(n) {}
    void NotifyNewMail(const std::string& summary, const std::string& body) override
    {
        notifier.Show(summary, body, CheckTexts::ReadMailAction);
    }
    DesktopNotifier& notifier;
};

std::string Message(int i)
{
    return "From: a@example.org\r\nSubject: n" + std::to_string(i) + "\r\n\r\nBody\r\n";
}

class DesktopNotification : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQtApp<QCoreApplication>(); }
};

} // namespace

// First, while no server holds the name (and before any bus use, for the
// case without a bus at all): nothing is shown, nothing breaks.
TEST_F(DesktopNotification, WithoutABusOrAServerNothingHappens)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    TempDir runtime;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    auto notifier = CreateDesktopNotifier();
    int pressed = 0;
    QObject::connect(notifier.get(), &DesktopNotifier::ActionInvoked, [&] { ++pressed; });
    notifier->Show("1 封新郵件", "box", "讀取郵件");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");

    // A bus, but nobody serving notifications.
    notifier->Show("2 封新郵件", "box", "讀取郵件");
    Settle();
    EXPECT_EQ(pressed, 0);
}

TEST_F(DesktopNotification, NewMailNotifiesOnceReplacingThePreviousAndTheButtonReadsMail)
{
    TempDir dir;
    RecordingServer server(dir.Path());
    ASSERT_TRUE(server.Ready());
    DovecotServer pop3({{"alice", "alice-pw"}});
    pop3.Deliver("alice", Message(1));
    pop3.Deliver("alice", Message(2));

    auto notifier = CreateDesktopNotifier();
    int pressed = 0;
    QObject::connect(notifier.get(), &DesktopNotifier::ActionInvoked, [&] { ++pressed; });
    NotifyingHost host(*notifier);
    WatcherState state;
    Settings settings;
    settings.notify = true;
    SharedLists lists;
    lists.AccountList.Append("box", mirla::test::LoopbackAccount("信箱 box", "alice", "alice-pw", pop3.Port()));
    MailSessions mail;
    CheckCycle cycle(state, settings, lists.AccountList, mail, host);
    cycle.ConnectLine();

    // The mail there at the first check is not new: nothing.
    cycle.TimerTimer();
    Settle();
    EXPECT_TRUE(server.Calls().empty());

    pop3.Deliver("alice", Message(3));
    cycle.TimerTimer();
    ASSERT_TRUE(server.WaitForCalls(1));
    std::vector<QJsonObject> calls = server.Calls();
    EXPECT_EQ(calls[0]["app"].toString(), "Mirla");
    EXPECT_EQ(calls[0]["icon"].toString(), "mirla");
    EXPECT_EQ(calls[0]["replaces_id"].toInt(), 0);
    EXPECT_EQ(calls[0]["summary"].toString(), QString::fromUtf8("1 封新郵件"));
    EXPECT_EQ(calls[0]["body"].toString(), QString::fromUtf8("信箱 box"));
    const QString label = QString::fromUtf8("讀取郵件");
    EXPECT_EQ(calls[0]["actions"].toArray(), QJsonArray({"default", label, "read", label}));
    const int id = calls[0]["id"].toInt();

    // The same count again: no notification.
    cycle.TimerTimer();
    Settle();
    EXPECT_EQ(server.Calls().size(), 1u);

    // More mail: one more, in the place of the first, counting the new.
    pop3.Deliver("alice", Message(4));
    pop3.Deliver("alice", Message(5));
    cycle.TimerTimer();
    ASSERT_TRUE(server.WaitForCalls(2));
    calls = server.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["replaces_id"].toInt(), id);
    EXPECT_EQ(calls[1]["summary"].toString(), QString::fromUtf8("2 封新郵件"));

    // Only our notification counts: its button, or a click on it.
    server.Invoke(uint(id + 100), "read");
    server.Invoke(uint(id), "other");
    Settle();
    EXPECT_EQ(pressed, 0);
    server.Invoke(uint(id), "read");
    EXPECT_TRUE(WaitFor([&] { return pressed == 1; }));
    server.Invoke(uint(id), "default");
    EXPECT_TRUE(WaitFor([&] { return pressed == 2; }));
}

// Account names reach a server that reads markup as text, escaped; one
// that shows bodies as they are gets them as they are.
TEST_F(DesktopNotification, BodyIsEscapedForAServerThatReadsMarkup)
{
    const std::string names = "R&D <team> \"box\"";
    for (bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "body-markup" : "plain");
        TempDir dir;
        RecordingServer server(dir.Path(), markup);
        ASSERT_TRUE(server.Ready());
        auto notifier = CreateDesktopNotifier();
        notifier->Show("1 封新郵件", names, "讀取郵件");
        ASSERT_TRUE(server.WaitForCalls(1));
        notifier->Show("2 封新郵件", names + " & more", "讀取郵件");
        ASSERT_TRUE(server.WaitForCalls(2));
        const std::vector<QJsonObject> calls = server.Calls();
        const std::string first = markup ? "R&amp;D &lt;team&gt; &quot;box&quot;" : names;
        EXPECT_EQ(calls[0]["body"].toString().toStdString(), first);
        EXPECT_EQ(calls[1]["body"].toString().toStdString(), first + (markup ? " &amp; more" : " & more"));
        EXPECT_EQ(calls[1]["summary"].toString().toStdString(), "2 封新郵件");
    }
}
