/*
 * Decodes quoted-printable text a chunk at a time. Feed runs each character through a small state
 * machine and appends the decoded bytes to the caller's string. A half-read "=" escape is carried
 * in state_ and first_, so an escape split across two Feed calls still decodes. Finish resets the
 * state, and DecodeQuotedPrintable wraps one whole text in a decoder.
 */
#include "mail/QuotedPrintableDecoder.h"

namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

} // namespace

void TQuotedPrintableDecoder::Feed(std::string_view text)
{
    for (char c : text) {
        switch (state_) {
        case sEqCR:
            state_ = sNormal;
            if (c == '\n')
                break;
            // A soft break with a bare CR: the character after it is text,
            // not part of the break.
            [[fallthrough]];
        case sNormal:
            if (c == '=')
                state_ = sEq;
            else if (c == '_' && underscoreIsBlank_)
                out_.push_back(' ');
            else
                out_.push_back(c);
            break;
        case sEq:
            // After "=", a CR or LF is a soft line break and produces no output of its own.
            if (c == '\r')
                state_ = sEqCR;
            else if (c == '\n')
                state_ = sNormal;   // soft line break with a bare LF
            else {
                // The first hex digit waits here until the second one arrives; "=41" gives 4*16+1
                // = 65, which is "A".
                first_ = c;
                state_ = sEqHex;
            }
            break;
        case sEqHex:
            if (IsHex(first_) && IsHex(c))
                out_.push_back(static_cast<char>(HexValue(first_) * 16 + HexValue(c)));
            else
                out_.push_back('@');
            state_ = sNormal;
            break;
        }
    }
}

void TQuotedPrintableDecoder::Finish()
{
    state_ = sNormal;
}

std::string DecodeQuotedPrintable(std::string_view text)
{
    std::string out;
    // Each input character yields at most one output character, so this one reservation covers the
    // whole result.
    out.reserve(text.size());
    TQuotedPrintableDecoder d(out, true);
    d.Feed(text);
    d.Finish();
    return out;
}
