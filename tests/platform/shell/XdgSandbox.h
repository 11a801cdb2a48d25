#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// A throwaway user's desktop: the XDG folders point into a temporary folder
// (no system folders), and xdg-mime takes the plain freedesktop.org rules
// whatever desktop runs the tests. The environment comes back afterwards.
class XdgSandbox {
public:
    XdgSandbox()
    {
        root = dir_.path().toStdString();
        Set("XDG_CONFIG_HOME", (root / "config").string());
        Set("XDG_DATA_HOME", (root / "data").string());
        Set("XDG_DATA_DIRS", (root / "system").string());
        Set("XDG_CURRENT_DESKTOP", "X-Generic");
    }
    ~XdgSandbox()
    {
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    XdgSandbox(const XdgSandbox&) = delete;
    XdgSandbox& operator=(const XdgSandbox&) = delete;

    std::filesystem::path root;

private:
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    QTemporaryDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};
