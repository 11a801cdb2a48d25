// The desktop program: one watcher per user. A second start hands its file
// argument to the running one and ends.
#include "app/gui/FirstPaintReport.h"
#include "config/CommandLine.h"
#include "config/ConfigDir.h"
#include "controls/QtTranslations.h"
#include "platform/SessionBusShortcut.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "watcher/TMIRLA.h"
#include "watcher/WindowPictures.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kUsage = "Usage: mirla [--config-dir DIR] [FILE]\n";

void PrintHelp()
{
    std::fputs(kUsage, stdout);
    std::fputs("Watch POP3 mailboxes from a small skinned window and the tray.\n"
               "\n"
               "  --config-dir DIR  keep the settings in DIR (default: $MIRLA_HOME, else\n"
               "                    $XDG_CONFIG_HOME/mirla, else ~/.config/mirla)\n"
               "  --help            print this help and exit\n"
               "  --version         print the version and exit\n"
               "\n"
               "Only one Mirla runs per user: a second start hands FILE to the running\n"
               "one, whose composer opens with FILE attached, and ends.\n"
               "See mirla(1) and mirla-cli(1).\n",
               stdout);
}

// GNU conventions: --help and --version win wherever they stand before
// "--"; any other dash word there is a mistake rather than a file name.
enum class Request { Run, Help, Version, BadOption };

Request Scan(int argc, char** argv, std::string_view& bad)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--")
            break;
        if (a == "--help" || a == "-h")
            return Request::Help;
        if (a == "--version")
            return Request::Version;
        if (a == "--config-dir") {
            ++i;
            continue;
        }
        if (a.size() > 1 && a[0] == '-' && a.substr(0, 13) != "--config-dir=") {
            bad = a;
            return Request::BadOption;
        }
    }
    return Request::Run;
}

} // namespace

int main(int argc, char** argv)
{
    std::string_view bad;
    switch (Scan(argc, argv, bad)) {
    case Request::Help:
        PrintHelp();
        return 0;
    case Request::Version:
        std::printf("mirla %s\n", MIRLA_VERSION);
        return 0;
    case Request::BadOption:
        std::fprintf(stderr, "mirla: unrecognized option '%.*s'\n%s", int(bad.size()), bad.data(), kUsage);
        return 2;
    case Request::Run:
        break;
    }
    CommonOptions options = ParseCommonOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "mirla: %s\n%s", options.error.c_str(), kUsage);
        return 2;
    }
    // The running instance may have another working folder: hand over an
    // absolute path.
    std::string argument;
    if (!options.arguments.empty() && !options.arguments.front().empty()) {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(options.arguments.front(), ec);
        argument = ec ? options.arguments.front() : p.lexically_normal().string();
    }

    auto instance = SingleInstance::Create("mirla");
    switch (instance->Start(argument)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Failed:
        std::fprintf(stderr, "mirla: %s\n", instance->LastError().c_str());
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }
    if (!instance->LastError().empty())
        std::fprintf(stderr, "mirla: running without single-instance check: %s\n", instance->LastError().c_str());

    // Skins are pixel art: a screen between two whole scale factors takes
    // the nearer one, so every picture pixel stays a whole block of pixels.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    // Until the tray icon has asked the session bus (in the window's
    // constructor).
    std::optional<SessionBusShortcut> busShortcut(std::in_place);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Mirla");
    QApplication::setApplicationDisplayName("Mirla");
    QApplication::setApplicationVersion(MIRLA_VERSION);
    // Before the first window (the wizard may come up at once). Without the
    // file the buttons stay English.
    InstallQtTranslations(app);
    // The installed desktop entry, so docks and notifications find our icon.
    QGuiApplication::setDesktopFileName("mirla");
    QApplication::setWindowIcon(WindowPictures::ProgramIcon());
    // The window hides to the tray and modal windows come and go: only the
    // watcher's own shutdown ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Caught from here on, so that a logout at any later moment of the
    // start ends the program cleanly; one that comes before the window
    // exists is kept for it.
    TerminationSignal* term = TerminationSignal::Install(&app);
    bool endedEarly = false;
    if (term)
        QObject::connect(term, &TerminationSignal::requested, &app, [&endedEarly] { endedEarly = true; });
    if (!instance->Listen())
        std::fprintf(stderr, "mirla: %s\n", instance->LastError().c_str());

    std::string error;
    const std::string configDir = PrepareConfigDir(options.configDir, &error);
    if (!error.empty())
        std::fprintf(stderr, "mirla: %s\n", error.c_str());

    TMIRLA window(configDir);
    busShortcut.reset();
    QObject::connect(instance.get(), &SingleInstance::ArgumentReceived, &window, &TMIRLA::HandOver);
    if (endedEarly)
        return 0;
    if (term)
        QObject::connect(term, &TerminationSignal::requested, &window, &TMIRLA::EndSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.EndSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &TMIRLA::Shutdown);
    FirstPaintReport::Install(&window);
    window.show();
    // The session ended in the first start's wizard, before the event loop
    // ran: a loop started now would never be told to end.
    if (window.EndRequested()) {
        window.Shutdown();
        return 0;
    }
    return app.exec();
}
