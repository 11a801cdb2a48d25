// The desktop program: one watcher per user. A second start hands its file
// argument to the running one and ends.
#include "app/gui/FirstPaintReport.h"
#include "config/CommandLine.h"
#include "config/ConfigDir.h"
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

int main(int argc, char** argv)
{
    CommonOptions options = ParseCommonOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "mirla: %s\nusage: mirla [--config-dir DIR] [FILE]\n", options.error.c_str());
        return 64;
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
    QApplication::setWindowIcon(WindowPictures::ProgramIcon());
    // The window hides to the tray and modal windows come and go: only the
    // watcher's own shutdown ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!instance->Listen())
        std::fprintf(stderr, "mirla: %s\n", instance->LastError().c_str());

    std::string error;
    const std::string configDir = PrepareConfigDir(options.configDir, &error);
    if (!error.empty())
        std::fprintf(stderr, "mirla: %s\n", error.c_str());

    TMIRLA window(configDir);
    busShortcut.reset();
    QObject::connect(instance.get(), &SingleInstance::ArgumentReceived, &window, &TMIRLA::HandOver);
    if (TerminationSignal* term = TerminationSignal::Install(&app))
        QObject::connect(term, &TerminationSignal::requested, &window, &TMIRLA::EndSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.EndSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &TMIRLA::Shutdown);
    FirstPaintReport::Install(&window);
    window.show();
    return app.exec();
}
