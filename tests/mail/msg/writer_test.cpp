/*
 * Unit tests for the mail writer: they fill a TOrnMsg, call FillRawMail, and check the header and
 * body lines it leaves in RawMail. Most checks split RawMail at the first empty line into head and
 * body with the helpers below, then compare exact lines or index into them. Round-trip tests feed
 * RawMail back through SetRawMail, after undoing dot-stuffing where a POP3 client would. The
 * WriterFiles fixture gives each attachment test its own temporary directory. Streamed-attachment
 * tests rebuild the whole message from StreamedParts and TBase64LineReader and compare it with the
 * unstreamed result.
 */
#include "mail/Base64DecodingStream.h"
#include "mail/Base64Lines.h"
#include "mail/LineSplitter.h"
#include "mail/MailAddress.h"
#include "mail/OrnMsg.h"
#include "mail/ReplyThread.h"
#include "mail/TextCharSet.h"
#include "mail/TempFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Sets the fields most tests share; the ".hidden" body line is there to show dot-stuffing at the
// SMTP level.
void Fill(TOrnMsg& m)
{
    m.From = "ann@example.org";
    m.SendTo = "bob@example.org";
    m.Subject = "Hi";
    m.Date = "Tue, 5 Mar 2002 14:03:09 +0800";
    m.XMailer = "Mirla";
    m.Text = {"hello", ".hidden", "bye"};
}

// Lines of the header block, body after the first empty line.
Lines HeadOf(const TOrnMsg& m)
{
    // Stops at the first empty line, so the result never holds the separator and Field below can
    // index l[0] safely.
    Lines h;
    for (const std::string& l : m.RawMail) {
        if (l.empty())
            break;
        h.push_back(l);
    }
    return h;
}

Lines BodyOf(const TOrnMsg& m)
{
    // If RawMail has no empty line, it == end and the result is empty rather than the whole
    // message.
    auto it = std::find(m.RawMail.begin(), m.RawMail.end(), std::string());
    return Lines(it == m.RawMail.end() ? it : it + 1, m.RawMail.end());
}

// What arrives at a POP3 client: the SMTP dot-stuffing undone.
Lines Unstuffed(const Lines& raw)
{
    // Only a leading dot on a line longer than one character is removed, so "..hidden" becomes
    // ".hidden" and a lone "." stays as it is.
    Lines r;
    for (const std::string& l : raw)
        r.push_back(l.size() > 1 && l[0] == '.' ? l.substr(1) : l);
    return r;
}

class WriterFiles : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so each test gets a fresh directory; the ASSERT stops
    // SetUp before dir_ is set if creation fails.
    void SetUp() override
    {
        std::string tmpl = TempDir() + "mirla_wr_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    // Removes the directory and every file Write put in it, including files later tests rewrite
    // under the same name.
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = (dir_ / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the path is returned and read.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir_;
};

// Produces n deterministic bytes, i*11+7 wrapped into a char, so files written here can be
// compared byte for byte after decoding.
std::string Pattern(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i * 11 + 7));
    return s;
}

} // namespace

TEST(Writer, HeaderLinesInOrderWithDotStuffedBody)
{
    TOrnMsg m;
    Fill(m);
    m.UserName = "Ann";
    m.Priority = prNormal;
    m.InReplyTo = "<id0@x>";
    m.ReplyTo = "ann@home.org";
    m.CC = "carl@example.org";
    m.BCC = "secret@example.org";
    m.ExtraHeaders = {"X-Test: 1"};
    m.FillRawMail();

    Lines head = HeadOf(m);
    // Fourteen lines: the generated Message-Id plus the thirteen in expected; BCC adds none.
    ASSERT_EQ(head.size(), 14u);
    // The Message-Id differs on each call, so it is matched by pattern and left out of the exact
    // comparison below.
    EXPECT_TRUE(std::regex_match(head[0], std::regex(R"(Message-Id: <ORN\.\d{4}\.\d\d\.\d\d\.[a-t]{16}@a\.b\.c>)")))
        << head[0];
    Lines expected = {
        "Date: Tue, 5 Mar 2002 14:03:09 +0800",
        "X-Priority: 3",
        "From: \"Ann\" <ann@example.org>",
        "In-Reply-To: <id0@x>",
        "Reply-To: ann@home.org",
        "X-Mailer: Mirla",
        "To: bob@example.org",
        "CC: carl@example.org",
        "MIME-Version: 1.0",
        "Subject: Hi",
        "Content-Type: text/plain; charset=ISO-8859-1",
        "Content-Transfer-Encoding: 8Bit",
        "X-Test: 1",
    };
    EXPECT_EQ(Lines(head.begin() + 1, head.end()), expected);
    // The body is written dot-stuffed: ".hidden" gains a second dot, other lines are unchanged.
    EXPECT_EQ(BodyOf(m), (Lines{"hello", "..hidden", "bye"}));
    // The blind-copy address must appear on no line at all, body included.
    for (const std::string& l : m.RawMail)
        EXPECT_EQ(l.find("secret"), std::string::npos);
}

