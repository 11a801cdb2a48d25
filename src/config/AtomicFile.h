#pragma once

#include <string>
#include <string_view>

// Replaces the file at `path` with `content` so that the file is at any
// moment either the old or the new content: a temporary file made with
// mkstemp in the same folder is written, flushed, fsync'ed and renamed over
// `path`. An existing file's permission bits are kept; a new file is made
// 0600 (settings hold account data). A symbolic link is kept: its target is
// replaced. On failure (read-only folder, full
// disk, size limit, `path` is a folder) the temporary file is removed, the
// old file is untouched, false is returned and *error says why.
bool WriteFileAtomically(const std::string& path, std::string_view content,
                         std::string* error = nullptr);
