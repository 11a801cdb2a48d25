/*
 * Tests the codecs and helpers the mail code builds on: the base64 encoding and decoding streams,
 * quoted-printable and uuencode decoding, encoded header words, mail dates, the message id,
 * boundary and temp file generators, line splitting, and SHA-256. Most golden tables go through
 * helpers that feed the input in chunks of 1, 16 and 1024 bytes, so no result may depend on where
 * the writes split the input.
 */
#include "mail/Base64DecodingStream.h"
#include "mail/Base64EncodingStream.h"
#include "mail/HeaderWords.h"
#include "mail/LineSplitter.h"
#include "mail/TextLines.h"
#include "mail/MailDate.h"
#include "mail/MailIds.h"
#include "mail/QuotedPrintableDecoder.h"
#include "mail/Sha256.h"
#include "mail/StreamTarget.h"
#include "mail/TempFiles.h"
#include "mail/UUDecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds raw bytes from ints, so zero and values above 0x7F can be written in a table.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int x : b)
        s.push_back(static_cast<char>(x));
    return s;
}

// Byte i is (i*7+3) & 0xFF; since 7 is odd, any 256 consecutive values of i give each byte value
// once, so inputs of 256 bytes or more hold every value.
std::string AllBytes(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    return s;
}

// The inner scope matters: the encoder writes its last partial group and its padding when it is
// destroyed, as "a" giving "YQ==" after a single Write shows, so out is read only after the braces
// close.
std::string EncodeInChunks(const std::string& in, std::size_t chunk)
{
    std::string out;
    {
        TBase64EncodingStream enc(out);
        for (std::size_t i = 0; i < in.size(); i += chunk)
            enc.Write(in.data() + i, std::min(chunk, in.size() - i));
    }
    return out;
}

// No scope is needed: the decoder writes each group as soon as it is complete and drops an
// incomplete one.
std::string DecodeInChunks(const std::string& in, std::size_t chunk)
{
    std::string out;
    TBase64DecodingStream dec(out);
    for (std::size_t i = 0; i < in.size(); i += chunk)
        dec.Write(in.data() + i, std::min(chunk, in.size() - i));
    return out;
}

// A chunk of 1 splits every group and line end, 16 splits some, and 1024 holds each short case
// whole.
const std::size_t kChunks[] = {1, 16, 1024};

} // namespace

// 57 input bytes are exactly one 76-character output line followed by CRLF, so an input of exactly
// 57 bytes ends in CRLF and one more byte starts a new line.
TEST(Base64Encoding, GoldenTableInEveryChunkSize)
{
    std::string line57(57, 'x');
    std::string line76 = std::string(76, 'e');
    // 57 'x' = 19 groups "eHh4".
    std::string xs;
    for (int i = 0; i < 19; ++i)
        xs += "eHh4";
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {Bytes({0, 0xFF, 0x80}), "AP+A"},
        {line57, xs + "\r\n"},
        {line57 + "x", xs + "\r\n" + "eA=="},
    };
    for (const Case& c : cases)
        for (std::size_t chunk : kChunks)
            EXPECT_EQ(EncodeInChunks(c.in, chunk), c.out) << "input size " << c.in.size() << " chunk " << chunk;
}

// 1000 bytes give 334 groups, 1336 characters: 17 full lines of 76 (1292) and a last line of 44,
// hence 18 lines. The encoder counts input and output bytes; Seek only reports the position, which
// is the output count, and a move away from it throws EStreamError, as does Read.
TEST(Base64Encoding, LongInputMakes76CharacterLinesAndCountsOutput)
{
    std::string in = AllBytes(1000);
    std::string one = EncodeInChunks(in, 1000);
    for (std::size_t chunk : kChunks)
        EXPECT_EQ(EncodeInChunks(in, chunk), one);
    std::istringstream lines(one);
    std::string l;
    std::size_t n = 0, total = 0;
    while (std::getline(lines, l)) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        ++n;
        total += l.size();
        if (n < 18) {
            EXPECT_EQ(l.size(), 76u);
        }
    }
    EXPECT_EQ(total, 1336u);   // 4 * ceil(1000 / 3)
    EXPECT_EQ(n, 18u);

    // 6 input bytes are two groups, 8 characters, with no line break yet.
    std::string out;
    TBase64EncodingStream enc(out);
    enc.Write(in.data(), 6);
    EXPECT_EQ(enc.InputCount(), 6);
    EXPECT_EQ(enc.OutputCount(), 8);
    EXPECT_EQ(enc.Seek(0, TSeekOrigin::soCurrent), 8);
    EXPECT_EQ(enc.Seek(0, TSeekOrigin::soEnd), 8);
    EXPECT_EQ(enc.Seek(8, TSeekOrigin::soBeginning), 8);
    EXPECT_THROW(enc.Seek(1, TSeekOrigin::soBeginning), EStreamError);
    char buf[4];
    try {
        enc.Read(buf, 4);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Invalid stream operation");
    }
}

