#pragma once

#include <string>
#include <string_view>

// Who may read a file once it is written.
enum class FileAccess {
    KeepExisting,  // an existing file's permission bits; 0600 for a new one
    OwnerOnly,     // 0600 always: the file holds passwords
};

// Replaces the file at `path` with `content` so that the file is at any
// moment either the old or the new content: a temporary file made with
// mkstemp in the same folder is written, flushed, fsync'ed and renamed over
// `path`. A symbolic link is kept when it ends at a regular file: that file
// is replaced, in its own folder. Anything else in the way (a folder, a
// device, a pipe, a socket, a link to one of them or to nothing) is refused
// and left as it is. On failure (also a read-only folder, a full disk, a
// size limit) the temporary file is removed, the old file is untouched,
// false is returned and *error says why.
bool WriteFileAtomically(const std::string& path, std::string_view content, std::string* error = nullptr,
                         FileAccess access = FileAccess::KeepExisting);
