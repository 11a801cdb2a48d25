/*
 * Tests web-mail checking. CountInPage reads a count from a page according to the account's kind.
 * CheckWebMail builds the kind's login address, fetches it through a THTTPGet and hands back one
 * count, which is negative or NoCount on failure, and sets LastError. FLAGDblClick opens that
 * address instead. The first tests use a recording fake that answers inside the call. The fixture
 * tests run the session's real download against a local web server, and the counts come back
 * through a poster that the test drains. A last test repeats the check over HTTPS with and without
 * a trusted CA.
 */
#include "config/Settings.h"
#include "config/StringLists.h"
#include "FakeCheckHost.h"
#include "PostedResults.h"
#include "config/TPOPAcc.h"
#include "platform/THTTPGet.h"
#include "TestAccounts.h"
#include "TestPki.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "watcher/core/WatcherSession.h"
#include "watcher/core/WebMail.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using mirla::test::WaitUntil;
using mirla::test::WebServer;

namespace {

// Runs the results posted so far (and those they post), without waiting.
void Drain(mirla::test::PostedResults& posted)
{
    // The predicate never stops the run and the wait is zero, so this only works off what is
    // already queued.
    posted.RunUntil([] { return false; }, std::chrono::milliseconds(0));
}

// Records what the check asks for and answers with a given page, or fails.
class RecordingGet : public THTTPGet {
public:
    std::vector<std::string> urls, agents;
    bool lastUseCache = true;
    std::string page;
    bool fail = false;
    bool busy = false;

    // The URL, agent and cache flag are copied when the call is made, because the check clears URL
    // afterwards. The answer is given before GetString returns, so the check's callback runs
    // inside CheckWebMail.
    void GetString() override
    {
        urls.push_back(URL);
        agents.push_back(Agent);
        lastUseCache = UseCache;
        if (fail) {
            if (OnError)
                OnError(*this, "refused");
        } else if (OnDoneString) {
            OnDoneString(*this, page);
        }
    }
    void Abort() override {}
    // Setting busy makes the check see a download as already running.
    bool Busy() const override { return busy; }
};

// A web-mail account of `kind` with that name and password.
TPOPAcc WebAccount(int kind, const std::string& user, const std::string& password)
{
    TPOPAcc acc;
    acc.user_name = user;
    acc.password = password;
    // The kind goes into `web` as a byte. The tests use 3 as a kind that no service handles.
    acc.web = std::uint8_t(kind);
    return acc;
}

// The counts a check hands over, in order.
std::vector<int> Counts(WebMail& web, const TPOPAcc& account)
{
    std::vector<int> got;
    // Only the counts handed over before CheckWebMail returns end up in the result.
    web.CheckWebMail(account, [&got](int count) { got.push_back(count); });
    return got;
}

// Hotmail pages must contain this marker, and their count is looked for only after it.
const std::string kMarker = "<!-- FILE: title.asp-->";

} // namespace

