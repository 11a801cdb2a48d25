#pragma once

// Small pieces every benchmark program needs: the median of its rounds, a
// figure of /proc/self/status, and the bulk of a large test message.

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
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
