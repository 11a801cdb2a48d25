#include "mail/Base64DecodingStream.h"

#include "mail/Base64Alphabet.h"

#include <cstring>

namespace {

struct DecodeTable {
    unsigned char v[256];
    // For the fast path: each alphabet character's six bits already shifted
    // to their place in the 24 bits of a group at position 0 to 3, so a group
    // is four loads and three ORs. Every other byte (pad, line break, blank,
    // junk) carries kNotAlphabet and sends its group down the careful path.
    static constexpr std::uint32_t kNotAlphabet = 1u << 31;
    std::uint32_t placed[4][256];
    DecodeTable()
    {
        std::memset(v, 99, sizeof v);
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<unsigned char>(i);
        v[static_cast<unsigned char>('=')] = 64;
        for (int pos = 0; pos < 4; ++pos)
            for (int c = 0; c < 256; ++c)
                placed[pos][c] = v[c] < 64 ? std::uint32_t(v[c]) << (18 - 6 * pos) : kNotAlphabet;
    }
};
const DecodeTable kDecode;

// Decodes groups of four alphabet characters from p[i] on into buf[used],
// until a group holds anything else, the input ends or buf has 1024 bytes;
// returns the index of the first character not decoded.
std::size_t DecodeWholeGroups(const unsigned char* p, std::size_t i, std::size_t count, char* buf, std::size_t& used,
                              std::size_t& produced)
{
    char* out = buf + used;
    char* const full = buf + 1024;
    while (i + 4 <= count && out < full) {
        std::uint32_t g = kDecode.placed[0][p[i]] | kDecode.placed[1][p[i + 1]] | kDecode.placed[2][p[i + 2]]
                          | kDecode.placed[3][p[i + 3]];
        if (g & DecodeTable::kNotAlphabet)
            break;
        out[0] = static_cast<char>(g >> 16);
        out[1] = static_cast<char>(g >> 8);
        out[2] = static_cast<char>(g);
        out += 3;
        i += 4;
    }
    produced += static_cast<std::size_t>(out - (buf + used));
    used = static_cast<std::size_t>(out - buf);
    return i;
}

} // namespace

TBase64DecodingStream::TBase64DecodingStream(std::string& target)
    : owned_(MakeStringTarget(target)), target_(owned_.get()) {}
TBase64DecodingStream::TBase64DecodingStream(std::ostream& target)
    : owned_(MakeOStreamTarget(target)), target_(owned_.get()) {}
TBase64DecodingStream::TBase64DecodingStream(TStreamTarget& target) : target_(&target) {}

std::size_t TBase64DecodingStream::Write(const void* text, std::size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(text);
    std::size_t produced = 0;
    char buf[1024 + 4];
    std::size_t used = 0;
    bool failed = false;
    std::size_t i = 0;
    while (i < count) {
        // Whole groups of plain alphabet characters, the bulk of any input,
        // decode without the per-character steps below; the result is the same.
        if (fill_ == 0) {
            i = DecodeWholeGroups(p, i, count, buf, used, produced);
            if (used >= 1024) {
                if (!failed && !target_->WriteBytes(buf, used))
                    failed = true;
                used = 0;
                continue;
            }
            if (i >= count)
                break;
        }
        unsigned char c = p[i++];
        if (c == '\r' || c == '\n')
            continue;
        group_[fill_++] = c;
        if (fill_ < 4)
            continue;
        fill_ = 0;
        unsigned c1 = kDecode.v[group_[0]], c2 = kDecode.v[group_[1]];
        unsigned c3 = kDecode.v[group_[2]], c4 = kDecode.v[group_[3]];
        int n;
        if (c1 == 64)
            n = 0;
        else if (c3 == 64) {
            n = 1;
            c3 = c4 = 0;
        } else if (c4 == 64) {
            n = 2;
            c4 = 0;
        } else
            n = 3;
        const char b[3] = {static_cast<char>(((c1 << 2) + (c2 >> 4)) & 0xFF),
                           static_cast<char>((((c2 & 15) << 4) + (c3 >> 2)) & 0xFF),
                           static_cast<char>((((c3 & 3) << 6) + c4) & 0xFF)};
        for (int k = 0; k < n; ++k)
            buf[used++] = b[k];
        produced += static_cast<std::size_t>(n);
        if (used >= 1024) {
            if (!failed && !target_->WriteBytes(buf, used))
                failed = true;
            used = 0;
        }
    }
    if (used && !failed && !target_->WriteBytes(buf, used))
        failed = true;
    return failed ? 0 : produced;
}

std::size_t TBase64DecodingStream::Read(void*, std::size_t)
{
    InvalidStreamOperation();
}

std::int64_t TBase64DecodingStream::Seek(std::int64_t, TSeekOrigin)
{
    InvalidStreamOperation();
}

std::string DecodeBase64Text(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    TBase64DecodingStream dec(out);
    dec.Write(text);
    return out;
}