// A target stream already in a failed state takes no output: OutputCount stays 0 while InputCount
// still counts all 6 bytes.
TEST(Base64Encoding, FailingTargetResetsOutputCount)
{
    std::ostringstream os;
    os.setstate(std::ios::badbit);
    TBase64EncodingStream enc(os);
    enc.Write("abcdef", 6);
    EXPECT_EQ(enc.OutputCount(), 0);
    EXPECT_EQ(enc.InputCount(), 6);
}

// In "YW Jj" the blank takes the third place of the first group, giving three bytes, and the lone
// "j" left over is dropped; line breaks, in contrast, are skipped.
TEST(Base64Decoding, GoldenTableInEveryChunkSize)
{
    struct Case { std::string in, out; } cases[] = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWJj\r\nZA==", "abcd"},
        {"YW\nJj", "abc"},
        {"AP+A", Bytes({0, 0xFF, 0x80})},
        {"YWJjZA", "abc"},                  // an incomplete group is dropped
        {"=AAA", ""},                       // a pad first: no bytes
        {"YQ==YWJj", "aabc"},               // groups after a pad decode the same way
        {"YW Jj", Bytes({0x61, 0x78, 0xC9})},   // a blank is a character of the group
        {"pKSk5Q==", Bytes({0xA4, 0xA4, 0xA4, 0xE5})},
    };
    for (const Case& c : cases)
        for (std::size_t chunk : kChunks)
            EXPECT_EQ(DecodeInChunks(c.in, chunk), c.out) << c.in << " chunk " << chunk;
}

