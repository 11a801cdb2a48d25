// Runs the built "mirla-cli parse" as a user would.

#include "mail/TempFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// MIRLA_TEST_SOURCE_DIR is a string literal that the compiler joins to the fixture folder path.
const std::string kFixtures = MIRLA_TEST_SOURCE_DIR "/tests/mail/msg/fixtures/";

// code is the exit status, or -1 when the program did not exit normally; out and err hold what it
// wrote to stdout and stderr.
struct Outcome {
    int code = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ParseCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = TempDir() + "mirla_cli_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the command through the shell with each file in single quotes and both output streams
    // sent to files in the test folder, then reads them back; WIFEXITED tells a normal exit from
    // one by a signal.
    Outcome Parse(const std::vector<std::string>& files)
    {
        std::string cmd = MIRLA_CLI " parse";
        for (const std::string& f : files)
            cmd += " '" + f + "'";
        std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
        cmd += " >'" + out + "' 2>'" + err + "'";
        int status = std::system(cmd.c_str());
        Outcome r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

// Expected stdout for multipart.eml: one JSON object on one line with every header field, the text
// lines and, for each attachment, name, type, size and SHA-256 but no body; that SHA-256 is the
// one of "abc", matching Size 3.
const char* const kMultipartJson =
    "{\"From\":\"ann@example.org\",\"FromName\":\"\\\"Ann Lee\\\"\",\"ReplyTo\":\"\","
    "\"SendTo\":\"\\\"bob@example.org\\\" <bob@example.org>, \\\"\\\" <c@example.org>\",\"CC\":\"\","
    "\"Subject\":\"\xC2\xA4\xC2\xA4\xC2\xA4\xC3\xA5 report\",\"Date\":\"Tue, 5 Mar 2002 14:03:09 +0800\","
    "\"MessageId\":\"<m1@example.org>\",\"InReplyTo\":\"\",\"ReturnPath\":\"<ann@example.org>\","
    "\"ContentType\":\"MULTIPART/MIXED\",\"ContentTransferEncoding\":\"7BIT\","
    "\"Text\":[\"Hello \\\\\\\"Bob\\\\\\\", caf\xC3\xA9\",\"\",\".signature\"],"
    "\"AttachedFiles\":[{\"FileName\":\"abc.bin\",\"ContentType\":\"application/octet-stream\",\"Size\":3,"
    "\"SHA256\":\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"}]}\n";

} // namespace

// The fixture has CRLF line ends. The loop builds an LF-only copy and a CR-only copy, turning each
// CRLF pair into one character and skipping its second byte, and all three must print the same
// object.
TEST_F(ParseCli, PrintsTheParsedMessageForEveryKindOfLineEnd)
{
    std::string crlf = Slurp(kFixtures + "multipart.eml");
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    std::string lf, cr;
    for (std::size_t i = 0; i < crlf.size(); ++i) {
        if (crlf.compare(i, 2, "\r\n") == 0) {
            lf += '\n';
            cr += '\r';
            ++i;
        } else {
            lf += crlf[i];
            cr += crlf[i];
        }
    }
    for (const std::string& path : {kFixtures + "multipart.eml", Write("lf.eml", lf), Write("cr.eml", cr)}) {
        Outcome r = Parse({path});
        EXPECT_EQ(r.code, 0) << path << r.err;
        EXPECT_EQ(r.out, kMultipartJson) << path;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ParseCli, EscapesControlBytesAndPrintsOneObjectPerFile)
{
    static const char kRaw[] = "Subject: t\x01\x7F\\\n\nx\ty\n";
    std::string a = Write("a.eml", std::string(kRaw, sizeof kRaw - 1));
    std::string b = Write("b.eml", "");
    Outcome r = Parse({a, b});
    EXPECT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    std::string first, second, extra;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_NE(first.find("\"Subject\":\"t\\u0001\\u007f\\\\\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"Text\":[\"x\\ty\"]"), std::string::npos) << first;
    EXPECT_NE(second.find("\"Subject\":\"\""), std::string::npos) << second;
    EXPECT_NE(second.find("\"Text\":[],\"AttachedFiles\":[]"), std::string::npos) << second;
}

// Exit code 2 means a file could not be read (a missing path or a folder) and 3 that parsing
// failed, with the decode error text on stderr. With the failing file first, the good one still
// prints and the code stays 3; no arguments at all give a nonzero exit.
TEST_F(ParseCli, UnreadableFileExits2AndParseErrorExits3)
{
    Outcome missing = Parse({(dir_ / "missing.eml").string()});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("missing.eml"), std::string::npos);
    EXPECT_EQ(missing.out, "");

    Outcome folder = Parse({dir_.string()});
    EXPECT_EQ(folder.code, 2);

    Outcome bad = Parse({kFixtures + "bad_uu.eml"});
    EXPECT_EQ(bad.code, 3);
    EXPECT_EQ(bad.err, "Oops...\n");
    EXPECT_EQ(bad.out, "");

    // The good file of a list still prints.
    Outcome mixed = Parse({kFixtures + "bad_uu.eml", kFixtures + "multipart.eml"});
    EXPECT_EQ(mixed.code, 3);
    EXPECT_EQ(mixed.out, kMultipartJson);

    Outcome none = Parse({});
    EXPECT_NE(none.code, 0);
}