TEST(WebMailPage, CountIsReadAsEachServiceShowsIt)
{
    const struct {
        int kind;
        std::string page;
        int count;
    } cases[] = {
        {WebMail::Hotmail, "<html>" + kMarker + "<td>Inbox (3 new)</td>", 3},
        {WebMail::Hotmail, kMarker + "Inbox (3&nbsp;new)", 3},           // entity cut off
        {WebMail::Hotmail, kMarker + "Inbox (3 NEW)", 3},                 // "new)" in any case
        {WebMail::Hotmail, kMarker + "Boite (12 nouveaux)", 12},
        {WebMail::Hotmail, kMarker + "Boite (12 NOUVEAUX)", WebMail::NoCount},  // exact case only
        {WebMail::Hotmail, kMarker + "(1) Inbox (0 new)", 0},              // the last "(" before "new)"
        {WebMail::Hotmail, "(7 new)" + kMarker + "no count here", WebMail::NoCount},  // only after the marker
        {WebMail::Hotmail, "<html>Inbox (3 new)</html>", WebMail::NoCount},  // no marker: a changed page
        {WebMail::Hotmail, kMarker + "Inbox (three new)", WebMail::NoCount},
        {WebMail::Hotmail, kMarker + "Inbox (3 &nbsp;new)", WebMail::NoCount},  // "3 " is not a number
        {WebMail::Hotmail, kMarker + "\n 5 new)", WebMail::NoCount},        // no "(": the tail with the marker
        {WebMail::Yahoo, "<b>Inbox</b> ( 7 ) unread (2)", 7},
        {WebMail::Yahoo, "Inbox (unread)", WebMail::NoCount},
        {WebMail::Yahoo, "Inbox (7", WebMail::NoCount},                    // no ")"
        {WebMail::Yahoo, "Inbox 7 unread", WebMail::NoCount},
        {WebMail::Yahoo, "Inbox (99999999999)", WebMail::NoCount},          // beyond an int
        {WebMail::Yahoo, "Inbox (-4)", -4},                                 // read as written: a failed check
        {3, kMarker + "Inbox (3 new)", WebMail::NoCount},
    };
    // Worked example: in kMarker + "(1) Inbox (0 new)" the "(" nearest before "new)" opens "(0",
    // so the count is 0, not 1. For Yahoo the first bracket counts, with its blanks allowed, as in
    // "( 7 )".
    for (const auto& c : cases)
        EXPECT_EQ(WebMail::CountInPage(c.kind, c.page), c.count) << c.kind << " " << c.page;
}

