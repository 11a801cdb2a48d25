/*
 * Implements the MIME codecs and helpers that messages are built and read with: streaming Base64
 * encoding and decoding into a string, an ostream or any TStreamTarget, quoted-printable and
 * uuencode decoding, decoding of encoded header words, mail dates and zone text, random message
 * ids and boundaries, unique temporary files, and line splitting that treats CRLF, lone CR and
 * lone LF alike as breaks. The Base64 streams keep a partial group between Write calls, so data
 * may arrive in pieces of any size, and the encoder's last bytes go out only in Finish or its
 * destructor. The header-word, text and line helpers are thin wrappers over these stream and
 * splitter classes.
 */
#include "mail/OrnMIME.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <random>
#include <system_error>

#include <unistd.h>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two lookup tables built once at startup: v maps each alphabet byte to its value 0 to 63, '=' to
// 64 and every other byte to 99, for the per-character path; placed feeds the four-loads fast
// path.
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
            v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        v[static_cast<unsigned char>('=')] = 64;
        // For 'T' at position 0, v is 19, so placed[0]['T'] is 19 << 18; the largest entry, 63 <<
        // 18, stays below bit 24, so bit 31 can only come from kNotAlphabet.
        for (int pos = 0; pos < 4; ++pos)
            for (int c = 0; c < 256; ++c)
                placed[pos][c] = v[c] < 64 ? std::uint32_t(v[c]) << (18 - 6 * pos) : kNotAlphabet;
    }
};
const DecodeTable kDecode;

class StringTarget : public TStreamTarget {
public:
    explicit StringTarget(std::string& s) : s_(s) {}
    // Appending to a std::string does not fail, so every write reports success.
    bool WriteBytes(const char* data, std::size_t count) override
    {
        s_.append(data, count);
        return true;
    }
private:
    std::string& s_;
};

class OStreamTarget : public TStreamTarget {
public:
    explicit OStreamTarget(std::ostream& os) : os_(os) {}
    bool WriteBytes(const char* data, std::size_t count) override
    {
        // A stream that has already failed takes nothing more, and the encoder or decoder reports
        // the loss.
        if (!os_)
            return false;
        os_.write(data, static_cast<std::streamsize>(count));
        return static_cast<bool>(os_);
    }
private:
    std::ostream& os_;
};

[[noreturn]] void InvalidStreamOperation()
{
    throw EStreamError("Invalid stream operation");
}

// One generator per thread, seeded once from the system's entropy source:
// reseeding from the clock at each call would hand out the same ids and
// boundaries to calls made within one clock tick.
std::mt19937& Random()
{
    thread_local std::mt19937 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(),
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937(seq);
    }());
    return gen;
}

// Draws `count` letters from 'a' up to `last` inclusive: 't' gives twenty letters to choose from,
// 'y' gives twenty-five.
std::string RandomLetters(int count, char last)
{
    std::uniform_int_distribution<int> d(0, last - 'a');
    std::string s;
    for (int i = 0; i < count; ++i)
        s.push_back(static_cast<char>('a' + d(Random())));
    return s;
}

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

// ---------------------------------------------------------------- encoder

TBase64EncodingStream::TBase64EncodingStream(std::string& target)
    : owned_(std::make_unique<StringTarget>(target)), target_(owned_.get()) {}
TBase64EncodingStream::TBase64EncodingStream(std::ostream& target)
    : owned_(std::make_unique<OStreamTarget>(target)), target_(owned_.get()) {}
TBase64EncodingStream::TBase64EncodingStream(TStreamTarget& target) : target_(&target) {}

TBase64EncodingStream::~TBase64EncodingStream()
{
    try {
        Finish();
    } catch (...) {
        // A destructor cannot report; the target has what it could take.
    }
}

