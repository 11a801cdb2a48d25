#include "AsciiText.h"

std::string_view TrimmedView(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlankOrControl(s[b]))
        ++b;
    while (e > b && IsBlankOrControl(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string TrimBlankAndControls(std::string_view s)
{
    return std::string(TrimmedView(s));
}

std::string AsciiLower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = AsciiLowerChar(c);
    return r;
}

std::string AsciiUpper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = AsciiUpperChar(c);
    return r;
}

bool AsciiEqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i]))
            return false;
    return true;
}
