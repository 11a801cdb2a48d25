/*
 * Tests the attachment list and a single attachment. Adding a path derives the name and content
 * type. EncodeBase64 fills Body from the file, or uses a Body already set, and makes 76-character
 * Lines. DecodeBase64 and DecodeUU rebuild Body from Lines, and SaveToFile writes Body out. Each
 * test runs in a fresh folder made by the AttachTest fixture under TempDir; Write puts input files
 * there, Read takes results back, and the folder with everything in it is removed after the test.
 */
#include "mail/Base64DecodingStream.h"
#include "mail/Base64EncodingStream.h"
#include "mail/LineSplitter.h"
#include "mail/OrnAttFile.h"
#include "mail/OrnMsg.h"
#include "mail/TempFiles.h"
#include "mail/UUDecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A private folder per test, removed afterwards.
class AttachTest : public ::testing::Test {
protected:
    // mkdtemp fills in the six X characters of the template in place and creates the folder, which
    // is why the template is a mutable string passed through data(); the ASSERT stops the test
    // before dir_ is set if it fails.
    void SetUp() override
    {
        std::string tmpl = TempDir() + "mirla_att_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete once the path is returned; binary mode keeps every byte, CR and zero included.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Reads the whole file in binary mode by copying its stream buffer into a string stream.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
};

// Fixed bytes that cover many values: byte i is i*31+5 cut to a char, so i=0 gives 5, i=1 gives 36
// and i=8 gives 253, and the input holds high bytes, not only text.
std::string Pattern(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i * 31 + 5));
    return s;
}

} // namespace

// Add takes FileName from the part after the last slash and ContentType from the extension; an
// unknown extension falls back to application/octet-stream, and a new entry starts with no Lines
// and no Body.
TEST_F(AttachTest, AddTakesNameAndTypeFromThePath)
{
    TAttachedFiles files;
    TAttachedFile& a = files.Add("/home/ann/docs/report.pdf");
    EXPECT_EQ(a.FileName, "report.pdf");
    EXPECT_EQ(a.FilePath, "/home/ann/docs/report.pdf");
    EXPECT_EQ(a.ContentType, "application/pdf");
    EXPECT_TRUE(a.Lines.empty());
    EXPECT_TRUE(a.Body.empty());
    files.Add("bare.unknownext");
    ASSERT_EQ(files.Count(), 2u);
    EXPECT_EQ(files[1].FileName, "bare.unknownext");
    EXPECT_EQ(files[1].ContentType, "application/octet-stream");
    files.Clear();
    EXPECT_EQ(files.Count(), 0u);
}

// Each globs line is priority:type:pattern, and a third field cs makes the match case-sensitive.
// For *.dat the higher priority wins; other patterns match in any case; the literal README line
// does not match; and a dot in a folder name is not taken for an extension. A globs path that does
// not exist falls back to a built-in table.
TEST_F(AttachTest, ContentTypeFromGlobsFileOrBuiltInTable)
{
    std::string globs = Write("globs2",
                              "# comment\n"
                              "50:application/x-low:*.dat\n"
                              "80:application/x-high:*.dat\n"
                              "50:text/x-readme:README\n"
                              "50:image/x-case:*.CaSe\n"
                              "50:text/x-upper:*.C:cs\n"
                              "50:text/x-lower:*.c\n");
    EXPECT_EQ(ContentTypeOfFile("a/b.dat", globs), "application/x-high");
    EXPECT_EQ(ContentTypeOfFile("B.DAT", globs), "application/x-high");
    EXPECT_EQ(ContentTypeOfFile("x.case", globs), "image/x-case");
    EXPECT_EQ(ContentTypeOfFile("main.C", globs), "text/x-upper");   // case-sensitive glob
    EXPECT_EQ(ContentTypeOfFile("main.c", globs), "text/x-lower");
    EXPECT_EQ(ContentTypeOfFile("README", globs), "application/octet-stream");
    EXPECT_EQ(ContentTypeOfFile("noext", globs), "application/octet-stream");
    EXPECT_EQ(ContentTypeOfFile("v1.2/notes", globs), "application/octet-stream");

    std::string missing = (dir_ / "no-such-globs2").string();
    EXPECT_EQ(ContentTypeOfFile("photo.JPG", missing), "image/jpeg");
    EXPECT_EQ(ContentTypeOfFile("report.pdf", missing), "application/pdf");
    EXPECT_EQ(ContentTypeOfFile("x.qqq", missing), "application/octet-stream");
}

// 100 bytes make 136 characters: 57 bytes fill one 76-character line, and the other 43 bytes (14
// groups of 3 plus 1) give 15 groups, 60 characters, the last padded.
TEST_F(AttachTest, EncodeBase64FromFileFillsLinesAndBody)
{
    std::string bytes = Pattern(100);
    TAttachedFiles files;
    TAttachedFile& a = files.Add(Write("data.bin", bytes));
    a.EncodeBase64();
    ASSERT_EQ(a.Lines.size(), 2u);
    EXPECT_EQ(a.Lines[0].size(), 76u);
    EXPECT_EQ(a.Lines[1].size(), 60u);
    EXPECT_EQ(a.Lines[1].back(), '=');
    EXPECT_EQ(a.Body, bytes);
    // Lines hold no line ends, so joining the two gives one run that decodes back to the input.
    EXPECT_EQ(DecodeBase64Text(a.Lines[0] + a.Lines[1]), bytes);

    // A second run replaces the lines instead of adding to them.
    a.EncodeBase64();
    EXPECT_EQ(a.Lines.size(), 2u);
}