TEST(WebMailPage, CheckFetchesTheLoginAddressOfTheKindWithItsAgentAndNoCache)
{
    Settings settings;
    settings.hotmail_url = "https://hot.example/";   // the trailing "/" does not double
    settings.yahoo_url = "http://yahoo.example";
    RecordingGet get;
    WebMail web(settings, get);

    // The name is sent without its domain.
    const std::string password = "a&b#c%d e\xE2\x82\xAC+";
    get.page = kMarker + "(4 new)";
    EXPECT_EQ(Counts(web, WebAccount(WebMail::Hotmail, "name@example.com", password)), std::vector<int>{4});
    get.page = "(2)";
    EXPECT_EQ(Counts(web, WebAccount(WebMail::Yahoo, "name@example.com", password)), std::vector<int>{2});
    ASSERT_EQ(get.urls.size(), 2u);
    EXPECT_EQ(get.urls[0], "https://hot.example/cgi-bin/dologin?&login=name&passwd=a%26b%23c%25d%20e%E2%82%AC%2B");
    // Yahoo's address names the same base URL a second time, in its .done parameter.
    EXPECT_EQ(get.urls[1], "http://yahoo.example/config/login?.tries=1&.src=ym&.last=&promo=&.intl=&.bypass="
                           "&.chkP=Y&.done=http://yahoo.example/config/mail?&login=name"
                           "&passwd=a%26b%23c%25d%20e%E2%82%AC%2B");
    // Each kind has its own agent string, in the order the checks ran.
    EXPECT_EQ(get.agents, (std::vector<std::string>{"Mozilla/4.0", "Mozilla"}));
    EXPECT_FALSE(get.lastUseCache);
    EXPECT_TRUE(get.URL.empty()) << "the address with the password does not stay";

    // A failed fetch, an unknown kind (no request) and a check while the
    // download is taken are failed checks, each told once.
    get.fail = true;
    // The failed fetch is reported once, with a negative count, and LastError takes the text the
    // get passed to OnError.
    const std::vector<int> failed = Counts(web, WebAccount(WebMail::Hotmail, "name", "pw"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_LT(failed[0], 0);
    EXPECT_EQ(web.LastError, "refused");
    // An unknown kind sends no request, and its LastError names the value of `web`.
    EXPECT_EQ(Counts(web, WebAccount(3, "name", "pw")), std::vector<int>{WebMail::NoCount});
    EXPECT_NE(web.LastError.find("web = 3"), std::string::npos) << web.LastError;
    get.busy = true;
    EXPECT_EQ(Counts(web, WebAccount(WebMail::Hotmail, "name", "pw")), std::vector<int>{WebMail::NoCount});
    EXPECT_EQ(web.LastError, "a download is already running");
    // Three requests in all: the Hotmail and Yahoo checks and the refused one. The unknown kind
    // and the busy check added none.
    EXPECT_EQ(get.urls.size(), 3u);
}

TEST(WebMailPage, DoubleClickOnTheFlagOpensTheLoginOnlyForAWebAccountWithMail)
{
    Settings settings;
    RecordingGet get;
    WebMail web(settings, get);
    SharedLists lists;
    // Index 0 is a POP3 account, and indices 1 and 2 are web accounts of kinds 1 and 2.
    lists.AccountList.Append("pop", mirla::test::LoopbackAccount("pop", "u", "p", 110));
    for (int kind : {1, 2}) {
        const std::string name = "web" + std::to_string(kind);
        auto acc = mirla::test::LoopbackAccount(name, "name@example.com", "pw&x", 0);
        acc->web = uint8_t(kind);
        lists.AccountList.Append(name, std::move(acc));
    }

    const struct {
        int account, count;
        bool online, login;
    } cases[] = {
        {1, 2, true, true}, {2, 1, true, true},
        {1, 0, true, false},   // no mail: the note window's, not a login
        {1, 2, false, false},  // offline
        {0, 2, true, false},   // POP3: reading mail
        {WatcherState::NoAccount, 2, true, false},
    };
    for (const auto& c : cases) {
        WatcherState state;
        state.CurAccount = c.account;
        state.NbMsg = c.count;
        state.NetOnline = c.online;
        // The status text is only checked for being repainted as it stands, once for each login.
        state.Line.StatusText = "web 2 封信    ";
        FakeCheckHost host;
        std::vector<std::string> opened;
        EXPECT_EQ(web.FLAGDblClick(state, lists.AccountList, host, [&](const std::string& a) { opened.push_back(a); }),
                  c.login) << c.account << " " << c.count << " " << c.online;
        // No case disables the host's buttons.
        EXPECT_EQ(host.buttonsDisabled, 0);
        if (!c.login) {
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(host.statusPainted.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        // The opened address is the account's own login address, built as CheckWebMail builds its
        // request.
        EXPECT_EQ(opened[0], web.LoginAddress(*lists.AccountList.ObjectAt(c.account)));
        EXPECT_NE(opened[0].find("&login=name&passwd=pw%26x"), std::string::npos) << opened[0];
        EXPECT_EQ(host.statusPainted, std::vector<std::string>{state.Line.StatusText});
    }
    // The login goes through the opener callback and never through the get.
    EXPECT_TRUE(get.urls.empty()) << "the login reads no count";
}

// ---------------------------------------------------------------- real server

namespace {

// The session's web-mail checks over libcurl, their counts handed back
// through a poster the test drains, as the window's event queue would.
class WebMailServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new WebServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    // The session is constructed from dir and host, so it must stay declared after them. Being
    // declared last, it is also destroyed first, before posted.
    WebMailServer() : session(dir.Path(), host)
    {
        // Results reach the test only through this poster, not on the download's thread.
        session.GetNews().Post = posted.Poster();
        // A one-second timeout makes the "slow" page fail quickly.
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = 1000; });
        // The server is shared by the whole suite, so each test starts with its request log
        // emptied.
        server_->ClearRequests();
    }
    // A web-mail account of `kind` whose service lives at "/<page>".
    TPOPAcc Account(int kind, const std::string& page, const std::string& user = "me@example.com",
                    const std::string& password = "pw")
    {
        // Only the URL of the given kind is pointed at the page, so one server serves every case.
        mirla::test::ChangeConfig(session, [&](Settings& cfg) {
            (kind == WebMail::Hotmail ? cfg.hotmail_url : cfg.yahoo_url) = server_->Base() + "/" + page;
        });
        return WebAccount(kind, user, password);
    }
    // Starts the check, and runs what is posted until its count arrived.
    int Check(const TPOPAcc& account)
    {
        std::vector<int> got;
        std::thread::id thread;
        session.Web().CheckWebMail(account, [&](int count) {
            got.push_back(count);
            // The thread is recorded to check that the count was delivered on the thread that
            // drains posted.
            thread = std::this_thread::get_id();
        });
        EXPECT_TRUE(got.empty()) << "the check only starts the download";
        // This polls every 5 ms, for up to 20 s, draining before each look. The comma operator
        // runs Drain and then yields the test.
        EXPECT_TRUE(WaitUntil([&] { return Drain(posted), !got.empty(); }, 20000, 5));
        // One more drain would show a second delivery, which the next check forbids.
        Drain(posted);
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(thread, std::this_thread::get_id());
        EXPECT_FALSE(session.GetNews().Busy());
        // If nothing arrived, a positive value is returned so that the callers' "< 0" checks fail
        // too.
        return got.empty() ? 12345 : got[0];
    }

    static WebServer* server_;
    mirla::test::TempDir dir{"mirla-web-session"};
    FakeCheckHost host;
    mirla::test::PostedResults posted;
    WatcherSession session;
};

WebServer* WebMailServer::server_ = nullptr;

} // namespace

TEST_F(WebMailServer, CountArrivesThroughThePosterFromTheRealDownload)
{
    // The "&nbsp;" after the digit still gives 3, as in CountInPage.
    server_->SetPage("hot", "<html>" + kMarker + "<td>Inbox (3&nbsp;new)</td></html>");
    server_->SetPage("yah", "<td>Inbox (1)</td>");
    for (const auto& [kind, page, count] : {std::tuple{1, "hot", 3}, std::tuple{2, "yah", 1}})
        EXPECT_EQ(Check(Account(kind, page)), count) << page;
    // A redirect on the way is followed.
    EXPECT_EQ(Check(Account(WebMail::Hotmail, "redirect/hot")), 3);
}

TEST_F(WebMailServer, EveryFailureOfThePageIsAFailedCheck)
{
    // Big5 "收件匣 (新信)": a bracket, but no number in it.
    server_->SetPage("big5", "\xA6\xAC\xA5\xF3\xA7\x58 (\xB7\x73\xAB\x48)");
    server_->SetPage("nomarker", "<html>Inbox (3 new)</html>");
    const struct {
        int kind;
        std::string page, why;
    } cases[] = {
        {1, "slow", "timed out"},                 // bounded by the timeout setting
        {1, "huge", "page larger than 4194304"},  // 50 MB without a length
        {1, "hugelen", "page larger than 4194304"},
        {1, "loop", "redirects"},
        {1, "error", "HTTP status 500"},           // its page would count 5
        {1, "missing", "HTTP status 404"},
        {1, "nomarker", "no count"},
        {2, "big5", "no count"},
    };
    for (const auto& c : cases) {
        // The password contains "&" and appears in the request. LastError must never repeat any
        // part of it.
        EXPECT_LT(Check(Account(c.kind, c.page, "me", "s3cr&t")), 0) << c.page;
        EXPECT_NE(session.Web().LastError.find(c.why), std::string::npos) << c.page << ": " << session.Web().LastError;
        EXPECT_EQ(session.Web().LastError.find("s3cr"), std::string::npos) << c.page << ": " << session.Web().LastError;
    }
    // A server that is not there at all.
    mirla::test::ChangeConfig(session, [&](Settings& cfg) {
        // Nothing listens on this free port, so the connection itself fails.
        cfg.hotmail_url = "http://127.0.0.1:" + std::to_string(mirla::test::FreeLoopbackPort());
    });
    EXPECT_LT(Check(WebAccount(WebMail::Hotmail, "me", "pw")), 0);
}

TEST_F(WebMailServer, ServerReceivesTheExactRequestLine)
{
    // "&", "#", "%", a blank and UTF-8 in the password cannot change the
    // request; the name is sent without its domain.
    server_->SetPage("hot", kMarker + "(0 new)");
    server_->SetPage("yah", "(0)");
    const std::string password = "p&q#r%s t\xC3\xA9";
    const std::string encoded = "p%26q%23r%25s%20t%C3%A9";
    EXPECT_EQ(Check(Account(WebMail::Hotmail, "hot", "me@example.com", password)), 0);
    EXPECT_EQ(Check(Account(WebMail::Yahoo, "yah", "me@example.com", password)), 0);

    const std::vector<WebServer::Request> got = server_->Requests();
    ASSERT_EQ(got.size(), 2u);
    // The "/hot" path of the configured URL comes before "cgi-bin".
    EXPECT_EQ(got[0].line, "GET /hot/cgi-bin/dologin?&login=me&passwd=" + encoded + " HTTP/1.1");
    EXPECT_EQ(got[0].agent, "Mozilla/4.0");
    EXPECT_EQ(got[1].line, "GET /yah/config/login?.tries=1&.src=ym&.last=&promo=&.intl=&.bypass=&.chkP=Y&.done=" +
                               server_->Base() + "/yah/config/mail?&login=me&passwd=" + encoded + " HTTP/1.1");
    EXPECT_EQ(got[1].agent, "Mozilla");
    for (const WebServer::Request& r : got) {
        // Both cache headers are sent on every request.
        EXPECT_EQ(r.cacheControl, "no-cache");
        EXPECT_EQ(r.pragma, "no-cache");
    }
}

// The session goes while a page is on its way: its count is never handed
// to what is gone.
TEST_F(WebMailServer, ACountOnItsWayToAClosedSessionIsDropped)
{
    mirla::test::TempDir other{"mirla-web-gone"};
    FakeCheckHost otherHost;
    bool delivered = false;
    {
        // The session ends while its "slow" download is still running. The poster outlives it, so
        // the drain below would deliver any count that was still queued.
        WatcherSession gone(other.Path(), otherHost);
        gone.GetNews().Post = posted.Poster();
        mirla::test::ChangeConfig(gone, [&](Settings& cfg) { cfg.hotmail_url = server_->Base() + "/slow"; });
        gone.Web().CheckWebMail(WebAccount(WebMail::Hotmail, "me", "pw"), [&](int) { delivered = true; });
    }
    Drain(posted);
    EXPECT_FALSE(delivered);
}

TEST(WebMailTls, CountsOverHttpsOnlyWithATrustedCertificate)
{
    mirla::test::TestPki pki;
    // The server serves HTTPS with a certificate from the test PKI.
    WebServer server({pki.LocalFile(), pki.KeyFile()});
    server.SetPage("hot", kMarker + "(6 new)");
    Settings settings;
    settings.hotmail_url = server.Base() + "/hot";
    std::unique_ptr<THTTPGet> get = CreateHTTPGet();
    WebMail web(settings, *get);
    for (bool trusted : {true, false}) {
        // The same check is run first with the CA trusted and then without.
        pki.TrustCa(trusted);
        const std::vector<int> got = Counts(web, WebAccount(WebMail::Hotmail, "me", "pw"));
        ASSERT_EQ(got.size(), 1u);
        if (trusted)
            EXPECT_EQ(got[0], 6);
        else
            EXPECT_LT(got[0], 0);
    }
    // The trust that the loop changed is undone before the requests are counted.
    mirla::test::TestPki::ForgetTrust();
    // Only the trusted pass reached the server.
    EXPECT_EQ(server.Requests().size(), 1u) << "an untrusted server never sees the request";
}
