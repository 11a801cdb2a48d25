#pragma once

#include <string>
#include <string_view>

// A private folder for the targets whose input goes through files
// (settings, skins, saved attachments): made once per process under the
// system's temporary folder, emptied between inputs, removed at exit.
namespace FuzzScratch {

// The folder, without trailing "/".
const std::string& Dir();
// Writes `bytes` to Dir()/name (sub-folders are made as needed).
std::string Write(const std::string& name, std::string_view bytes);
// Removes everything inside Dir().
void Clear();

} // namespace FuzzScratch
