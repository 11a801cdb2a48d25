#include "platform/THTTPGet.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>

using mirla::test::WebServer;

namespace {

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

TEST_F(HttpGet, PageArrivesWholeOnTheCallingThreadWhileItPumps)
{
    // Bytes as they are: Big5, a NUL, CR LF.
    const std::string page = std::string("\xA6\xAC\xA5\xF3 (3)\r\n", 10) + std::string(1, '\0') + "end";
    server_->SetPage("bytes", page);
    int pumps = 0;
    get->PumpEvents = [&] { ++pumps; };
    const Outcome o = Fetch(server_->Base() + "/bytes");
    EXPECT_TRUE(o.done) << o.error;
    EXPECT_EQ(o.text, page);
    EXPECT_EQ(o.thread, std::this_thread::get_id());
    EXPECT_GE(pumps, 1);
    EXPECT_FALSE(get->Busy());
}

TEST_F(HttpGet, AbortFromThePumpEndsAFetchAtOnce)
{
    // The server answers after 30 s and the time-out is a minute: only the
    // abort can end this within the bound.
    get->TotalTimeoutMs = 60000;
    bool aborted = false;
    get->PumpEvents = [&] {
        if (!aborted) {
            aborted = true;
            get->Abort();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Fetch(server_->Base() + "/slow");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(o.done);
    EXPECT_EQ(o.error, "aborted");
    EXPECT_EQ(o.thread, std::this_thread::get_id());
    // The component works again afterwards.
    get->PumpEvents = nullptr;
    server_->SetPage("again", "ok");
    EXPECT_EQ(Fetch(server_->Base() + "/again").text, "ok");
}

TEST_F(HttpGet, RefusesASecondFetchAndOtherSchemes)
{
    server_->SetPage("page", "outer");
    std::string inner;
    get->PumpEvents = [&] {
        if (!inner.empty())
            return;
        // A fetch started from the pump (a re-entered check) fails at once;
        // the running one goes on.
        auto done = get->OnDoneString;
        get->OnDoneString = [&](THTTPGet&, const std::string&) { inner = "delivered"; };
        get->OnError = [&](THTTPGet&, const std::string& msg) { inner = msg; };
        get->GetString();
        get->OnDoneString = done;
        get->OnError = [this](THTTPGet&, const std::string& msg) { out.error = msg; };
    };
    EXPECT_EQ(Fetch(server_->Base() + "/page").text, "outer");
    EXPECT_EQ(inner, "a download is already running");

    get->PumpEvents = nullptr;
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
        const Outcome o = Fetch(url);
        EXPECT_FALSE(o.done) << url;
        EXPECT_FALSE(o.error.empty()) << url;
    }
}
