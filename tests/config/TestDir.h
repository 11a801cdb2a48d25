#pragma once

#include <string>
#include <string_view>

// A fresh private folder per test, removed (read-only bits included) at the
// end.
class TestDir {
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes `content` byte for byte and returns the file's path.
    std::string Write(std::string_view name, std::string_view content) const;
    std::string Read(std::string_view name) const;

private:
    std::string path_;
};