// Up to two input bytes are carried in pending_ between calls; each whole three-byte group becomes
// four characters, and a CRLF follows each 76 characters (19 groups, 57 input bytes). Output is
// gathered in buf and flushed once it reaches 1024; one group plus a line break adds at most six
// bytes, so the eight spare bytes hold it. On a target failure outputCount_ drops to 0 and the
// call still reports the whole count taken.
std::size_t TBase64EncodingStream::Write(const void* bytes, std::size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    inputCount_ += static_cast<std::int64_t>(count);
    char buf[1024 + 8];
    std::size_t used = 0;
    auto flush = [&]() {
        if (used && !target_->WriteBytes(buf, used)) {
            used = 0;
            return false;
        }
        used = 0;
        return true;
    };
    std::size_t i = 0;
    // Pending bytes are used first: with two pending and one new byte, k runs 0..1 from pending_
    // and 2 from p, and one group is written.
    while (pendingCount_ + (count - i) >= 3) {
        unsigned char g[3];
        int k = 0;
        for (; k < pendingCount_; ++k)
            g[k] = pending_[k];
        pendingCount_ = 0;
        for (; k < 3; ++k)
            g[k] = p[i++];
        buf[used++] = kAlphabet[g[0] >> 2];
        buf[used++] = kAlphabet[((g[0] & 3) << 4) | (g[1] >> 4)];
        buf[used++] = kAlphabet[((g[1] & 15) << 2) | (g[2] >> 6)];
        buf[used++] = kAlphabet[g[2] & 63];
        outputCount_ += 4;
        if (outputCount_ % 76 == 0) {
            buf[used++] = '\r';
            buf[used++] = '\n';
        }
        if (used >= 1024 && !flush()) {
            outputCount_ = 0;
            return count;
        }
    }
    // The at most two bytes left wait for the next Write or for Finish.
    while (i < count)
        pending_[pendingCount_++] = p[i++];
    if (!flush())
        outputCount_ = 0;
    return count;
}

