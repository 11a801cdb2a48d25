#pragma once

#include "TestServers.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace mirla::test {

// A session bus of its own, with a Secret Service on it, for keyring tests.
// While it lives, this process's bus address, HOME and XDG folders point
// into a private folder (programs it starts inherit them), so the user's
// own keyring and bus are never touched; the destructor stops both and puts
// the environment back.
class KeyringSession {
public:
    enum class Service {
        Keyring,  // gnome-keyring-daemon with an unlocked login keyring
        None,     // a bus with no Secret Service on it
        Silent,   // a service that owns the name and never answers
    };

    // Empty when the programs are installed; otherwise why not (tests skip).
    static std::string Unavailable();

    explicit KeyringSession(Service service = Service::Keyring);
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    const std::string& Address() const { return address_; }
    const std::string& Folder() const { return dir_.Path(); }

    // secret-tool's report of every item of the schema "org.mirla.Password"
    // (attributes, label and secret), as the user would see it.
    std::string Search() const;
    // An item stored with secret-tool, attributes as name/value pairs.
    void StoreWithTool(const std::vector<std::pair<std::string, std::string>>& attributes,
                       const std::string& secret) const;

private:
    void SetEnv(const char* name, const std::string& value);

    TempDir dir_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t service_ = -1;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace mirla::test