// A reply names the message it answers and the thread before it, so other
// mail programs file it under that thread; a long thread folds between ids.
TEST(Writer, ReplyCarriesInReplyToAndReferences)
{
    TOrnMsg m;
    Fill(m);
    m.InReplyTo = "<p@x>";
    m.References = "<r1@x> <p@x>";
    m.FillRawMail();
    Lines head = HeadOf(m);
    ASSERT_GE(head.size(), 7u);
    // Without a UserName the From line is the bare address; References sits between In-Reply-To
    // and X-Mailer.
    EXPECT_EQ(Lines(head.begin() + 3, head.begin() + 7),
              (Lines{"From: ann@example.org", "In-Reply-To: <p@x>", "References: <r1@x> <p@x>", "X-Mailer: Mirla"}));

    std::string ids;
    // Each id is "<" + 15 letters + "@example.org>" = 29 characters, so "References: " (12) plus
    // two ids and a blank is 71; a third would pass 78, hence the fold.
    for (int i = 0; i < 5; ++i)
        ids += (i ? " <" : "<") + std::string(15, char('a' + i)) + "@example.org>";
    m.References = ids;
    m.FillRawMail();
    head = HeadOf(m);
    // Indexes shift by one against the first check because In-Reply-To now stands at 4;
    // continuation lines start with a blank and hold two ids (60 characters).
    EXPECT_EQ(Lines(head.begin() + 5, head.begin() + 8),
              (Lines{"References: <aaaaaaaaaaaaaaa@example.org> <bbbbbbbbbbbbbbb@example.org>",
                     " <ccccccccccccccc@example.org> <ddddddddddddddd@example.org>",
                     " <eeeeeeeeeeeeeee@example.org>"}));
}

// RFC 5322 3.6.4: In-Reply-To is the parent's Message-ID; References is
// the parent's References (else its In-Reply-To when that is one id) and
// then its Message-ID. Only the ids are taken: comments and text that old
// programs put around them do not travel.
TEST(ReplyThread, IdsFromTheMessageAnswered)
{
    struct Case {
        const char* messageId;
        const char* inReplyTo;
        const char* references;
        const char* wantInReplyTo;
        const char* wantReferences;
    };
    const Case cases[] = {
        {"<p@x>", "", "", "<p@x>", "<p@x>"},
        {"<p@x>", "<o@x>", "", "<p@x>", "<o@x> <p@x>"},
        {"<p@x>", "<o@x>", "<r1@x> <o@x>", "<p@x>", "<r1@x> <o@x> <p@x>"},
        // A folded References as the header reader joins it.
        {"<p@x>", "", "<r1@x><r2@x>", "<p@x>", "<r1@x> <r2@x> <p@x>"},
        {" <p@x> (by Bob)", "<o@x> (Bob's message of Monday)", "", "<p@x>", "<o@x> <p@x>"},
        // In-Reply-To naming two parents is no thread to follow.
        {"<p@x>", "<o1@x> <o2@x>", "", "<p@x>", "<p@x>"},
        {"", "<o@x>", "", "", "<o@x>"},
        {"", "", "<r1@x>", "", "<r1@x>"},
        {"", "", "", "", ""},
        {"no id here", "", "", "", ""},
    };
    // Each failure prints the three inputs so the failing case can be found in the table.
    for (const Case& c : cases) {
        const TReplyIds ids = ReplyIds(c.messageId, c.inReplyTo, c.references);
        EXPECT_EQ(ids.InReplyTo, c.wantInReplyTo) << c.messageId << " | " << c.inReplyTo << " | " << c.references;
        EXPECT_EQ(ids.References, c.wantReferences) << c.messageId << " | " << c.inReplyTo << " | " << c.references;
    }
}