// Write returns the bytes produced by that call: "YW" only starts a group and gives 0, and "Jj"
// completes it and gives 3. Unlike the encoder, the decoder refuses Seek altogether.
TEST(Base64Decoding, RoundTripOfAllByteValuesAndPendingGroupAcrossWrites)
{
    std::string in = AllBytes(5000);
    std::string text = EncodeInChunks(in, 1024);
    for (std::size_t chunk : kChunks)
        EXPECT_EQ(DecodeInChunks(text, chunk), in);

    std::string out;
    TBase64DecodingStream dec(out);
    EXPECT_EQ(dec.Write("YW"), 0u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(dec.Write("Jj"), 3u);
    EXPECT_EQ(out, "abc");
    EXPECT_THROW(dec.Seek(0, TSeekOrigin::soCurrent), EStreamError);
}

// The 4000 bytes plus "aabc" from the trailing groups make 4004 bytes reported by one Write; a
// target whose WriteBytes returns false makes Write report 0.
TEST(Base64Decoding, ProducedCountOfALargeWriteAndARefusingTarget)
{
    // Line breaks, a pad group and groups after it, in one write that fills
    // the decoder's buffer several times.
    std::string in = AllBytes(4000);
    std::string text = EncodeInChunks(in, 4000) + "YQ==YWJj";
    std::string out;
    TBase64DecodingStream dec(out);
    EXPECT_EQ(dec.Write(text), in.size() + 4);
    EXPECT_EQ(out, in + "aabc");

    struct Refusing : TStreamTarget {
        bool WriteBytes(const char*, std::size_t) override { return false; }
    } refusing;
    TBase64DecodingStream bad(refusing);
    EXPECT_EQ(bad.Write(text), 0u);
}

// 9 MiB of bytes encode to a 12 MiB run without breaks, fed in writes of 1 MiB each, the last one
// shorter.
TEST(Base64Decoding, LongSingleLineDecodesWithoutCopyingIt)
{
    // 12 MB of base64 on one line decodes through the stream; the decoder
    // itself keeps at most three characters between writes.
    std::string bytes = AllBytes(9 << 20);
    std::string line = EncodeBase64Run(bytes);
    ASSERT_EQ(line.find('\n'), std::string::npos);
    std::string out;
    TBase64DecodingStream dec(out);
    for (std::size_t i = 0; i < line.size(); i += 1 << 20)
        dec.Write(line.data() + i, std::min<std::size_t>(1 << 20, line.size() - i));
    EXPECT_EQ(out, bytes);
    EXPECT_LE(sizeof(TBase64DecodingStream), 64u);
}

// "=" before two non-hex characters still yields a byte ("=ZZ" gives "@"), while "=" with fewer
// than two characters left is dropped along with them; underscore becomes a space in this decoder.
TEST(QuotedPrintable, GoldenTable)
{
    struct Case { std::string in, out; } cases[] = {
        {"a=3Db_c", "a=b c"},
        {"x=\r\ny", "xy"},
        {"x=\ny", "xy"},          // a soft break with a bare LF keeps the next character
        {"q=ZZ", "q@"},
        {"q=3", "q"},
        {"end=4", "end"},
        {"end=", "end"},
        {"=e9=E9", Bytes({0xE9, 0xE9})},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
}

// The second constructor argument selects whether underscore means a space: true matches
// DecodeQuotedPrintable on the whole input, while false, for body text, keeps "snake_case" as it
// is. Finish writes out what a chunk border left pending.
TEST(QuotedPrintable, StreamingDecoderMatchesWholeInputInEveryChunkSize)
{
    std::string in;
    for (int i = 0; i < 300; ++i)
        in += "caf=C3=A9 =3D long_line=\r\nnext=\n";
    std::string whole = DecodeQuotedPrintable(in);
    for (std::size_t chunk : kChunks) {
        std::string out;
        TQuotedPrintableDecoder d(out, true);
        for (std::size_t i = 0; i < in.size(); i += chunk)
            d.Feed(std::string_view(in).substr(i, chunk));
        d.Finish();
        EXPECT_EQ(out, whole) << chunk;
    }
    std::string body;
    TQuotedPrintableDecoder b(body, false);
    b.Feed("snake_case");
    b.Finish();
    EXPECT_EQ(body, "snake_case");
}

// UUValue maps '`' and ' ' to 0 and '!' through '_' to 1 through 63; other characters, lower-case
// letters among them, throw EDecodeError with the text "Oops...". The first character of a line is
// the byte count, so '#' (3) takes four characters, and 'M' (45) needs 60.
TEST(UUEncode, ValuesAndLines)
{
    EXPECT_EQ(UUValue('`'), 0);
    EXPECT_EQ(UUValue(' '), 0);
    EXPECT_EQ(UUValue('!'), 1);
    EXPECT_EQ(UUValue('_'), 63);
    EXPECT_THROW(UUValue('a'), EDecodeError);
    try {
        UUValue('~');
    } catch (const EDecodeError& e) {
        EXPECT_STREQ(e.what(), "Oops...");
    }

    // "Cat" uuencoded: '#' (3 bytes) + "0V%T".
    EXPECT_EQ(DecodeUULine("#0V%T"), "Cat");
    EXPECT_EQ(DecodeUULine("`"), "");
    EXPECT_EQ(DecodeUULine(""), "");
    std::string full = "M" + std::string(60, '!');   // 45 bytes of 0x04 0x10 0x41
    std::string bytes = DecodeUULine(full);
    ASSERT_EQ(bytes.size(), 45u);
    EXPECT_EQ(bytes.substr(0, 3), Bytes({0x04, 0x10, 0x41}));
    EXPECT_THROW(DecodeUULine("M" + std::string(59, '!')), EDecodeError);   // full line cut short
    EXPECT_THROW(DecodeUULine("#0v%T"), EDecodeError);                      // lower-case letter
}

TEST(UUEncode, OverlongLinesAreCutAt45Bytes)
{
    // A count above 45 ('N' = 46) or more than 60 characters: the line gives
    // at most the 45 bytes of its first 60 characters.
    std::string chars(64, '!');
    EXPECT_EQ(DecodeUULine("N" + chars), DecodeUULine("M" + chars.substr(0, 60)));
    EXPECT_EQ(DecodeUULine("_" + chars).size(), 45u);
    // '#' asks for 3 bytes, so only the first group of the 64 characters is used.
    EXPECT_EQ(DecodeUULine("#" + chars), Bytes({0x04, 0x10, 0x41}));
}

// Q words turn underscore into a space and =XX into a byte, B words are base64, and an unknown
// encoding letter gives empty text; the encoding letter matches in either case. Text that only
// begins like an encoded word stays as written.
TEST(HeaderWords, GoldenTable)
{
    struct Case { std::string in, out; } cases[] = {
        {"=?big5?B?pKSk5Q==?=", Bytes({0xA4, 0xA4, 0xA4, 0xE5})},
        {"=?x?Q?a_b?= c", "a b c"},
        {"=?x?Z?abc?=", ""},
        {"=?x?q?a=3Db?=", "a=b"},
        {"=?utf-8?b?SGk=?=", "Hi"},
        {"Re: =?x?Q?a?= =?x?Q?b?=", "Re: a b"},
        {"plain text", "plain text"},
        {"=?nocharset", "=?nocharset"},
        {"x =?cs?Q?unterminated", "x =?cs?Q?unterminated"},
        {"a =?x?Q?1?= b =?broken", "a 1 b =?broken"},
        // A decoded word that forms a new word with the text before it is
        // decoded again, as the search restarts from the beginning.
        {"=?x?Q?=3D?=?x?Q?z?=", "z"},
        {"=?x?B?PT94P1E/eT89?=", "y"},   // decodes to "=?x?Q?y?="
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeHeaderWords(c.in), c.out) << c.in;
}

// PadNumber fills with zeros on the left up to the width but never cuts a longer number. Offsets
// are minutes east of UTC: 480 is 8 h giving +0800, -330 is 5 h 30 west giving -0530, and 0 is
// written GMT.
TEST(Dates, PadNumberAndZones)
{
    EXPECT_EQ(PadNumber(7, 2), "07");
    EXPECT_EQ(PadNumber(123, 2), "123");
    EXPECT_EQ(PadNumber(5, 4), "0005");
    EXPECT_EQ(ZoneTextForOffset(0), "GMT");
    EXPECT_EQ(ZoneTextForOffset(480), "+0800");
    EXPECT_EQ(ZoneTextForOffset(-330), "-0530");
}

// POSIX TZ strings give the sign the other way round, so XST-8 is eight hours east and 06:03:09
// UTC shows as 14:03:09 +0800; the day of the month has no leading zero. The restore lambda puts
// TZ back as it was and calls tzset, so later tests see the original zone.
TEST(Dates, FormatMailDateInTheLocalZone)
{
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    auto restore = [&] {
        if (old)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    };
    // 2002-03-05 06:03:09 UTC
    auto moment = std::chrono::system_clock::from_time_t(1015308189);
    setenv("TZ", "XST-8", 1);   // 8 hours ahead of UTC
    EXPECT_EQ(FormatMailDate(moment), "Tue, 5 Mar 2002 14:03:09 +0800");
    EXPECT_EQ(ZoneText(), "+0800");
    setenv("TZ", "YST5:30", 1);   // 5 h 30 behind
    EXPECT_EQ(FormatMailDate(moment), "Tue, 5 Mar 2002 00:33:09 -0530");
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(FormatMailDate(moment), "Tue, 5 Mar 2002 06:03:09 GMT");
    EXPECT_EQ(ZoneText(), "GMT");
    restore();
}

// The id is "<ORN.", then 11 characters with dots at 9, 12 and 15, then 16 letters from a to t,
// then "@", the host and ">": 1+4+11+16+1+5+1 = 39 characters for the five-character host a.b.c.
// The boundary is a 13-character prefix and 12 letters from a to y.
TEST(Generators, MessageIdAndBoundaryShapesAndUniqueness)
{
    std::string id = MakeMessageId("a.b.c");
    ASSERT_EQ(id.size(), 1 + 4 + 11 + 16 + 1 + 5 + 1);
    EXPECT_EQ(id.substr(0, 5), "<ORN.");
    EXPECT_EQ(id[9], '.');
    EXPECT_EQ(id[12], '.');
    EXPECT_EQ(id[15], '.');
    for (char c : id.substr(16, 16))
        EXPECT_TRUE(c >= 'a' && c <= 't') << id;
    EXPECT_EQ(id.substr(32), "@a.b.c>");

    std::string b = MakeBoundary();
    ASSERT_EQ(b.size(), 13u + 12u);
    EXPECT_EQ(b.substr(0, 13), "--_ORN_bound_");
    for (char c : b.substr(13))
        EXPECT_TRUE(c >= 'a' && c <= 'y') << b;

    // Calls within one clock tick still differ.
    EXPECT_NE(MakeBoundary(), MakeBoundary());
    EXPECT_NE(MakeMessageId("x"), MakeMessageId("x"));
}

// TempDir ends in a slash so names are built by appending; each call creates its file on disk with
// mode 0600, which stat checks, and so the test unlinks both.
TEST(Generators, TempMessageFileIsCreatedPrivateAndUnique)
{
    std::string dir = TempDir();
    EXPECT_EQ(dir.back(), '/');
    std::string a = TempMessageFileName(), b = TempMessageFileName();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(dir + "orn_msg", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 4), ".$$$");
    struct stat st{};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(a.c_str());
    unlink(b.c_str());
}

// CRLF, CR and LF each end one line, and a final line end adds no empty line. A CR at the end of
// one Feed is held until the next shows whether LF follows, and Finish emits the last line that
// has no end.
TEST(Lines, SplitAtEveryKindOfLineEndAlsoAcrossPieces)
{
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SplitLines(""), (std::vector<std::string>{}));
    std::vector<std::string> lines;
    TLineSplitter s(lines);
    s.Feed("one\r");
    s.Feed("\ntwo\r");
    s.Feed("three");
    s.Finish();
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

// For each sample, SplitLineViews must give the same lines as SplitLines, and every non-empty view
// must point inside text.
TEST(Lines, ViewsSplitExactlyLikeStrings)
{
    for (std::string_view text : {"a\r\nb\rc\nd", "a\r\n", "a\r\n\r\n", "", "\n", "\r\r\n\n", "x\r", "\r\nx", "no break"}) {
        std::vector<std::string_view> views = SplitLineViews(text);
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), SplitLines(text)) << text;
        for (std::string_view v : views)   // views into the text, not copies
            EXPECT_TRUE(v.empty() || (v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size()));
    }
}

