#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DesktopOpener;

// Opens an address that carries a secret (a web-mail login with its
// password in the query) in the user's browser without the address ever
// being on a command line, where every local user can read it. The browser
// is handed a private file instead (mode 0600, in a folder of ours with mode
// 0700) holding a page that leads on to the address.
//
// A page is removed `grace` after it was last read (the desktop may look
// into it to learn its type before the browser reads it), at once when the
// desktop could not open it, and at the latest by RemovePages or the
// destructor (the program's end).
class LoginPageOpener : public QObject {
public:
    using Failed = std::function<void()>;

    explicit LoginPageOpener(QObject* parent = nullptr) : QObject(parent) {}
    // `failed` runs later, on the UI thread, when no page could be written
    // or the desktop could not open it.
    virtual void Open(const std::string& address, Failed failed) = 0;
    virtual void RemovePages() = 0;
    // The pages still on disk.
    virtual std::vector<std::string> Pages() const = 0;
};

// The page is opened through `opener` (which must outlive the result).
std::unique_ptr<LoginPageOpener> CreateLoginPageOpener(DesktopOpener& opener,
                                                       std::chrono::milliseconds grace = std::chrono::seconds(30),
                                                       QObject* parent = nullptr);
