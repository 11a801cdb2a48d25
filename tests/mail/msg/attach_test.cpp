#include "mail/Base64DecodingStream.h"
#include "mail/Base64EncodingStream.h"
#include "mail/LineSplitter.h"
#include "mail/MessageFile.h"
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
    void SetUp() override
    {
        std::string tmpl = TempDir() + "mirla_att_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
};

std::string Pattern(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i * 31 + 5));
    return s;
}

} // namespace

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
    EXPECT_EQ(DecodeBase64Text(a.Lines[0] + a.Lines[1]), bytes);

    // A second run replaces the lines instead of adding to them.
    a.EncodeBase64();
    EXPECT_EQ(a.Lines.size(), 2u);
}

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

TEST_F(AttachTest, EncodeBase64OfUnreadableFileThrowsAndCancelKeepsLines)
{
    TAttachedFiles files;
    TAttachedFile& missing = files.Add((dir_ / "missing.bin").string());
    EXPECT_THROW(missing.EncodeBase64(), std::exception);

    TAttachedFile& a = files.Add(Write("big.bin", Pattern(10000)));
    a.Lines = {"previous"};
    int pumps = 0;
    files.PumpEvents = [&] {
        if (++pumps == 3)
            a.Canceled = true;
    };
    a.EncodeBase64();
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(a.Lines, std::vector<std::string>{"previous"});
    EXPECT_TRUE(a.Body.empty());

    files.PumpEvents = nullptr;
    a.EncodeBase64();   // Canceled is cleared at the start
    EXPECT_FALSE(a.Canceled);
    EXPECT_EQ(a.Body.size(), 10000u);
}

TEST_F(AttachTest, DecodeBase64JoinsGroupsSplitAcrossLines)
{
    std::string bytes = Pattern(300);
    std::string run = EncodeBase64Run(bytes);
    TAttachedFiles files;
    TAttachedFile& a = files.Add("x.bin");
    for (std::size_t i = 0; i < run.size(); i += 37)   // 37 is not a multiple of 4
        a.Lines.push_back(run.substr(i, 37));
    int pumps = 0;
    files.PumpEvents = [&] { ++pumps; };
    a.DecodeBase64();
    EXPECT_EQ(a.Body, bytes);
    EXPECT_EQ(pumps, static_cast<int>(a.Lines.size()));
}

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

TEST_F(AttachTest, MessageFileReadsWholeFilesOfEverySizeAndReportsErrors)
{
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4096), std::size_t(3) << 20}) {
        const std::string bytes = Pattern(size);
        TMessageFile f;
        std::string error;
        ASSERT_TRUE(f.Read(Write("m.eml", bytes), error)) << error;
        EXPECT_EQ(f.Bytes(), bytes) << size;
    }
    TMessageFile f;
    std::string error;
    EXPECT_FALSE(f.Read((dir_ / "missing.eml").string(), error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    EXPECT_FALSE(f.Read(dir_.string(), error));   // a folder opens but does not read
    EXPECT_EQ(error, std::strerror(EISDIR));
    EXPECT_TRUE(f.Bytes().empty());
}

// Only whole pages inside the range go; text around them and ranges outside
// the buffer stay as they were.
TEST_F(AttachTest, MessageFileDiscardDropsOnlyWholePagesInsideTheBuffer)
{
    const std::string bytes = Pattern(5 * 4096);
    TMessageFile f;
    std::string error;
    ASSERT_TRUE(f.Read(Write("m.eml", bytes), error));
    const std::string_view all = f.Bytes();
    const std::string other = bytes;
    f.Discard(other);                          // not the buffer's text
    f.Discard(all.substr(100, 4000));          // no whole page
    EXPECT_EQ(f.Bytes(), bytes);
    f.Discard(all.substr(4000, 2 * 4096 + 200));   // the pages at 4096 and 8192
    EXPECT_EQ(all.substr(0, 4096), std::string_view(bytes).substr(0, 4096));
    EXPECT_EQ(all.substr(4096, 2 * 4096), std::string(2 * 4096, '\0'));
    EXPECT_EQ(all.substr(3 * 4096), std::string_view(bytes).substr(3 * 4096));
}

// The decode hands back only text it has consumed: wiping every range it
// hands back, while it runs, changes neither the attachment nor the text
// part after it.
TEST(ReleaseConsumed, WipedRangesLeaveTheParseIntact)
{
    const std::string attachment = Pattern(6 << 20);
    std::string msg = "Subject: big\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                      "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" +
                      EncodeBase64Text(attachment) +
                      "\r\n--b\r\nContent-Type: text/plain\r\n\r\nafter the attachment\r\n--b--\r\n";
    const std::vector<std::string_view> lines = SplitLineViews(msg);
    TOrnMsg m;
    std::size_t released = 0;
    const char* last = msg.data();
    m.AttachedFiles.ReleaseConsumed = [&](std::string_view text) {
        EXPECT_GE(text.data(), last);   // in order, never twice
        last = text.data() + text.size();
        std::memset(const_cast<char*>(text.data()), 0, text.size());
        released += text.size();
    };
    m.SetRawMail(TLineSpan(lines));
    ASSERT_EQ(m.AttachedFiles.Count(), 1u);
    EXPECT_EQ(m.AttachedFiles[0].Body, attachment);
    EXPECT_EQ(m.Text, std::vector<std::string>{"after the attachment"});
    EXPECT_GT(released, std::size_t(6) << 20);   // most of the 8 MB of base64 text
}
