#pragma once

#include <optional>
#include <string>
#include <vector>

// The XDG base folders of the user's desktop, read from the environment at
// each call. A variable that is unset, empty or not an absolute path counts
// as unset, as the base-directory rules say.
namespace XdgDirs {

std::string ConfigHome();               // $XDG_CONFIG_HOME, else ~/.config
std::string DataHome();                 // $XDG_DATA_HOME, else ~/.local/share
std::vector<std::string> DataDirs();    // $XDG_DATA_DIRS, else /usr/local/share, /usr/share

// The entry file of the application whose desktop file id is `id`
// ("org.example.Mail.desktop"): looked for in the applications folder of
// the data home, then of each data folder; a "-" of the id may stand for a
// subfolder ("kde-kmail.desktop" is also kde/kmail.desktop). Nothing when
// no folder has it or `id` is not an id.
std::optional<std::string> FindApplication(const std::string& id);

} // namespace XdgDirs
