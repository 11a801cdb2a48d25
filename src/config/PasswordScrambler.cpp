#include "config/PasswordScrambler.h"

namespace {

// Printable bytes: subtract, multiply, add (mod 256). The results are the
// even bytes 0x22..0xDE, so the odd escape byte can never be confused with
// one of them.
constexpr unsigned kSub = 0x20;
constexpr unsigned kMul = 2;
constexpr unsigned kAdd = 0x22;
constexpr char kEscape = '!';   // 0x21, odd
// Escaped control bytes 0x00..0x1F are stored as 0x40..0x5F; bytes from
// 0x7F up are stored as themselves. Both are above the blank.
constexpr unsigned kControlShift = 0x40;

bool Printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

}  // namespace

std::string ScramblePassword(std::string_view password)
{
    if (password.empty())
        return std::string(kNoPasswordMarker);
    std::string out;
    out.reserve(password.size());
    for (char ch : password) {
        auto c = static_cast<unsigned char>(ch);
        if (Printable(c)) {
            out += char(((c - kSub) * kMul + kAdd) & 0xFF);
        } else {
            out += kEscape;
            out += char(c < 0x20 ? c + kControlShift : c);
        }
    }
    return out;
}

std::string UnscramblePassword(std::string_view stored)
{
    if (stored.empty() || stored == kNoPasswordMarker)
        return {};
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        auto c = static_cast<unsigned char>(stored[i]);
        if (c == static_cast<unsigned char>(kEscape)) {
            if (i + 1 >= stored.size())
                return std::string(stored);
            auto n = static_cast<unsigned char>(stored[++i]);
            if (n >= kControlShift && n < kControlShift + 0x20)
                out += char(n - kControlShift);
            else if (n >= 0x7F)
                out += char(n);
            else
                return std::string(stored);
        } else if (c >= kAdd && c <= kAdd + 94 * kMul && (c - kAdd) % kMul == 0) {
            out += char((c - kAdd) / kMul + kSub);
        } else {
            return std::string(stored);
        }
    }
    return out;
}
