/*
 * Tests LoginPageOpener with the real xdg-open inside an XdgSandbox and with no display, so the
 * browser is the $BROWSER script. The script records its arguments, copies the page it was handed,
 * lists processes whose command line holds the password in raw or percent-encoded form, and
 * finally creates a "done" file. The first test checks that the page and its folder are private
 * and sit under XDG_RUNTIME_DIR, that the browser got only the page path, and that the page
 * redirects to the address and later disappears. The second shadows xdg-open with scripts exiting
 * 3 or 0 to check when pages are removed.
 */
#include "QtTestApp.h"
#include "WaitUntil.h"
#include "XdgSandbox.h"
#include "platform/DesktopOpener.h"
#include "platform/LoginPageOpener.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <chrono>
#include <vector>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// "&", "#", the space and the two-byte é each need percent-encoding, giving kEncoded.
const std::string kPassword = "p&q#r s\xC3\xA9";
const std::string kEncoded = "p%26q%23r%20s%C3%A9";
const std::string kAddress = "https://login.example/cgi-bin/dologin?&login=me&passwd=" + kEncoded;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Script(const fs::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

bool Wait(const std::function<bool()>& done, int ms = 10000)
{
    // Qt events are processed between checks, so the opener's callbacks can run on this thread.
    return mirla::test::WaitUntil(done, ms, 10, [] { QCoreApplication::processEvents(); });
}

std::string Unescape(std::string s)
{
    // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" rather than "<".
    for (const auto& [from, to] : {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"},
                                   {"&amp;", "&"}}) {
        for (std::size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, std::string(from).size(), to);
    }
    return s;
}

// The real xdg-open in a plain desktop without a display, whose browser
// ($BROWSER) is a script recording what it was given: its arguments, the
// page, and every process whose arguments held the password.
class LoginPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQtApp<QCoreApplication>(); }
    void SetUp() override
    {
        rec = sandbox.root / "record";
        bin = sandbox.root / "bin";
        fs::create_directories(rec);
        fs::create_directories(bin);
        // One form per line; grep -F -f matches either as a fixed string.
        std::ofstream(rec / "secret") << kPassword << "\n" << kEncoded << "\n";
        Script(bin / "browser", "dir='" + rec.string() + "'\n"
               "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
               "cat \"${1#file://}\" > \"$dir/page\"\n"
               "grep -l -a -F -f \"$dir/secret\" /proc/[0-9]*/cmdline > \"$dir/leaks\" 2>/dev/null\n"
               "touch \"$dir/done\"\n");
        // Viewers xdg-open would try before $BROWSER, should they be installed.
        Script(bin / "run-mailcap", "exit 1\n");
        Script(bin / "mimeopen", "exit 1\n");
        // bin comes first, so these scripts shadow any installed programs of the same names.
        Save("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
        Save("BROWSER", (bin / "browser").c_str());
        Save("DISPLAY", nullptr);
        Save("WAYLAND_DISPLAY", nullptr);
        // Pages are written below this folder, as the first test checks.
        Save("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData());
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    // Sets (or with nullptr removes) a variable until the test ends.
    void Save(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
    }

    XdgSandbox sandbox;
    QTemporaryDir runtime;
    fs::path rec, bin;
    // desktop is declared before pages, so pages, which holds a reference to *desktop, is
    // destroyed first.
    std::unique_ptr<DesktopOpener> desktop = CreateDesktopOpener();
    // 300 ms is the grace before a page read by the browser is deleted.
    std::unique_ptr<LoginPageOpener> pages = CreateLoginPageOpener(*desktop, std::chrono::milliseconds(300));
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

TEST_F(LoginPage, BrowserGetsAPrivatePageLeadingToTheAddressNeverTheAddress)
{
    bool failed = false;
    pages->Open(kAddress, [&] { failed = true; });
    // The page is listed as soon as Open returns, before the browser runs.
    ASSERT_EQ(pages->Pages().size(), 1u);
    const fs::path page = pages->Pages().front();
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    // Only the permission bits are compared: 0600 for the page, 0700 for its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(page.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(page.parent_path().parent_path(), fs::path(runtime.path().toStdString()));

    ASSERT_TRUE(Wait([&] { return fs::exists(rec / "done"); })) << "the browser was not started";
    EXPECT_EQ(Read(rec / "args"), page.string() + "\n");
    // An empty list means no process had either form of the password in its arguments while the
    // browser ran.
    EXPECT_EQ(Read(rec / "leaks"), "") << "a process had the password in its arguments";
    const std::string html = Read(rec / "page");
    const std::string refresh = "content=\"0;url=";
    const std::size_t at = html.find(refresh);
    ASSERT_NE(at, std::string::npos) << html;
    const std::size_t from = at + refresh.size();
    // The text between "url=" and the closing quote, once unescaped, must be the full address.
    EXPECT_EQ(Unescape(html.substr(from, html.find('"', from) - from)), kAddress);

    // Read by the browser: gone after the grace, and the failure never came.
    EXPECT_TRUE(Wait([&] { return pages->Pages().empty() && !fs::exists(page); }));
    EXPECT_FALSE(failed);
    pages->RemovePages();
    // RemovePages also removes the folder the pages lived in.
    EXPECT_FALSE(fs::exists(page.parent_path()));
}

TEST_F(LoginPage, PagesGoAtOnceWhenTheDesktopFailsAndAllGoAtTheEnd)
{
    // Exit code 3 makes the open fail, which must bring the failure report and remove the page at
    // once.
    Script(bin / "xdg-open", "exit 3\n");  // no handler
    bool failed = false;
    pages->Open(kAddress, [&] { failed = true; });
    ASSERT_TRUE(Wait([&] { return failed; }));
    EXPECT_TRUE(pages->Pages().empty());

    // Opened but never read: they wait for the end.
    Script(bin / "xdg-open", "exit 0\n");
    pages->Open(kAddress, {});
    pages->Open(kAddress, {});
    // Waits 600 ms, twice the grace, only processing events; unread pages must outlast the grace.
    Wait([] { return false; }, 600);
    const std::vector<std::string> left = pages->Pages();
    ASSERT_EQ(left.size(), 2u);
    const fs::path folder = fs::path(left.front()).parent_path();
    // Destroying the opener removes both pages and their folder.
    pages.reset();
    for (const std::string& p : left)
        EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(fs::exists(folder));
}