TEST(Writer, OptionalLinesAndPriorities)
{
    TOrnMsg m;
    Fill(m);
    m.SendTo = "";
    m.XMailer = "";
    m.Priority = prHighest;
    m.FillRawMail();
    Lines head = HeadOf(m);
    // Without a user name the whole address is written, domain included.
    EXPECT_EQ(head[3], "From: ann@example.org");
    EXPECT_EQ(head[4], "X-Mailer: ");
    EXPECT_EQ(head[5], "To: ");
    EXPECT_EQ(head[6], "MIME-Version: 1.0");
    // prHighest is written as 1 and prLowest as 5.
    EXPECT_EQ(head[2], "X-Priority: 1");
    m.Priority = prLowest;
    m.FillRawMail();
    EXPECT_EQ(HeadOf(m)[2], "X-Priority: 5");
}

TEST(Writer, FromWithoutAtIsRefused)
{
    TOrnMsg m;
    Fill(m);
    m.From = "ann";
    // RawMail is filled beforehand so the test shows the refused call clears it rather than
    // leaving the old lines.
    m.RawMail = {"old"};
    try {
        m.FillRawMail();
        FAIL();
    } catch (const EOrnMsgError& e) {
        EXPECT_STREQ(e.what(), "\"From\" address not complete.");
    }
    EXPECT_TRUE(m.RawMail.empty());
}

TEST(Writer, Base64SubjectAndBody)
{
    TOrnMsg m;
    Fill(m);
    m.TextEncoding = teBase64;
    m.FillRawMail();
    Lines head = HeadOf(m);
    // With teBase64 the subject is written as an encoded word, and the check at 233 shows
    // m.Subject itself is replaced by that form.
    EXPECT_EQ(head[7], "Subject: =?ISO-8859-1?B?SGk=?=");
    EXPECT_EQ(head[9], "Content-Transfer-Encoding: base64");
    EXPECT_EQ(m.Subject, "=?ISO-8859-1?B?SGk=?=");
    Lines body = BodyOf(m);
    ASSERT_EQ(body.size(), 1u);
    // The body lines are joined with CRLF after each one, the last included, and encoded as a
    // unit; the 21 bytes fit on one line, and no dot-stuffing is visible inside the encoding.
    EXPECT_EQ(DecodeBase64Text(body[0]), "hello\r\n.hidden\r\nbye\r\n");

    // A long body is lines of 76.
    TOrnMsg l;
    Fill(l);
    l.TextEncoding = teBase64;
    l.Text = {std::string(200, 't')};
    l.FillRawMail();
    Lines lb = BodyOf(l);
    // 200 't' plus a CRLF are 202 bytes; 68 groups of 3 give 272 characters, that is three lines
    // of 76 and one of 44.
    ASSERT_EQ(lb.size(), 4u);   // 202 bytes -> 272 characters
    EXPECT_EQ(lb[0].size(), 76u);
    EXPECT_EQ(lb[2].size(), 76u);
    EXPECT_EQ(lb[3].size(), 44u);
}

// Header lines of `m` from the first one starting with `name`, with their
// continuation lines.
Lines Field(const TOrnMsg& m, const std::string& name)
{
    Lines out;
    for (const std::string& l : HeadOf(m)) {
        // The first line must start with name; after that only lines starting with a blank count
        // as continuations, and the first other line ends the field.
        if (out.empty() ? l.rfind(name, 0) == 0 : (l[0] == ' '))
            out.push_back(l);
        else if (!out.empty())
            break;
    }
    return out;
}

