#include "FuzzScratch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace FuzzScratch {

const std::string& Dir()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string& dir = *new std::string([] {
        std::string pattern = (fs::temp_directory_path() / "mirla-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder");
        // Also on the exit that libFuzzer takes after -runs or -max_total_time.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Dir(), ec);
        });
        return pattern;
    }());
    return dir;
}

std::string Write(const std::string& name, std::string_view bytes)
{
    const fs::path path = fs::path(Dir()) / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path.string();
}

void Clear()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Dir(), ec))
        fs::remove_all(entry.path(), ec);
}

} // namespace FuzzScratch
