#include "mail/TempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <unistd.h>

std::string TempDir()
{
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    if (dir.back() != '/')
        dir.push_back('/');
    return dir;
}

// Created atomically with a unique name (mkstemps), never a guessable name
// that another user could plant first.
std::string TempMessageFileName()
{
    std::string name = TempDir() + "orn_msgXXXXXX.$$$";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), 4);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot create a temporary file in " + TempDir());
    close(fd);
    return std::string(buf.data());
}
