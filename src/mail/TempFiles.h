#pragma once

#include <string>

// The system temporary directory (ending with "/"), and a newly created
// private spool file there (mode 0600, unique name starting "orn_msg"); the
// caller deletes it after use.
std::string TempDir();
std::string TempMessageFileName();
