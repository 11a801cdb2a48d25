#pragma once

#include <string>
#include <string_view>

// Streaming quoted-printable decoder. Bodies use it with underscoreIsBlank
// false: in a body "_" is an ordinary character.
class TQuotedPrintableDecoder {
public:
    explicit TQuotedPrintableDecoder(std::string& out, bool underscoreIsBlank = true)
        : out_(out), underscoreIsBlank_(underscoreIsBlank) {}
    void Feed(std::string_view text);
    void Finish();   // an "=" cut short at the end is dropped
private:
    enum State { sNormal, sEq, sEqCR, sEqHex };
    std::string& out_;
    bool underscoreIsBlank_;
    State state_ = sNormal;
    char first_ = 0;
};

// Quoted-printable ("_" is a blank, as in "Q" encoded words).
std::string DecodeQuotedPrintable(std::string_view text);
