#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Hands an address (a web page, "mailto:") or a program to the desktop.
// Launching never blocks the window; `failed` runs later, on the UI thread,
// when the desktop could not do it (no program registered for the address,
// the program missing), so the caller can say so instead of doing nothing.
class DesktopOpener : public QObject {
public:
    using Failed = std::function<void()>;

    explicit DesktopOpener(QObject* parent = nullptr) : QObject(parent) {}
    virtual void OpenUrl(const std::string& url, Failed failed) = 0;
    // Starts `program` with `arguments` as they are (no shell).
    virtual void StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                              Failed failed) = 0;

    // `program` is the mail program that could not start, empty when the
    // user has none.
    using MailFailed = std::function<void(const std::string& program)>;
    // Starts the user's mail program (the desktop's program for "mailto:"
    // addresses) with no address, in its mail view.
    virtual void StartMailProgram(MailFailed failed) = 0;
};

// xdg-open for addresses; the program itself for programs; the mail program
// is the one xdg-mime names for mailto: addresses, started from its desktop
// entry.
std::unique_ptr<DesktopOpener> CreateDesktopOpener(QObject* parent = nullptr);