// A non-empty Body is encoded instead of reading FilePath, which here does not exist, and Body is
// left as it was; an empty file gives no lines at all.
TEST_F(AttachTest, EncodeBase64PrefersBodyAndHandlesEmptyFiles)
{
    TAttachedFiles files;
    TAttachedFile& a = files.Add((dir_ / "never-created.bin").string());
    a.Body = "abc";
    a.EncodeBase64();
    EXPECT_EQ(a.Lines, std::vector<std::string>{"YWJj"});
    EXPECT_EQ(a.Body, "abc");

    TAttachedFile& e = files.Add(Write("empty.txt", ""));
    e.EncodeBase64();
    EXPECT_TRUE(e.Lines.empty());
    EXPECT_TRUE(e.Body.empty());

    // Exactly 57 * 3 bytes: three full lines, no empty fourth one.
    TAttachedFile& f = files.Add(Write("full.bin", Pattern(171)));
    f.EncodeBase64();
    EXPECT_EQ(f.Lines.size(), 3u);
}

// A file that cannot be opened makes EncodeBase64 throw rather than leave Lines empty.
TEST_F(AttachTest, EncodeBase64OfUnreadableFileThrowsAndAStaleCancelIsCleared)
{
    TAttachedFiles files;
    TAttachedFile& missing = files.Add((dir_ / "missing.bin").string());
    EXPECT_THROW(missing.EncodeBase64(), std::exception);

    TAttachedFile& a = files.Add(Write("big.bin", Pattern(10000)));
    a.Canceled = true;
    a.EncodeBase64();   // Canceled is cleared at the start
    EXPECT_FALSE(a.Canceled);
    EXPECT_EQ(a.Body.size(), 10000u);
}

// The 300 bytes encode to 400 characters cut every 37, so groups straddle Lines entries and
// DecodeBase64 must carry a partial group from one line to the next.
TEST_F(AttachTest, DecodeBase64JoinsGroupsSplitAcrossLines)
{
    std::string bytes = Pattern(300);
    std::string run = EncodeBase64Run(bytes);
    TAttachedFiles files;
    TAttachedFile& a = files.Add("x.bin");
    for (std::size_t i = 0; i < run.size(); i += 37)   // 37 is not a multiple of 4
        a.Lines.push_back(run.substr(i, 37));
    a.DecodeBase64();
    EXPECT_EQ(a.Body, bytes);
}

// DecodeUU skips the begin line and decodes until a line of only a grave accent or an end line,
// ignoring anything after it; with no end it decodes to the last line. Each call rebuilds Body
// from Lines, and a bad character throws EDecodeError with the earlier Body left unchanged.
TEST_F(AttachTest, DecodeUUStopsAtEndOrGraveAndToleratesMissingData)
{
    TAttachedFiles files;
    TAttachedFile& a = files.Add("a.txt");
    a.Lines = {"begin 644 a.txt", "#0V%T", "`", "#0V%T", "end"};
    a.DecodeUU();
    EXPECT_EQ(a.Body, "Cat");

    a.Lines = {"begin 644 a.txt", "#0V%T", "#0V%T", "end", "#0V%T"};
    a.DecodeUU();
    EXPECT_EQ(a.Body, "CatCat");

    a.Lines = {"begin 644 a.txt", "#0V%T", "#0V%T"};   // no end line
    a.DecodeUU();
    EXPECT_EQ(a.Body, "CatCat");

    a.Lines = {"begin 644 a.txt"};                      // only the begin line
    a.DecodeUU();
    EXPECT_EQ(a.Body, "");

    a.Lines = {"begin 644 a.txt", "end"};
    a.DecodeUU();
    EXPECT_EQ(a.Body, "");

    a.Body = "kept";
    a.Lines = {"begin 644 a.txt", "#0v%T"};
    EXPECT_THROW(a.DecodeUU(), EDecodeError);
    EXPECT_EQ(a.Body, "kept");
}

// SaveToFile replaces a longer existing file rather than writing over its start, and a path inside
// a missing folder throws.
TEST_F(AttachTest, SaveToFileWritesAllBytes)
{
    TAttachedFiles files;
    TAttachedFile& a = files.Add("x.bin");
    a.Body = Pattern(5000);
    std::string path = (dir_ / "saved.bin").string();
    Write("saved.bin", "old content that is longer than nothing");
    a.SaveToFile(path);
    EXPECT_EQ(Read(path), a.Body);
    EXPECT_THROW(a.SaveToFile((dir_ / "no-dir" / "x").string()), std::exception);
}