// AppendSplit adds the split lines after what TTextLines already holds. ReplaceFront swaps the
// first line for one of another length, longer and then shorter, and Bytes then counts 1 + 0 + 4 =
// 5 characters, with no line ends.
TEST(Lines, OneBufferSplitsLikeStringsAndReplacesItsFirstLine)
{
    for (std::string_view text : {"a\r\nb\rc\nd", "a\r\n", "a\r\n\r\n", "", "\n", "\r\r\n\n", "x\r", "\r\nx", "no break"}) {
        TTextLines lines {"before"};
        lines.AppendSplit(text);
        std::vector<std::string> expected = SplitLines(text);
        expected.insert(expected.begin(), "before");
        EXPECT_EQ(lines, expected) << text;
        EXPECT_EQ(lines.ToVector(), expected) << text;
    }
    TTextLines lines {"progress 10%", "", "body"};
    lines.ReplaceFront("progress 100%");
    EXPECT_EQ(lines, (std::vector<std::string> {"progress 100%", "", "body"}));
    lines.ReplaceFront("x");
    EXPECT_EQ(lines, (std::vector<std::string> {"x", "", "body"}));
    EXPECT_EQ(lines.Bytes(), 5u);
}

// The standard SHA-256 vectors, hashed whole and through Update in each chunk size; the
// million-byte input skips chunk 1 so the run has no million Update calls.
TEST(Sha256, KnownVectorsInEveryChunkSize)
{
    struct Case { std::string in, hex; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256Hex(c.in), c.hex);
        for (std::size_t chunk : kChunks) {
            if (c.in.size() > 100000 && chunk == 1)
                continue;
            TSha256 s;
            for (std::size_t i = 0; i < c.in.size(); i += chunk)
                s.Update(std::string_view(c.in).substr(i, chunk));
            EXPECT_EQ(s.HexDigest(), c.hex) << chunk;
        }
    }
}
