// Start time of the desktop program: from fork/exec of `mirla --config-dir
// DIR` to its window on the screen, on a private Xvfb with openbox and a
// tray (trayer), 10 runs per case, one program at a time:
//   existing  a settings folder seeded by an earlier start
//   first     an empty folder, which the start seeds with the shipped skins
// Two moments per run: "mapped" (the window manager lists the window, seen
// from X events) and "painted" (the program's first paint, which it writes
// to the file named by MIRLA_REPORT_SHOWN; older builds without that report
// are timed by "mapped" alone). Targets (median, quiet machine): existing
// 120 ms, first 180 ms.
//
// usage: mirla-bench-start [--runs N] [PROGRAM...]
// Several programs (e.g. an older build and this one) are run alternately,
// so a load change on the machine hits them alike.
#include "XServer.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTargetExistingMs = 120;
constexpr double kTargetFirstMs = 180;
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kPaintGrace = std::chrono::seconds(2);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string MakeTempDir(const std::string& under, const char* stem)
{
    std::string tmpl = under + "/" + stem + "XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

// Watches _NET_CLIENT_LIST on the root window for a window of a given
// process; event driven, so no polling delay is added to the figure.
class ClientListWatch
{
public:
    explicit ClientListWatch(const std::string& display)
    {
        conn_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(conn_)) {
            std::fprintf(stderr, "cannot connect to %s\n", display.c_str());
            std::exit(1);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        clientList_ = Atom("_NET_CLIENT_LIST");
        wmPid_ = Atom("_NET_WM_PID");
        xcb_flush(conn_);
    }
    ~ClientListWatch() { xcb_disconnect(conn_); }

    // Waits until a listed window belongs to `pid`; the time it was seen.
    std::optional<Clock::time_point> WaitForWindowOf(pid_t pid, Clock::time_point deadline)
    {
        if (HasWindowOf(pid))
            return Clock::now();
        const int fd = xcb_get_file_descriptor(conn_);
        while (Clock::now() < deadline) {
            bool changed = false;
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
                if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                    reinterpret_cast<xcb_property_notify_event_t*>(ev)->atom == clientList_)
                    changed = true;
                std::free(ev);
            }
            if (changed) {
                const Clock::time_point seen = Clock::now();
                if (HasWindowOf(pid))
                    return seen;
            }
            if (xcb_connection_has_error(conn_))
                return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
        return std::nullopt;
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        auto cookie = xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(xcb_intern_atom_reply(conn_, cookie, nullptr),
                                                                        &std::free);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::vector<xcb_window_t> Property32(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
    {
        auto cookie = xcb_get_property(conn_, 0, w, prop, type, 0, 4096);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(xcb_get_property_reply(conn_, cookie, nullptr),
                                                                         &std::free);
        if (!r || r->format != 32)
            return {};
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return {v, v + xcb_get_property_value_length(r.get()) / 4};
    }

    bool HasWindowOf(pid_t pid)
    {
        for (xcb_window_t w : Property32(root_, clientList_, XCB_ATOM_WINDOW)) {
            const auto p = Property32(w, wmPid_, XCB_ATOM_CARDINAL);
            if (!p.empty() && pid_t(p.front()) == pid)
                return true;
        }
        return false;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t wmPid_ = XCB_ATOM_NONE;
};

std::optional<long long> ReadReport(const std::string& file)
{
    std::ifstream in(file);
    long long ns = 0;
    if (in >> ns)
        return ns;
    return std::nullopt;
}

struct Run {
    double mappedMs = -1;
    double paintedMs = -1; // -1: the program wrote no report
};

// One start: fork/exec, wait for the window (and the paint report), SIGTERM,
// wait for the end so the next start finds no running instance.
Run StartOnce(const XServer& x, ClientListWatch& watch, const std::string& program, const std::string& configDir,
              const std::string& work, bool expectReport)
{
    const std::string runtime = MakeTempDir(work, "run");
    const std::string report = runtime + "/shown";
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", x.Display().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("MIRLA_REPORT_SHOWN", report.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program.c_str(), program.c_str(), "--config-dir", configDir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    Run run;
    if (auto mapped = watch.WaitForWindowOf(pid, t0 + kStartLimit))
        run.mappedMs = Ms(*mapped - t0);
    if (run.mappedMs >= 0 && expectReport) {
        const Clock::time_point limit = Clock::now() + kPaintGrace;
        std::optional<long long> ns;
        while (!(ns = ReadReport(report)) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ns)
            run.paintedMs = double(*ns - std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count()) / 1e6;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        std::fprintf(stderr, "%s did not end on SIGTERM; killed\n", program.c_str());
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(runtime, ec);
    return run;
}

struct Stats {
    double median = -1, min = -1, max = -1;
};

Stats Summarise(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return d < 0; }), v.end());
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

struct Series {
    std::string program;
    bool reports = true; // cleared once the program shows it writes no report
    std::string seededDir{};
    std::vector<double> mapped[2]{}, painted[2]{};
};

} // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    std::vector<Series> series;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            series.push_back(Series{.program = fs::absolute(argv[i]).string()});
    }
    if (series.empty())
        series.push_back(Series{.program = (fs::read_symlink("/proc/self/exe").parent_path() / "mirla").string()});

    XServer x({.windowManager = true, .tray = true});
    if (!x.Ok()) {
        std::fprintf(stderr, "%s\n", x.Error().c_str());
        return 1;
    }
    ClientListWatch watch(x.Display());
    const std::string work = MakeTempDir(fs::temp_directory_path().string(), "mirla-bench-start.");

    // The "existing" folder of each program comes from one untimed first
    // start, as a user's would.
    for (Series& s : series) {
        s.seededDir = MakeTempDir(work, "existing");
        const Run r = StartOnce(x, watch, s.program, s.seededDir, work, true);
        if (r.mappedMs < 0) {
            std::fprintf(stderr, "%s showed no window\n", s.program.c_str());
            return 1;
        }
        s.reports = r.paintedMs >= 0;
    }

    const char* caseName[2] = {"existing folder", "first start"};
    for (int i = 0; i < runs; ++i) {
        for (int c = 0; c < 2; ++c) {
            for (Series& s : series) {
                const std::string dir = c == 0 ? s.seededDir : MakeTempDir(work, "first");
                const Run r = StartOnce(x, watch, s.program, dir, work, s.reports);
                s.mapped[c].push_back(r.mappedMs);
                s.painted[c].push_back(r.paintedMs);
                if (c == 1) {
                    std::error_code ec;
                    fs::remove_all(dir, ec);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    bool over = false;
    for (const Series& s : series) {
        std::printf("%s (%d runs each)\n", s.program.c_str(), runs);
        for (int c = 0; c < 2; ++c) {
            const double target = c == 0 ? kTargetExistingMs : kTargetFirstMs;
            const Stats m = Summarise(s.mapped[c]);
            const Stats p = Summarise(s.painted[c]);
            const double judged = s.reports ? p.median : m.median;
            const bool ok = judged >= 0 && judged <= target;
            over |= !ok;
            std::printf("  %-15s mapped  median %6.1f ms (min %6.1f, max %6.1f)\n", caseName[c], m.median, m.min, m.max);
            if (s.reports)
                std::printf("  %-15s painted median %6.1f ms (min %6.1f, max %6.1f)\n", "", p.median, p.min, p.max);
            std::printf("  %-15s target <= %g ms: %s\n", "", target, ok ? "ok" : "OVER TARGET");
        }
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return over ? 1 : 0;
}