TEST(Writer, LongFieldsAreFoldedWhereTheyAllowIt)
{
    TOrnMsg m;
    Fill(m);
    // Breaks only between addresses: not at the comma inside the quoted
    // name; a list without a blank after a comma gets one at the fold.
    m.SendTo = "Ann Example <ann@example.org>, bob@example.org, \"Smith, J\" <j.smith@example.org>, "
               "carl@example.org,dave@example.org, \"Lee (home)\" <lee@example.org>";
    m.CC = "short@example.org";
    m.Subject = "Minutes of the planning meeting held on Tuesday, with the budget figures for next year attached";
    m.FillRawMail();
    EXPECT_EQ(Field(m, "To: "), (Lines{"To: Ann Example <ann@example.org>, bob@example.org,",
                                       " \"Smith, J\" <j.smith@example.org>, carl@example.org, dave@example.org,",
                                       " \"Lee (home)\" <lee@example.org>"}));
    // A field short enough for one line is not folded.
    EXPECT_EQ(Field(m, "CC: "), Lines{"CC: short@example.org"});
    // Plain text at its blanks: unfolding gives the subject back.
    EXPECT_EQ(Field(m, "Subject: "), (Lines{"Subject: Minutes of the planning meeting held on Tuesday, with the budget",
                                            " figures for next year attached"}));

    // Encoded: several words of whole UTF-8 characters ("AB" puts the first
    // cut inside a character).
    TOrnMsg u;
    Fill(u);
    u.TextEncoding = teBase64;
    u.CharSet = "UTF-8";
    const std::string subject = "AB中文郵件測試中文郵件測試中文郵件測試中文郵件測試中文郵件測試 完";
    u.Subject = subject;
    u.FillRawMail();
    // Three encoded words, each closed before the line limit and each holding only whole UTF-8
    // characters, so every word decodes on its own.
    EXPECT_EQ(Field(u, "Subject: "), (Lines{"Subject: =?UTF-8?B?QULkuK3mlofpg7Xku7bmuKzoqabkuK3mlofpg7Xku7bmuKzoqaY=?=",
                                            " =?UTF-8?B?5Lit5paH6YO15Lu25ris6Kmm5Lit5paH6YO15Lu25ris6Kmm5Lit5paH6YO1?=",
                                            " =?UTF-8?B?5Lu25ris6KmmIOWujA==?="}));

    // Read back by the parser: the same values as unfolded fields give.
    TOrnMsg flat, back;
    // flat is what the parser gives for the same To value on one line, so the folded version must
    // unfold to the same result.
    flat.SetRawMail(Lines{"To: " + m.SendTo, ""});
    back.SetRawMail(m.RawMail);
    EXPECT_EQ(back.SendTo, flat.SendTo);
    back.SetRawMail(u.RawMail);
    // The encoded, folded subject decodes back to the exact original bytes.
    EXPECT_EQ(back.Subject, subject);
}

TEST(Writer, FoldedLinesKeepTheirLimits)
{
    // 1,000 recipients, a subject of 2,000 characters without a blank, and
    // an address list element longer than a line may be.
    TOrnMsg m;
    Fill(m);
    m.SendTo.clear();
    for (int i = 0; i < 1000; ++i)
        m.SendTo += (i ? ", user" : "user") + std::to_string(i) + "@example.org";
    m.CC = "Some Name " + std::string(1500, 'n') + " <x@example.org>, " + std::string(2000, 'z') + "@example.org";
    m.Subject = std::string(2000, 's');
    m.FillRawMail();
    const Lines to = Field(m, "To: ");
    // A thousand addresses need many continuation lines; each must stay within 78 characters.
    EXPECT_GT(to.size(), 200u);
    for (const std::string& l : to)
        EXPECT_LE(l.size(), 78u) << l;
    // Elements longer than 78 characters cannot be folded to that width, but no header line may
    // pass 998.
    for (const std::string& l : HeadOf(m))
        EXPECT_LE(l.size(), 998u) << l.substr(0, 20);
    TOrnMsg back;
    back.SetRawMail(m.RawMail);
    // Compared as address lists, so folding blanks do not matter, only the addresses and their
    // order.
    EXPECT_EQ(SplitAddressList(back.SendTo), SplitAddressList(m.SendTo));
}

