#include "platform/THTTPGet.h"
#include "PostedResults.h"
#include "TestServers.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>

using mirla::test::WaitUntil;
using mirla::test::WebServer;

namespace {

// Runs the results posted so far (and those they post), without waiting.
void Drain(mirla::test::PostedResults& posted)
{
    posted.RunUntil([] { return false; }, std::chrono::milliseconds(0));
}

struct Outcome {
    bool done = false;
    std::string text, error;
    std::thread::id thread;
};

class HttpGet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new WebServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    HttpGet()
    {
        get->OnDoneString = [this](THTTPGet&, const std::string& text) {
            out.done = true;
            out.text = text;
            out.thread = std::this_thread::get_id();
        };
        get->OnError = [this](THTTPGet&, const std::string& msg) {
            out.error = msg;
            out.thread = std::this_thread::get_id();
        };
    }
    Outcome Fetch(const std::string& url)
    {
        out = {};
        get->URL = url;
        get->GetString();
        return out;
    }

    static WebServer* server_;
    mirla::test::PostedResults posted;
    std::unique_ptr<THTTPGet> get = CreateHTTPGet();
    Outcome out;
};

WebServer* HttpGet::server_ = nullptr;

} // namespace

// The HTTP library weighs megabytes of resident memory once loaded and
// started; a session that never fetches must not pay for it.
TEST(HttpGetLibrary, LoadedByTheFirstFetchNotByMakingAFetcher)
{
    // A fresh process: the other tests of this program load it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto loaded = [] { return ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD) != nullptr; };
    EXPECT_EXIT(
        {
            std::unique_ptr<THTTPGet> get = CreateHTTPGet();
            const bool early = loaded();
            get->URL = "http://127.0.0.1:1/";  // refused at once
            get->GetString();
            std::_Exit(!early && loaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpGet, PageArrivesWholeOnTheCallingThreadThroughItsPoster)
{
    // Bytes as they are: Big5, a NUL, CR LF.
    const std::string page = std::string("\xA6\xAC\xA5\xF3 (3)\r\n", 10) + std::string(1, '\0') + "end";
    server_->SetPage("bytes", page);
    get->Post = posted.Poster();
    out = {};
    get->URL = server_->Base() + "/bytes";
    get->GetString();
    // Started, not waited for.
    EXPECT_TRUE(get->Busy());
    EXPECT_FALSE(out.done);
    ASSERT_TRUE(WaitUntil([&] { return Drain(posted), out.done || !out.error.empty(); }, 10000, 5));
    EXPECT_TRUE(out.done) << out.error;
    EXPECT_EQ(out.text, page);
    EXPECT_EQ(out.thread, std::this_thread::get_id());
    EXPECT_FALSE(get->Busy());

    // Without a poster the fetch is waited for (a command without events).
    get->Post = nullptr;
    const Outcome o = Fetch(server_->Base() + "/bytes");
    EXPECT_EQ(o.text, page);
    EXPECT_FALSE(get->Busy());
}

TEST_F(HttpGet, AbortEndsAFetchAtOnce)
{
    // The server answers after 30 s and the time-out is a minute: only the
    // abort can end this within the bound.
    get->TotalTimeoutMs = 60000;
    get->Post = posted.Poster();
    out = {};
    get->URL = server_->Base() + "/slow";
    const auto start = std::chrono::steady_clock::now();
    get->GetString();
    get->Abort();
    ASSERT_TRUE(WaitUntil([&] { return Drain(posted), out.done || !out.error.empty(); }, 10000, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(out.done);
    EXPECT_EQ(out.error, "aborted");
    EXPECT_EQ(out.thread, std::this_thread::get_id());
    // The component works again afterwards.
    get->Post = nullptr;
    server_->SetPage("again", "ok");
    EXPECT_EQ(Fetch(server_->Base() + "/again").text, "ok");
}

TEST_F(HttpGet, RefusesASecondFetchAndOtherSchemes)
{
    server_->SetPage("page", "outer");
    get->Post = posted.Poster();
    out = {};
    get->URL = server_->Base() + "/page";
    get->GetString();
    // A fetch started while one runs (a re-entered check) fails at once;
    // the running one goes on.
    std::string inner;
    auto done = get->OnDoneString;
    auto error = get->OnError;
    get->OnDoneString = [&](THTTPGet&, const std::string&) { inner = "delivered"; };
    get->OnError = [&](THTTPGet&, const std::string& msg) { inner = msg; };
    get->GetString();
    EXPECT_EQ(inner, "a download is already running");
    get->OnDoneString = done;
    get->OnError = error;
    ASSERT_TRUE(WaitUntil([&] { return Drain(posted), out.done || !out.error.empty(); }, 10000, 5));
    EXPECT_EQ(out.text, "outer");

    get->Post = nullptr;
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
        const Outcome o = Fetch(url);
        EXPECT_FALSE(o.done) << url;
        EXPECT_FALSE(o.error.empty()) << url;
    }
}

// The component goes (the program ends) while its result waits in the
// caller's queue: the result is dropped, not run on what is gone.
TEST_F(HttpGet, AResultOnItsWayOutlivesNothing)
{
    server_->SetPage("late", "late page");
    std::atomic<int> handed{0};
    get->Post = [&handed, post = posted.Poster()](std::function<void()> result) {
        post(std::move(result));
        ++handed;
    };
    out = {};
    get->URL = server_->Base() + "/late";
    get->GetString();
    ASSERT_TRUE(WaitUntil([&] { return handed > 0; }, 10000, 5));
    get.reset();
    Drain(posted);
    EXPECT_FALSE(out.done);
    EXPECT_EQ(out.error, "");

    // Gone in the middle of a slow fetch: it ends, and nothing is reported.
    get = CreateHTTPGet();
    get->Post = posted.Poster();
    get->OnError = [this](THTTPGet&, const std::string& msg) { out.error = msg; };
    get->TotalTimeoutMs = 60000;
    get->URL = server_->Base() + "/slow";
    get->GetString();
    const auto start = std::chrono::steady_clock::now();
    get.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    Drain(posted);
    EXPECT_EQ(out.error, "");
}