// Pads the one or two pending bytes into a last group; finished_ keeps a second call (the
// destructor after an explicit Finish) from writing it twice. With nothing pending no padding is
// written.
void TBase64EncodingStream::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    char out[4];
    // One byte left: its six high bits, then its two low bits shifted up, then "==".
    if (pendingCount_ == 1) {
        out[0] = kAlphabet[pending_[0] >> 2];
        out[1] = kAlphabet[(pending_[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
    } else if (pendingCount_ == 2) {
        out[0] = kAlphabet[pending_[0] >> 2];
        out[1] = kAlphabet[((pending_[0] & 3) << 4) | (pending_[1] >> 4)];
        out[2] = kAlphabet[(pending_[1] & 15) << 2];
        out[3] = '=';
    } else {
        return;
    }
    pendingCount_ = 0;
    if (target_->WriteBytes(out, 4))
        outputCount_ += 4;
    else
        outputCount_ = 0;
}

std::size_t TBase64EncodingStream::Read(void*, std::size_t)
{
    InvalidStreamOperation();
}

// Only asks for the current position are answered: offset 0 from the current position or the end,
// or the beginning at exactly outputCount_; anything else throws.
std::int64_t TBase64EncodingStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if ((offset == 0 && (origin == TSeekOrigin::soCurrent || origin == TSeekOrigin::soEnd))
        || (origin == TSeekOrigin::soBeginning && offset == outputCount_))
        return outputCount_;
    InvalidStreamOperation();
}

// ---------------------------------------------------------------- decoder

namespace {

// Decodes groups of four alphabet characters from p[i] on into buf[used],
// until a group holds anything else, the input ends or buf has 1024 bytes;
// returns the index of the first character not decoded.
std::size_t DecodeWholeGroups(const unsigned char* p, std::size_t i, std::size_t count, char* buf, std::size_t& used,
                              std::size_t& produced)
{
    // The loop stops before `out` reaches 1024, and each group adds three bytes, so at most 1026
    // bytes are used; the caller's buffer has four spare.
    char* out = buf + used;
    char* const full = buf + 1024;
    while (i + 4 <= count && out < full) {
        // "TWFu" gives 19<<18 | 22<<12 | 5<<6 | 46, which is 0x4D616E, the bytes "Man".
        std::uint32_t g = kDecode.placed[0][p[i]] | kDecode.placed[1][p[i + 1]] | kDecode.placed[2][p[i + 2]]
                          | kDecode.placed[3][p[i + 3]];
        // A pad, a line break or any junk byte in the group stops the fast path with i still at
        // the group's first character, so the careful path reads it again.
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
    : owned_(std::make_unique<StringTarget>(target)), target_(owned_.get()) {}
TBase64DecodingStream::TBase64DecodingStream(std::ostream& target)
    : owned_(std::make_unique<OStreamTarget>(target)), target_(owned_.get()) {}
TBase64DecodingStream::TBase64DecodingStream(TStreamTarget& target) : target_(&target) {}

// Returns the bytes decoded, or 0 when the target refused a write; after a refusal decoding goes
// on but nothing more is written. A partial group stays in group_ between calls, and line breaks
// are skipped wherever they fall.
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
        // CR and LF never count toward a group, so a group may span a line break.
        if (c == '\r' || c == '\n')
            continue;
        group_[fill_++] = c;
        if (fill_ < 4)
            continue;
        fill_ = 0;
        unsigned c1 = kDecode.v[group_[0]], c2 = kDecode.v[group_[1]];
        unsigned c3 = kDecode.v[group_[2]], c4 = kDecode.v[group_[3]];
        int n;
        // A leading pad yields nothing; "TQ==" has c3 as pad and yields one byte, (19 << 2) + (16
        // >> 4), that is 77, 'M'; a pad in c4 alone yields two bytes.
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

// The reserve fits 57 input bytes per 78 output characters (76 plus CRLF), with room for the last
// short line; the inner scope ends the encoder, whose destructor writes the padding before `out`
// is returned.
std::string EncodeBase64Text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() / 57 * 78 + 80);
    {
        TBase64EncodingStream enc(out);
        enc.Write(bytes.data(), bytes.size());
    }
    return out;
}

// The same encoding on one unbroken run, with every CR and LF of the wrapped text dropped.
std::string EncodeBase64Run(std::string_view bytes)
{
    std::string text = EncodeBase64Text(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

std::string DecodeBase64Text(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    TBase64DecodingStream dec(out);
    dec.Write(text);
    return out;
}

// ------------------------------------------------------- quoted-printable

void TQuotedPrintableDecoder::Feed(std::string_view text)
{
    for (char c : text) {
        switch (state_) {
        case sNormal:
            if (c == '=')
                state_ = sEq;
            else if (c == '_' && underscoreIsBlank_)
                out_.push_back(' ');
            else
                out_.push_back(c);
            break;
        case sEq:
            // "=" then CRLF, or "=" then a bare LF, is a soft line break and produces nothing.
            if (c == '\r')
                state_ = sEqCR;
            else if (c == '\n')
                state_ = sNormal;   // soft line break with a bare LF
            else {
                first_ = c;
                state_ = sEqHex;
            }
            break;
        case sEqCR:
            state_ = sNormal;
            if (c != '\n') {
                // A soft break with a bare CR: the character after it is text,
                // not part of the break.
                if (c == '=')
                    state_ = sEq;
                else if (c == '_' && underscoreIsBlank_)
                    out_.push_back(' ');
                else
                    out_.push_back(c);
            }
            break;
        case sEqHex:
            // Two hex digits give one byte, "=3D" being '='; any other pair is written as a single
            // '@' and both characters are dropped.
            if (IsHex(first_) && IsHex(c))
                out_.push_back(static_cast<char>(HexValue(first_) * 16 + HexValue(c)));
            else
                out_.push_back('@');
            state_ = sNormal;
            break;
        }
    }
}

// A trailing "=" or "=x" that never completed is dropped without output.
void TQuotedPrintableDecoder::Finish()
{
    state_ = sNormal;
}

std::string DecodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The decoder is made with its underscore flag on, so "_" becomes a blank, as encoded header
    // words need.
    TQuotedPrintableDecoder d(out, true);
    d.Feed(text);
    d.Finish();
    return out;
}

// --------------------------------------------------------------- uuencode

int UUValue(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '`' || u == ' ')
        return 0;
    if (u >= 33 && u <= 95)
        return u - 32;
    throw EDecodeError("Oops...");
}

// The first character gives the byte count; a count of 45 must be backed by a full 60 characters
// or the line throws.
std::string DecodeUULine(std::string_view line)
{
    if (line.empty())
        return {};
    int n = UUValue(line[0]);
    std::string_view data = line.substr(1);
    if (n == 45) {
        if (data.size() < 60)
            throw EDecodeError("Oops...");
    }
    // A line carries at most 45 bytes in 60 characters: a longer line or a
    // larger count is cut there instead of overrunning the line.
    if (data.size() > 60)
        data = data.substr(0, 60);
    // Counts above 45 (up to 63 are possible) are capped at 45.
    std::size_t want = static_cast<std::size_t>(n > 45 ? 45 : n);
    std::string out;
    out.reserve(want);
    unsigned acc = 0;
    int bits = 0;
    for (char c : data) {
        // Each character adds six bits; as soon as eight are held a byte is taken from the top,
        // and bits shifted out of the unsigned accumulator are ones already taken, so the low bits
        // stay right.
        acc = (acc << 6) | static_cast<unsigned>(UUValue(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bytes beyond the count, such as those of a padded last group, are dropped.
            if (out.size() < want)
                out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// ---------------------------------------------------------- header words

// Decoded bytes may form a new encoded word with what surrounds them, and the
// words are replaced as if the search restarted at the beginning each time.
// The text still to be read is kept reversed (its next byte at the back), so
// a decoded word is pushed back in front of the rest in constant time per
// byte instead of rebuilding the whole text at each word.
std::string DecodeHeaderWords(std::string_view text)
{
    // Text with no "=?" is returned unchanged without building the reversed copy.
    if (text.find("=?") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::string in(text.rbegin(), text.rend());
    // Forward offset f into the unread text <-> index in `in`.
    auto idx = [&](std::size_t f) { return in.size() - 1 - f; };
    // Finds `c` at or after forward offset f: a backward search in the reversed string from idx(f)
    // is a forward search in the text.
    auto findFwd = [&](char c, std::size_t f) -> std::size_t {
        if (f >= in.size())
            return std::string::npos;
        std::size_t k = in.rfind(c, idx(f));
        return k == std::string::npos ? k : idx(k);
    };
    auto stop = [&]() {
        out.append(in.rbegin(), in.rend());
        return out;
    };
    while (!in.empty()) {
        if (in.back() == '?' && !out.empty() && out.back() == '=') {
            // "=?" with the "=" as the last byte of `out` and the "?" at f 0.
            std::size_t cs = findFwd('?', 1);
            // With no end to the charset or the word, the rest of the text is kept as it stands.
            if (cs == std::string::npos)
                return stop();
            char letter = cs + 1 < in.size() ? in[idx(cs + 1)] : '\0';
            std::size_t from = cs + 3;
            std::size_t end = std::string::npos;
            for (std::size_t q = findFwd('?', from); q != std::string::npos; q = findFwd('?', q + 1)) {
                if (q + 1 < in.size() && in[idx(q + 1)] == '=') {
                    end = q;
                    break;
                }
            }
            if (end == std::string::npos)
                return stop();
            std::string encoded;
            for (std::size_t f = from; f < end; ++f)
                encoded.push_back(in[idx(f)]);
            std::string decoded;
            // Only the Q or B letter is looked at; the charset is not used and the decoded bytes
            // are kept as they are, while any other letter leaves `decoded` empty, so the word is
            // removed.
            if (letter == 'Q' || letter == 'q')
                decoded = DecodeQuotedPrintable(encoded);
            else if (letter == 'B' || letter == 'b')
                decoded = DecodeBase64Text(encoded);
            // The "=" is taken back from `out`, end + 2 forward characters (the word through its
            // "?=") leave `in`, and the decoded bytes are put in front of the rest, so they are
            // read next and may open a new word. Decoded text is never longer than its encoded
            // form, so the unread text shrinks at each word and the loop ends.
            out.pop_back();
            in.resize(in.size() - (end + 2));
            in.append(decoded.rbegin(), decoded.rend());
            continue;
        }
        out.push_back(in.back());
        in.pop_back();
    }
    return out;
}

// ------------------------------------------------------------------ dates

std::string PadNumber(long long n, int width)
{
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

// Offset in minutes east of UTC: 0 gives "GMT", 330 gives "+0530" and -300 gives "-0500".
std::string ZoneTextForOffset(int minutes)
{
    if (minutes == 0)
        return "GMT";
    std::string s = minutes > 0 ? "+" : "-";
    int a = minutes < 0 ? -minutes : minutes;
    return s + PadNumber(a / 60, 2) + PadNumber(a % 60, 2);
}

namespace {

std::tm LocalTm(std::time_t t)
{
    std::tm tm{};
    // tzset makes a change of TZ during the run count before localtime_r converts.
    tzset();
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

std::string ZoneText()
{
    std::tm tm = LocalTm(std::time(nullptr));
    // tm_gmtoff is the local offset in seconds, turned into minutes for the zone text.
    return ZoneTextForOffset(static_cast<int>(tm.tm_gmtoff / 60));
}

// The zone is the one in force at `moment`, so a date from the other side of
// a daylight-saving change carries its own offset.
std::string FormatMailDate(std::chrono::system_clock::time_point moment)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = LocalTm(std::chrono::system_clock::to_time_t(moment));
    std::string s = days[tm.tm_wday];
    // Written as day name, comma, day of month without padding, month name, four-digit year,
    // hh:mm:ss and the zone text.
    s += ", " + std::to_string(tm.tm_mday) + " " + months[tm.tm_mon] + " "
         + PadNumber(tm.tm_year + 1900, 4) + " " + PadNumber(tm.tm_hour, 2) + ":"
         + PadNumber(tm.tm_min, 2) + ":" + PadNumber(tm.tm_sec, 2) + " "
         + ZoneTextForOffset(static_cast<int>(tm.tm_gmtoff / 60));
    return s;
}

// ------------------------------------------------------------- generators

std::string MakeMessageId(std::string_view domain)
{
    // Built as "<ORN.", the local year, month and day with dots, a dot, sixteen random letters,
    // "@", the domain and ">".
    std::tm tm = LocalTm(std::time(nullptr));
    std::string s = "<ORN." + PadNumber(tm.tm_year + 1900, 4) + "." + PadNumber(tm.tm_mon + 1, 2)
                    + "." + PadNumber(tm.tm_mday, 2) + ".";
    s += RandomLetters(16, 't');
    s += "@";
    s += domain;
    s += ">";
    return s;
}

std::string MakeBoundary()
{
    return "--_ORN_bound_" + RandomLetters(12, 'y');
}

std::string TempDir()
{
    // An unset or empty TMPDIR falls back to /tmp, so `dir` is never empty and back() is valid; a
    // slash is added when missing.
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
    // The suffix length 4 keeps ".$$$" in place while the six X characters are replaced; the file
    // is closed but stays on disk, and only its name is returned.
    int fd = mkstemps(buf.data(), 4);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot create a temporary file in " + TempDir());
    close(fd);
    return std::string(buf.data());
}

// ---------------------------------------------------------- line splitting

void TLineSplitter::Feed(std::string_view text)
{
    // A CR that ended the last piece is remembered in afterCR_, so an LF at the start of this
    // piece joins it into one CRLF instead of ending an empty line; an empty piece keeps the flag
    // for the next one.
    std::size_t i = 0;
    if (afterCR_ && !text.empty()) {
        afterCR_ = false;
        if (text[0] == '\n')
            i = 1;
    }
    while (i < text.size()) {
        std::size_t j = FindLineBreak(text, i);
        if (j == std::string_view::npos) {
            current_.append(text.substr(i));
            return;
        }
        current_.append(text.substr(i, j - i));
        // current_ is cleared after the move so that it is in a known empty state for the next
        // line.
        lines_.push_back(std::move(current_));
        current_.clear();
        if (text[j] == '\r') {
            if (j + 1 < text.size()) {
                i = text[j + 1] == '\n' ? j + 2 : j + 1;
            } else {
                afterCR_ = true;
                i = j + 1;
            }
        } else {
            i = j + 1;
        }
    }
}

// The last line is kept only if it has text: "a\n" gives one line and "a\n\n" gives "a" and an
// empty line.
void TLineSplitter::Finish()
{
    if (!current_.empty())
        lines_.push_back(std::move(current_));
    current_.clear();
    afterCR_ = false;
}

// Returns the first CR or LF at or after `from`: the LF is found first, and the CR is searched for
// only before it, so neither search runs past the first break. In "ab\r\ncd" the LF is at 3 and
// the CR at 2, so 2 is returned.
std::size_t FindLineBreak(std::string_view text, std::size_t from)
{
    if (from >= text.size())
        return std::string_view::npos;
    const char* p = text.data() + from;
    std::size_t n = text.size() - from;
    const void* lf = std::memchr(p, '\n', n);
    std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = std::memchr(p, '\r', limit);
    if (cr)
        return from + static_cast<std::size_t>(static_cast<const char*>(cr) - p);
    return lf ? from + limit : std::string_view::npos;
}

void SplitLinesInto(std::string_view text, std::vector<std::string>& lines)
{
    TLineSplitter s(lines);
    s.Feed(text);
    s.Finish();
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    SplitLinesInto(text, lines);
    return lines;
}

// The views point into `text`, which must outlive them; CRLF, lone CR and lone LF each end a line,
// and a trailing break adds no empty line.
std::vector<std::string_view> SplitLineViews(std::string_view text)
{
    // Mail lines run up to 78 characters. Room for lines of 32 on average
    // keeps a large message from regrowing and copying the list; reserved
    // room that is never filled is never touched, so it costs no memory.
    std::vector<std::string_view> lines;
    lines.reserve(text.size() / 32 + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = FindLineBreak(text, i);
        if (j == std::string_view::npos) {
            lines.push_back(text.substr(i));
            break;
        }
        lines.push_back(text.substr(i, j - i));
        i = j + 1;
        if (text[j] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    return lines;
}

// The views point into the strings of `lines` and are only valid while those strings are neither
// changed nor destroyed.
std::vector<std::string_view> LineViews(const std::vector<std::string>& lines)
{
    return std::vector<std::string_view>(lines.begin(), lines.end());
}