TEST(Writer, LineBreaksInsideValuesCannotMakeNewLines)
{
    TOrnMsg m;
    Fill(m);
    m.Subject = "Re: x\r\nBcc: victim@example.org";
    m.Text = {"one\r\n.\r\nMAIL FROM:<x>", ".two"};
    m.FillRawMail();
    // No raw line may keep a CR or LF, so a value cannot start a header line or an SMTP command of
    // its own.
    for (const std::string& l : m.RawMail)
        EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
    // The CR and the LF each became one blank, giving two blanks between "x" and "Bcc".
    EXPECT_EQ(HeadOf(m)[7], "Subject: Re: x  Bcc: victim@example.org");
    // Text lines are split at their line breaks; the lone "." is stuffed to ".." so it cannot end
    // the SMTP DATA.
    EXPECT_EQ(BodyOf(m), (Lines{"one", "..", "MAIL FROM:<x>", "..two"}));
}

TEST(Writer, MissingDateIsFilledIn)
{
    TOrnMsg m;
    Fill(m);
    m.Date = "";
    m.FillRawMail();
    // The date is made when the message is written, so only its shape is checked, allowing GMT or
    // a numeric offset.
    EXPECT_TRUE(std::regex_match(HeadOf(m)[1],
                                 std::regex(R"(Date: \w{3}, \d{1,2} \w{3} \d{4} \d\d:\d\d:\d\d (GMT|[+-]\d{4}))")))
        << HeadOf(m)[1];
}

TEST_F(WriterFiles, MultipartWithAttachmentsHasTheDocumentedShape)
{
    TOrnMsg m;
    Fill(m);
    m.ExtraHeaders = {"X-Test: 1"};
    TAttachedFile& a = m.AttachedFiles.Add(Write("report.pdf", Pattern(100)));
    m.FillRawMail();

    Lines head = HeadOf(m);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(head[8], match,
                                 std::regex(R"re(Content-Type: multipart/mixed; boundary="(--_ORN_bound_[a-y]{12})")re")))
        << head[8];
    // The boundary itself starts with "--", so the delimiter line starts with four dashes.
    const std::string delimiter = "--" + match[1].str();
    EXPECT_EQ(delimiter.substr(0, 4), "----");
    EXPECT_EQ(head[9], "X-Test: 1");
    // Ten header lines: the extra header comes after Content-Type and ends the head.
    EXPECT_EQ(head.size(), 10u);

    // The text part keeps its own headers and dot-stuffing; the attachment type follows the .pdf
    // name; an empty line follows the encoded lines before the closing delimiter and one more ends
    // the body.
    Lines expected = {delimiter,
                      "Content-Type: text/plain; charset=ISO-8859-1",
                      "Content-Transfer-Encoding: 8Bit",
                      "",
                      "hello",
                      "..hidden",
                      "bye",
                      delimiter,
                      "Content-Type: application/pdf; name=\"report.pdf\"",
                      "Content-Transfer-Encoding: base64",
                      "Content-Disposition: attachment; filename=\"report.pdf\"",
                      "",
                      a.Lines[0],
                      a.Lines[1],
                      "",
                      delimiter + "--",
                      ""};
    EXPECT_EQ(BodyOf(m), expected);
    // 100 bytes give 136 base64 characters, one line of 76 and one of 60.
    EXPECT_EQ(a.Lines.size(), 2u);
    EXPECT_EQ(a.Body, Pattern(100));
}

TEST_F(WriterFiles, UnreadableAttachmentLeavesRawMailEmptyAndSubjectUnchanged)
{
    TOrnMsg m;
    Fill(m);
    m.TextEncoding = teBase64;
    m.AttachedFiles.Add((dir_ / "gone.bin").string());
    // The missing file makes the whole call fail with no partial output, and the subject keeps its
    // plain form even with teBase64.
    EXPECT_THROW(m.FillRawMail(), std::exception);
    EXPECT_TRUE(m.RawMail.empty());
    EXPECT_EQ(m.Subject, "Hi");
}

