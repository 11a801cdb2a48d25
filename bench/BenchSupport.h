#pragma once

// Small pieces every benchmark program needs: the median of its rounds, a
// figure of /proc/self/status, a process's CPU time, and the bulk of a
// large test message.

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace mirla::bench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A "Key:" line of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 when absent.
inline long ProcStatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == key) {
            long kb = 0;
            in >> kb;
            return kb;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

// The CPU time (user + system) a process has used so far, in seconds; a
// negative value when it cannot be read.
inline double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Appends 76-character base64 lines (the same pseudo-random ones every run)
// until `message` holds at least `size` bytes.
inline void AppendBase64Lines(std::string& message, std::size_t size)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned seed = 1;
    std::string line(76, 'A');
    while (message.size() < size) {
        for (char& c : line) {
            seed = seed * 1103515245u + 12345u;
            c = abc[(seed >> 16) & 63];
        }
        message += line + "\r\n";
    }
}

}  // namespace mirla::bench