TEST_F(WriterFiles, WrittenMessagesParseBackToTheSameContent)
{
    for (TTextEncoding enc : {te8Bit, teBase64}) {
        TOrnMsg out;
        Fill(out);
        out.TextEncoding = enc;
        // The subject and text hold non-ASCII bytes and text such as "=3D" and "_x_" that look
        // like encoded forms, which must come back literally.
        out.Subject = "Quarterly \xA4\xA4 report";
        out.Text = {"Dear Bob,", "", ".dot line", "caf\xE9 =3D _x_", "", "Ann"};
        out.AttachedFiles.Add(Write("report.pdf", Pattern(5000)));
        out.AttachedFiles.Add(Write("notes.txt", "line 1\r\nline 2\r\n"));
        out.FillRawMail();

        TOrnMsg in;
        // Unstuffed stands for the POP3 client undoing the SMTP dot-stuffing before parsing.
        in.SetRawMail(Unstuffed(out.RawMail));
        EXPECT_EQ(in.Subject, "Quarterly \xA4\xA4 report") << enc;
        EXPECT_EQ(in.From, "ann@example.org");
        EXPECT_EQ(in.Date, out.Date);
        // The parser stores the content type in upper case.
        EXPECT_EQ(in.ContentType, "MULTIPART/MIXED");
        // A trailing empty line of the text is the one line that cannot come
        // back: the writer ends the text where the next delimiter starts.
        EXPECT_EQ(in.Text, out.Text) << enc;
        ASSERT_EQ(in.AttachedFiles.Count(), 2u) << enc;
        EXPECT_EQ(in.AttachedFiles[0].FileName, "report.pdf");
        EXPECT_EQ(in.AttachedFiles[0].Body, Pattern(5000));
        EXPECT_EQ(in.AttachedFiles[1].FileName, "notes.txt");
        EXPECT_EQ(in.AttachedFiles[1].Body, "line 1\r\nline 2\r\n");
    }

    // Without attachments too.
    for (TTextEncoding enc : {te8Bit, teBase64}) {
        TOrnMsg out;
        Fill(out);
        out.TextEncoding = enc;
        out.FillRawMail();
        TOrnMsg in;
        in.SetRawMail(Unstuffed(out.RawMail));
        EXPECT_EQ(in.Subject, "Hi");
        EXPECT_EQ(in.Text, (Lines{"hello", ".hidden", "bye"})) << enc;
    }
}

// Streamed attachments: the lines the SMTP client reads from the file are
// the lines the whole-message writer puts in RawMail, for sizes around the
// line and block edges, and the rest of the message is the same.
TEST_F(WriterFiles, StreamedAttachmentsWriteTheSameMessage)
{
    // Sizes around 57 bytes cross the edge of one 76-character line; sizes around kBlock cross the
    // reader's block edge; 0 gives an empty attachment.
    const std::size_t block = TBase64LineReader::kBlock;
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(56), std::size_t(57),
                             std::size_t(58), std::size_t(100), block - 1, block, block + 1, 3 * block + 20}) {
        const std::string path = Write("data.bin", Pattern(size));
        TOrnMsg whole;
        Fill(whole);
        whole.TextEncoding = teBase64;
        whole.AttachedFiles.Add(path);
        whole.AttachedFiles.Add(Write("notes.txt", "a\r\n"));
        whole.FillRawMail();
        // Without StreamAttachments every attachment is encoded into RawMail and no streamed parts
        // are listed.
        EXPECT_TRUE(whole.StreamedParts.empty());

        TOrnMsg streamed;
        Fill(streamed);
        streamed.TextEncoding = teBase64;
        streamed.StreamAttachments = true;
        streamed.AttachedFiles.Add(path);
        streamed.AttachedFiles.Add(Write("notes.txt", "a\r\n"));
        streamed.FillRawMail();
        ASSERT_EQ(streamed.StreamedParts.size(), 2u);
        // With streaming the encoded lines are not kept on the attachment; the reader produces
        // them when asked.
        EXPECT_TRUE(streamed.AttachedFiles[0].Lines.empty());

        // Splice the streamed text in and give both the same boundary.
        Lines spliced;
        std::size_t next = 0;
        // The loop runs to RawMail.size() inclusive so a part placed after the last line is still
        // spliced in.
        for (std::size_t i = 0; i <= streamed.RawMail.size(); ++i) {
            // Parts are inserted in list order before line i; next < 2 bounds it by the two
            // attachments added above.
            for (; next < 2 && streamed.StreamedParts[next].BeforeLine == i; ++next) {
                const auto& part = streamed.StreamedParts[next];
                TBase64LineReader reader(streamed.AttachedFiles[part.Item]);
                std::string text;
                while (reader.AppendNext(text)) {
                }
                // EncodedSize announced in StreamedParts must equal what the reader produces, so a
                // size can be given before the data is read.
                EXPECT_EQ(text.size(), part.EncodedSize) << size;
                for (std::string& l : SplitLines(text))
                    spliced.push_back(l);
            }
            if (i < streamed.RawMail.size())
                spliced.push_back(streamed.RawMail[i]);
        }
        const std::string a = whole.RawMail[8].substr(whole.RawMail[8].find("--_ORN"), 25);
        const std::string b = streamed.RawMail[8].substr(streamed.RawMail[8].find("--_ORN"), 25);
        Lines expected = whole.RawMail;
        for (std::string& l : spliced)
            if (std::size_t at = l.find(b); at != std::string::npos)
                l.replace(at, b.size(), a);
        expected[0] = spliced[0];  // message ids differ too
        EXPECT_EQ(spliced, expected) << size;
    }
}

TEST_F(WriterFiles, StreamedMissingAttachmentStopsBeforeAnythingIsWritten)
{
    TOrnMsg m;
    Fill(m);
    m.StreamAttachments = true;
    m.AttachedFiles.Add((dir_ / "gone.bin").string());
    // With streaming the missing file is found before writing, raised as std::system_error, and
    // neither RawMail nor StreamedParts is left filled.
    EXPECT_THROW(m.FillRawMail(), std::system_error);
    EXPECT_TRUE(m.RawMail.empty());
    EXPECT_TRUE(m.StreamedParts.empty());
}

// Names readers would show as garbage are encoded (RFC 2047 in name,
// RFC 2231 in filename*); plain names stay quoted as they are.
TEST_F(WriterFiles, AttachmentNamesAndSenderNameOutsideAsciiAreEncoded)
{
    struct Case {
        const char* file;
        const char* typeLine;
        const char* dispositionLine;
    } cases[] = {
        {"plain name.txt", "Content-Type: text/plain; name=\"plain name.txt\"",
         "Content-Disposition: attachment; filename=\"plain name.txt\""},
        {"\xE5\xA0\xB1\xE5\x91\x8A.txt", "Content-Type: text/plain; name=\"=?UTF-8?B?5aCx5ZGKLnR4dA==?=\"",
         "Content-Disposition: attachment; filename*=UTF-8''%E5%A0%B1%E5%91%8A.txt"},
        {"say \"hi\".txt", "Content-Type: text/plain; name=\"=?ISO-8859-1?B?c2F5ICJoaSIudHh0?=\"",
         "Content-Disposition: attachment; filename*=ISO-8859-1''say%20%22hi%22.txt"},
    };
    for (const Case& c : cases) {
        TOrnMsg m;
        Fill(m);
        m.UserName = "\xE5\xAE\x89";   // 安
        m.AttachedFiles.Add(Write(c.file, "x"));
        m.FillRawMail();
        // The non-ASCII sender name is written as a UTF-8 encoded word before the address in angle
        // brackets.
        EXPECT_EQ(HeadOf(m)[3], "From: =?UTF-8?B?5a6J?= <ann@example.org>");
        Lines body = BodyOf(m);
        // Index 8 is the attachment's Content-Type and 10 its Content-Disposition, after the seven
        // lines of the text part and its delimiter.
        EXPECT_EQ(body[8], c.typeLine);
        EXPECT_EQ(body[10], c.dispositionLine);
    }
}

TEST(Writer, DeclaredCharsetFollowsTheBytes)
{
    // The charset is chosen from the subject and all text lines together: ASCII alone gives
    // ISO-8859-1, valid UTF-8 gives UTF-8.
    EXPECT_EQ(CharSetOfText("Hi", {"plain", ""}), "ISO-8859-1");
    EXPECT_EQ(CharSetOfText("Hi", {"\xE4\xBD\xA0\xE5\xA5\xBD"}), "UTF-8");
    EXPECT_EQ(CharSetOfText("\xE4\xBD\xA0", {}), "UTF-8");
    EXPECT_EQ(CharSetOfText("\xA4\xA4\xA4\xE5", {}), "Big5");
    // One line that is not valid UTF-8 makes the whole message Big5, even when another line is
    // UTF-8.
    EXPECT_EQ(CharSetOfText("ok", {"\xE4\xBD\xA0", "\xA4\xA4"}), "Big5");
}
