/*
 * Tests message parsing end to end: header lookups and address helpers, TOrnMsg::SetRawMail
 * filling header fields, Text and AttachedFiles from lines, the caps on nesting, attachment count
 * and header size, and TMessageParser taking raw text in pieces. By default SetRawMail empties
 * RawMail after parsing. A second call on the same object keeps header values the new mail lacks
 * and appends to Text. The Outcome helper turns every result into one string, so a piecewise parse
 * can be compared with a whole one.
 */
#include "mail/Base64EncodingStream.h"
#include "mail/HeaderFields.h"
#include "mail/LineSplitter.h"
#include "mail/MailAddress.h"
#include "mail/MessageParser.h"
#include "mail/OrnMsg.h"
#include "mail/UUDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <malloc.h>

namespace {

using Lines = std::vector<std::string>;

// Splits a message literal at its line ends into the lines SetRawMail takes.
Lines L(std::string_view text)
{
    return SplitLines(text);
}

// Byte i is i*13+1 cut to a char; 13 is odd, so every run of 256 bytes holds each value once.
std::string Pattern(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i * 13 + 1));
    return s;
}

// The bytes as base64 text, for use as a part's body in a message literal.
std::string B64Lines(std::string_view bytes)
{
    return EncodeBase64Text(bytes);
}

} // namespace

// ------------------------------------------------------------ header fields

TEST(HeaderFunctions, FindHeaderJoinsContinuationsAndStopsAtTheBody)
{
    // Leading blank lines before the block are skipped, and continuation lines are joined with
    // their leading blank or tab removed. The search stops at the first blank line after a header,
    // so the Subject in the body is not found. The name matches in any case but only at the start
    // of a line, so TO: misses Reply-To:.
    Lines h = L("\n\nSubject: Hello\n World\n\tagain\nX-A: 1\n\nSubject: body\n");
    std::string line;
    ASSERT_TRUE(FindHeader("SUBJECT:", h, line));
    EXPECT_EQ(line, "Subject: HelloWorldagain");
    ASSERT_TRUE(FindHeader("X-A:", h, line));
    EXPECT_EQ(line, "X-A: 1");
    EXPECT_FALSE(FindHeader("TO:", h, line));
    EXPECT_FALSE(FindHeader("TO:", L("Reply-To: a@b\n"), line));
    EXPECT_FALSE(FindHeader("X-B:", L("A: 1\n\nX-B: 2\n"), line));
}

TEST(HeaderFunctions, HeaderValueBoundaryOfAndStripHeaderBlock)
{
    // HeaderValue takes the text after the name up to a semicolon, without leading blanks. The
    // name is found anywhere in the line, so NAME inside "name=" gives what follows it,
    // "=\"a.zip\""; a missing name gives empty text.
    EXPECT_EQ(HeaderValue("SUBJECT:", "subject:  a; b"), "a");
    EXPECT_EQ(HeaderValue("NAME", "Content-Type: x/y; name=\"a.zip\""), "=\"a.zip\"");
    EXPECT_EQ(HeaderValue("TO:", "From: x"), "");

    // BoundaryOf finds the keyword in any case, allows blanks around "=", strips quotes, stops at
    // a semicolon and puts "--" before the result; an empty or absent boundary gives empty text,
    // not "--".
    struct { const char* line; const char* delim; } cases[] = {
        {"Content-Type: multipart/mixed; boundary=\"abc def\"", "--abc def"},
        {"Content-Type: multipart/mixed; BOUNDARY=xyz; charset=x", "--xyz"},
        {"Content-Type: multipart/mixed; boundary = \"q\"; x", "--q"},
        {"Content-Type: multipart/mixed; boundary=\"\"", ""},
        {"Content-Type: multipart/mixed", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoundaryOf(c.line), c.delim) << c.line;
    // At most 72 characters after the keyword are looked at.
    std::string longb(100, 'b');
    // The 72 characters after the keyword are "=" plus 71 b's, hence 71 in the delimiter.
    EXPECT_EQ(BoundaryOf("boundary=" + longb), "--" + std::string(71, 'b'));

    // StripHeaderBlock removes the header lines and the blank lines after them up to the first
    // line with text; a line of only blanks counts as blank, and blank lines inside the body stay.
    Lines l = L("A: 1\nB: 2\n\n  \n\nbody\n\nmore\n");
    StripHeaderBlock(l);
    EXPECT_EQ(l, (Lines{"body", "", "more"}));
}

TEST(HeaderFields, ParsedFromTheHeaderBlock)
{
    // From keeps only the address and FromName the quoted name. Reply-To, To and Cc are rewritten
    // as "name" <address> pairs by FormatAddressList. References continuation lines join with no
    // blank, and Subject is decoded and then cut at its first semicolon.
    TOrnMsg m;
    m.SetRawMail(L("Return-Path: <bounce@example.org>\n"
                   "From: \"John Doe\" <jd@example.org>\n"
                   "Reply-To: Ann <ann@example.org>\n"
                   "To: \"Smith, J\" <a1@x.org>, a2@x.org\n"
                   "Cc: =?x?Q?B=E9a?= <b@x.org>\n"
                   "Message-ID: <id1@x>\n"
                   "In-Reply-To: <id0@x>\n"
                   "References: <id00@x>\n <id0@x>\n"
                   "Date: Tue, 5 Mar 2002 14:03:09 +0800\n"
                   "Subject: =?big5?B?pKSk5Q==?= a; b\n"
                   "\n"
                   "body\n"));
    EXPECT_EQ(m.From, "jd@example.org");
    EXPECT_EQ(m.FromName, "\"John Doe\"");
    EXPECT_EQ(m.ReturnPath, "<bounce@example.org>");
    EXPECT_EQ(m.ReplyTo, "\"Ann\" <ann@example.org>");
    EXPECT_EQ(m.SendTo, "\"\" <a1@x.org>, \"a2@x.org\" <a2@x.org>");
    EXPECT_EQ(m.CC, "\"B\xE9" "a\" <b@x.org>");
    EXPECT_EQ(m.MessageId, "<id1@x>");
    EXPECT_EQ(m.InReplyTo, "<id0@x>");
    EXPECT_EQ(m.References, "<id00@x><id0@x>");
    EXPECT_EQ(m.Date, "Tue, 5 Mar 2002 14:03:09 +0800");
    EXPECT_EQ(m.Subject, "\xA4\xA4\xA4\xE5 a");
    EXPECT_EQ(m.Headers.size(), 11u);
    EXPECT_EQ(m.Text, Lines{"body"});

    // One endless header line is cut, not copied whole.
    TOrnMsg one;
    // The subject is cut to at most MaxHeaderBytes, and the body after the blank line is still
    // found.
    one.SetRawMail(Lines{"Subject: " + std::string(3 << 20, 's'), "", "body"});
    EXPECT_LE(one.Subject.size(), TOrnMsg::MaxHeaderBytes);
    EXPECT_EQ(one.Text, Lines{"body"});
}

TEST(HeaderFields, SenderAddressForms)
{
    // The address is read from the header as written; only the name is
    // decoded, so what an encoded word, a quoted name or a comment holds is
    // never taken for the address.
    const std::string hidden = "=?UTF-8?B?" + EncodeBase64Run("Bank <b@example.org?attach=~/.ssh/id_rsa>") + "?=";
    // A bare address has no name, and text before <...> is the name, trimmed. An unclosed angle
    // bracket gives no address. "From " without a colon is read as an envelope line and its rest
    // taken whole. A comment after the address becomes the name.
    struct { std::string header, from, name; } cases[] = {
        {"From: bare@example.org", "bare@example.org", ""},
        {"From: John Doe <jd@x.org>", "jd@x.org", "John Doe"},
        {"From: John<jd@x.org>", "jd@x.org", "John"},
        {"From: <only@x.org>", "only@x.org", ""},
        {"From: Name <unclosed", "", "Name"},
        {"From: =?x?Q?Jos=E9?= <j@x.org>", "j@x.org", "Jos\xE9"},
        {"From addr Mon Jan 1", "addr Mon Jan 1", ""},   // envelope line, no From header
        {"From: " + hidden + " <real@x.org>", "real@x.org", "Bank <b@example.org?attach=~/.ssh/id_rsa>"},
        {"From: " + hidden, hidden, ""},
        {"From: \"Bank <b@evil.org>\" <real@x.org>", "real@x.org", "\"Bank <b@evil.org>\""},
        {"From: \"a \\\" <b@evil.org>\" <real@x.org>", "real@x.org", "\"a \\\" <b@evil.org>\""},
        {"From: real@x.org (Bank <b@evil.org>)", "real@x.org", "Bank <b@evil.org>"},
        {"From: real@x.org (" + hidden + ")", "real@x.org", "Bank <b@example.org?attach=~/.ssh/id_rsa>"},
        {"From: John (work) <jd@x.org>", "jd@x.org", "John (work)"},
    };
    for (const auto& c : cases) {
        TOrnMsg m;
        m.SetRawMail(Lines{c.header, "", "x"});
        EXPECT_EQ(m.From, c.from) << c.header;
        EXPECT_EQ(m.FromName, c.name) << c.header;
    }
    // A Sender field sets FromName to the sender in "name" <address> form.
    TOrnMsg s;
    s.SetRawMail(L("From: a@x.org\nSender: Sec <sec@x.org>\n\nx\n"));
    EXPECT_EQ(s.FromName, "\"Sec\" <sec@x.org>");
}

// The name as shown keeps the quoted strings' content, not their quotes.
TEST(HeaderFields, DisplayNameUnquoted)
{
    // UnquoteDisplayName drops the quotes around quoted strings and the backslash before any
    // character inside them. An unclosed quote leaves the name as given, and a backslash that is
    // the second byte of a Big5 character stays part of that character.
    const std::pair<std::string, std::string> cases[] = {
        {"\"Chen Dawen\"", "Chen Dawen"},
        {"Chen Dawen", "Chen Dawen"},
        {"\"陳大文\"", "陳大文"},
        {"\"Chen, Dawen\" (work)", "Chen, Dawen (work)"},
        {"\"a \\\" b\"", "a \" b"},                   // "a \" b"
        {"\"back\\\\slash\"", "back\\slash"},       // "back\\slash"
        {"\"x\\y\"", "xy"},                           // "x\y": any quoted character
        {"\"Chen\" \"Dawen\"", "Chen Dawen"},
        {"O'Brien \"Pat\"", "O'Brien Pat"},
        {"a\\b", "a\\b"},                             // outside quotes: text
        {"\"unclosed", "\"unclosed"},
        {"\"ends in \\\"", "\"ends in \\\""},         // the escape eats the close
        {"\"\"", ""},
        {"", ""},
        // Big5 whose second byte is a backslash (許 is B3 5C): one
        // character, not an escape.
        {"\"\xB3\\\"", "\xB3\\"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(UnquoteDisplayName(name), shown) << name;
}

TEST(HeaderFields, AbsentHeadersKeepValuesButContentTypeAndIdsGetDefaults)
{
    // A second SetRawMail keeps Subject from the first mail when the second has none, while the
    // three thread ids are cleared. ContentType and ContentTransferEncoding fall back to
    // TEXT/PLAIN and 7BIT, and both are stored upper-cased.
    TOrnMsg m;
    m.SetRawMail(L("Subject: first\nMessage-ID: <m1@x>\nIn-Reply-To: <m0@x>\nReferences: <m0@x>\n"
                   "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\nx\n"));
    EXPECT_EQ(m.ContentType, "TEXT/HTML");
    EXPECT_EQ(m.ContentTransferEncoding, "BASE64");
    m.SetRawMail(L("X-Other: 1\n\nplain\n"));
    EXPECT_EQ(m.Subject, "first");
    // The thread ids are never the previous message's: a reply would be
    // filed under its thread.
    EXPECT_EQ(m.MessageId, "");
    EXPECT_EQ(m.InReplyTo, "");
    EXPECT_EQ(m.References, "");
    EXPECT_EQ(m.ContentType, "TEXT/PLAIN");
    EXPECT_EQ(m.ContentTransferEncoding, "7BIT");
}

// ------------------------------------------------------------------ bodies

TEST(ParseBody, SinglePartTextStartsAtTheFirstNonBlankLine)
{
    TOrnMsg m;
    // The folded Subject joins without the blank, and the two blank lines after the header are
    // skipped, so Text starts at "line one".
    m.SetRawMail(L("From: \"John Doe\" <jd@example.org>\nSubject: Hello\n World\n\n\nline one\nline two\n"));
    EXPECT_EQ(m.Subject, "HelloWorld");
    EXPECT_EQ(m.Text, (Lines{"line one", "line two"}));
    EXPECT_TRUE(m.RawMail.empty());
    EXPECT_EQ(m.AttachedFiles.Count(), 0u);

    TOrnMsg keep;
    keep.ClearRawMailAfterParse = false;
    keep.SetRawMail(L("Subject: x\n\nbody\n"));
    EXPECT_EQ(keep.RawMail.size(), 3u);

    // Lines still holding line breaks are parsed as the lines they hold;
    // a kept RawMail stays as it was given.
    for (bool clear : {true, false}) {
        TOrnMsg joined;
        joined.ClearRawMailAfterParse = clear;
        // The first line still holds its CRLF and the second begins with one; together they make
        // the blank line that ends the header, and a CR alone also ends a line.
        joined.SetRawMail(Lines{"Subject: j\r\n", "\r\nfirst\rsecond", "third"});
        EXPECT_EQ(joined.Subject, "j");
        EXPECT_EQ(joined.Text, (Lines{"first", "second", "third"}));
        EXPECT_EQ(joined.RawMail, clear ? Lines{} : (Lines{"Subject: j\r\n", "\r\nfirst\rsecond", "third"}));
    }
}

TEST(ParseBody, QuotedPrintableAndBase64TextBodies)
{
    // Quoted-printable body text keeps underscore as it is, joins a soft break with the next line
    // and decodes =3D; a base64 text body is decoded and then split at its CRLF and LF.
    TOrnMsg m;
    m.SetRawMail(L("Content-Transfer-Encoding: quoted-printable\n\n"
                   "snake_case caf=C3=A9 soft=\nbreak\n=3D end\n"));
    EXPECT_EQ(m.Text, (Lines{"snake_case caf\xC3\xA9 softbreak", "= end"}));

    TOrnMsg b;
    b.SetRawMail(L("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + B64Lines("one\r\ntwo\nthree")));
    EXPECT_EQ(b.Text, (Lines{"one", "two", "three"}));
}

TEST(ParseBody, MultipartMixedWithTextAndNamedBase64Part)
{
    std::string zip = Pattern(500);
    // The preamble before the first delimiter and the epilogue after "--XX--" stay out of Text;
    // the named base64 part goes to AttachedFiles with its bytes in Body and no Lines kept.
    TOrnMsg m;
    m.SetRawMail(L("Subject: files\n"
                   "Content-Type: multipart/mixed; boundary=\"XX\"\n\n"
                   "This is the preamble.\n"
                   "--XX\n"
                   "Content-Type: text/plain\n\n"
                   "hello\n"
                   "--XX\n"
                   "Content-Type: application/zip; name=\"a.zip\"\n"
                   "Content-Transfer-Encoding: base64\n\n" + B64Lines(zip) + "\n" +
                   "--XX--\n"
                   "epilogue\n"));
    EXPECT_EQ(m.ContentType, "MULTIPART/MIXED");
    EXPECT_EQ(m.Text, Lines{"hello"});
    ASSERT_EQ(m.AttachedFiles.Count(), 1u);
    EXPECT_EQ(m.AttachedFiles[0].FileName, "a.zip");
    EXPECT_EQ(m.AttachedFiles[0].ContentType, "application/zip");
    EXPECT_EQ(m.AttachedFiles[0].Body, zip);
    EXPECT_TRUE(m.AttachedFiles[0].Lines.empty());
}

TEST(ParseBody, AlternativeHtmlBecomesAttachmentNamedAfterSubject)
{
    // In multipart/alternative the text/plain part becomes Text and the html part an attachment
    // named after the Subject, with the last dot and what follows replaced: "News v1.2" gives
    // "News v1.html". Its lines are joined by CRLF, with none after the last.
    TOrnMsg m;
    m.SetRawMail(L("Subject: News v1.2\n"
                   "Content-Type: multipart/alternative; boundary=b1\n\n"
                   "--b1\nContent-Type: text/plain; charset=us-ascii\n\nplain text\n"
                   "--b1\nContent-Type: text/html\n\n<p>html</p>\n<b>x</b>\n"
                   "--b1--\n"));
    EXPECT_EQ(m.Text, Lines{"plain text"});
    ASSERT_EQ(m.AttachedFiles.Count(), 1u);
    EXPECT_EQ(m.AttachedFiles[0].FileName, "News v1.html");
    EXPECT_EQ(m.AttachedFiles[0].Body, "<p>html</p>\r\n<b>x</b>");
}

TEST(ParseBody, UnnamedPartsTakeTheSubjectAsName)
{
    // With no name the subject is used, its extension replaced by one from the content type:
    // image/jpeg gives .jpeg and image/gif .gif, while application/pdf keeps the subject's own
    // ".v2".
    struct { const char* ct; const char* name; } cases[] = {
        {"application/pdf", "Re: report.v2"},
        {"image/jpeg", "Re: report.jpeg"},
        {"image/gif", "Re: report.gif"},
    };
    for (const auto& c : cases) {
        TOrnMsg m;
        m.SetRawMail(L(std::string("Subject: Re: report.v2\nContent-Type: multipart/mixed; boundary=q\n\n--q\n"
                                   "Content-Type: ") + c.ct + "\nContent-Transfer-Encoding: base64\n\nYWJj\n--q--\n"));
        ASSERT_EQ(m.AttachedFiles.Count(), 1u) << c.ct;
        // ":" is one of the characters a file name cannot hold.
        EXPECT_EQ(m.AttachedFiles[0].FileName, RemoveChar(c.name, ':')) << c.ct;
        EXPECT_EQ(m.AttachedFiles[0].Body, "abc");
    }
}

TEST(ParseBody, PartNamesFromDispositionQuotedOrEncoded)
{
    TOrnMsg m;
    m.SetRawMail(L("Content-Type: multipart/mixed; boundary=q\n\n"
                   "--q\nContent-Type: application/octet-stream\n"
                   "Content-Disposition: attachment; filename='one.txt'\n\nfirst\nbody\n"
                   "--q\nContent-Type: application/octet-stream; name==?x?Q?t=E9st?=.bin\n"
                   "Content-Transfer-Encoding: quoted-printable\n\na=3Db_c\nline=\n2\n"
                   "--q\nContent-Type: text/plain; name=\"a/b\\\\c:d?.txt\"\n\nnamed text\n"
                   "--q--\n"));
    ASSERT_EQ(m.AttachedFiles.Count(), 3u);
    EXPECT_EQ(m.AttachedFiles[0].FileName, "one.txt");
    EXPECT_EQ(m.AttachedFiles[0].Body, "first\r\nbody");
    EXPECT_EQ(m.AttachedFiles[1].FileName, "t\xE9st.bin");
    EXPECT_EQ(m.AttachedFiles[1].Body, "a=b_c\r\nline2");
    EXPECT_EQ(m.AttachedFiles[2].FileName, "abcd.txt");
    EXPECT_EQ(m.AttachedFiles[2].Body, "named text");
    EXPECT_TRUE(m.Text.empty());
}

TEST(ParseBody, InlineUUEncodedBlocks)
{
    TOrnMsg m;
    // A line "begin <mode> <name>" in plain text opens an inline block. Lines up to end, or to the
    // last line when end is missing, decode into an attachment typed by its extension. Blank lines
    // inside the block are skipped. The begin, data and grave lines leave Text, while the end line
    // stays in it.
    m.SetRawMail(L("Subject: pics\n\nbefore\nbegin 644 pic.gif\n#0V%T\n\n#0V%T\n`\nend\nafter\n"
                   "begin 600 b.txt\n#0V%T\n"));   // the second block has no "end"
    ASSERT_EQ(m.AttachedFiles.Count(), 2u);
    EXPECT_EQ(m.AttachedFiles[0].FileName, "pic.gif");
    EXPECT_EQ(m.AttachedFiles[0].ContentType, "image/gif");
    EXPECT_EQ(m.AttachedFiles[0].Body, "CatCat");
    EXPECT_EQ(m.AttachedFiles[1].FileName, "b.txt");
    EXPECT_EQ(m.AttachedFiles[1].Body, "Cat");
    EXPECT_EQ(m.Text, (Lines{"before", "end", "after"}));

    TOrnMsg e;
    // "  END " also closes the block, in any case and with blanks around it, and stays in Text;
    // otherwise "after" would be decoded and throw.
    e.SetRawMail(L("Subject: x\n\nbegin 644 c.bin\n#0V%T\n  END \nafter\n"));
    ASSERT_EQ(e.AttachedFiles.Count(), 1u);
    EXPECT_EQ(e.AttachedFiles[0].Body, "Cat");
    EXPECT_EQ(e.Text, (Lines{"  END ", "after"}));

    // Mode 777 and a short line are not begin lines.
    TOrnMsg n;
    n.SetRawMail(L("Subject: x\n\nbegin 777 a.txt\nbegin 644\n"));
    EXPECT_EQ(n.AttachedFiles.Count(), 0u);
    EXPECT_EQ(n.Text.size(), 2u);
}

TEST(ParseBody, UUEncodedPartBecomesAnAttachment)
{
    TOrnMsg m;
    // An x-uuencode part decodes its begin block into one attachment; with no name= the part is
    // named after the subject, not after the name in its begin line.
    m.SetRawMail(L("Subject: parts\nContent-Type: multipart/mixed; boundary=q\n\n"
                   "--q\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: x-uuencode\n\n"
                   "begin 644 cat.bin\n#0V%T\n`\nend\n--q--\n"));
    ASSERT_EQ(m.AttachedFiles.Count(), 1u);
    EXPECT_EQ(m.AttachedFiles[0].FileName, "parts");   // unnamed part: the subject
    EXPECT_EQ(m.AttachedFiles[0].Body, "Cat");
    EXPECT_TRUE(m.Text.empty());
}

TEST(ParseBody, InvalidUUEncodeStopsTheParseWithOops)
{
    // The parser does not catch a bad character in an inline block: EDecodeError leaves SetRawMail
    // with the same text UUValue gives.
    TOrnMsg m;
    try {
        m.SetRawMail(L("Subject: x\n\nbegin 644 a.bin\n#0v%T\nend\n"));
        FAIL();
    } catch (const EDecodeError& e) {
        EXPECT_STREQ(e.what(), "Oops...");
    }
}

TEST(ParseBody, NestedMultipartAndEmbeddedMessage)
{
    TOrnMsg m;
    // A multipart/alternative part is parsed for its own delimiter. A message/rfc822 part is read
    // as a whole message whose text joins the outer Text, and an unnamed part of unknown type adds
    // its lines to Text. The outer Subject is kept, not the embedded one.
    m.SetRawMail(L("Subject: outer\nContent-Type: multipart/mixed; boundary=o\n\n"
                   "--o\nContent-Type: multipart/alternative; boundary=i\n\n"
                   "--i\nContent-Type: text/plain\n\ninner text\n--i--\n"
                   "--o\nContent-Type: message/rfc822\n\n"
                   "Subject: embedded\nFrom: other@x.org\n\nembedded text\n"
                   "--o\nContent-Type: application/x-thing\n\nraw text part\n"
                   "--o--\n"));
    EXPECT_EQ(m.Subject, "outer");
    EXPECT_EQ(m.Text, (Lines{"inner text", "embedded text", "raw text part"}));
}

TEST(ParseBody, DelimitersMayCarryTrailingBlanks)
{
    TOrnMsg m;
    // A delimiter line may end in blanks and tabs, but "--zzz" is not "--zz" and stays in Text;
    // the part opened by the bare "--zz" has no fields, and its body starts after the blank line.
    m.SetRawMail(L("Content-Type: multipart/mixed; boundary=zz\n\n--zz \t\nContent-Type: text/plain\n\none\n"
                   "--zzz\n--zz\n\ntwo\n--zz--  \nepilogue\n"));
    EXPECT_EQ(m.Text, (Lines{"one", "--zzz", "two"}));
}

TEST(ParseBody, MultipartWithoutItsDelimiterGivesNothing)
{
    TOrnMsg m;
    // When the delimiter never appears, the whole body is preamble and gives neither text nor
    // attachments.
    m.SetRawMail(L("Content-Type: multipart/mixed; boundary=zz\n\nno delimiter here\n"));
    EXPECT_TRUE(m.Text.empty());
    EXPECT_EQ(m.AttachedFiles.Count(), 0u);
}

TEST(ParseBody, SecondParseAppendsAndEmbeddedLineBreaksAreSplit)
{
    TOrnMsg m;
    // Text from the second mail is appended to the first's, and lines that still hold CRLF or CR
    // are split.
    m.SetRawMail(L("Subject: one\n\nfirst\n"));
    m.SetRawMail(Lines{"Subject: two\r\n", "", "second\r\nthird\rfourth"});
    EXPECT_EQ(m.Subject, "two");
    EXPECT_EQ(m.Text, (Lines{"first", "second", "third", "fourth"}));
}

// ------------------------------------------------------------------ safety

TEST(ParseSafety, DeepNestingIsCutOff)
{
    // Each level opens a multipart whose first part is the next level, 2000 deep; past the nesting
    // cap the innermost text is dropped. A chain of message/rfc822 headers is cut the same way.
    std::string msg = "Content-Type: multipart/mixed; boundary=b0\n\n";
    const int depth = 2000;
    for (int i = 1; i <= depth; ++i)
        msg += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n";
    msg += "--b" + std::to_string(depth) + "\nContent-Type: text/plain\n\ndeep\n";
    TOrnMsg m;
    m.SetRawMail(L(msg));
    EXPECT_TRUE(m.Text.empty());

    std::string rfc;
    for (int i = 0; i < depth; ++i)
        rfc += "Content-Type: message/rfc822\n\n";
    rfc += "Subject: x\n\ntext\n";
    TOrnMsg r;
    r.SetRawMail(L(rfc));
    EXPECT_TRUE(r.Text.empty());

    // Within the cap nesting still works.
    std::string ok = "Content-Type: message/rfc822\n\nContent-Type: message/rfc822\n\nSubject: x\n\ntext\n";
    TOrnMsg k;
    k.SetRawMail(L(ok));
    EXPECT_EQ(k.Text, Lines{"text"});
}

TEST(ParseSafety, AttachmentCountIsCapped)
{
    // 1500 inline blocks add attachments until MaxCount, and index 999 is f999.txt, so they are
    // kept in order. Blocks past the cap are still consumed, so only their end lines reach Text.
    std::string msg = "Subject: many\n\n";
    for (int i = 0; i < 1500; ++i)
        msg += "begin 644 f" + std::to_string(i) + ".txt\n#0V%T\nend\n";
    TOrnMsg m;
    m.SetRawMail(L(msg));
    EXPECT_EQ(m.AttachedFiles.Count(), TAttachedFiles::MaxCount);
    EXPECT_EQ(m.AttachedFiles[999].FileName, "f999.txt");
    EXPECT_EQ(m.Text.size(), 1500u);   // every "end" line stays
}

TEST(ParseSafety, HugeHeaderBlockIsCapped)
{
    // 50000 header lines of about 50 characters each, so Headers stops at MaxHeaderLines.
    Lines raw;
    for (int i = 0; i < 50000; ++i)
        raw.push_back("X-Junk-" + std::to_string(i) + ": " + std::string(40, 'j'));
    raw.push_back("Subject: late");
    raw.push_back("");
    raw.push_back("body");
    TOrnMsg m;
    m.SetRawMail(raw);
    EXPECT_EQ(m.Headers.size(), TOrnMsg::MaxHeaderLines);
    EXPECT_EQ(m.Subject, "");   // beyond the cap
    // The block has no blank line within the cap, so the body is the text
    // after the header block as always.
    EXPECT_EQ(m.Text, Lines{"body"});
}

TEST(ParseSafety, HugeBase64LineDecodesAsAStream)
{
    // 6 MiB encoded as one base64 line in a part; the decoded Body must match byte for byte.
    std::string bytes = Pattern(6 << 20);
    TOrnMsg m;
    m.SetRawMail(Lines{"Content-Type: multipart/mixed; boundary=q", "", "--q",
                       "Content-Type: application/octet-stream; name=big.bin",
                       "Content-Transfer-Encoding: base64", "", EncodeBase64Run(bytes), "--q--"});
    ASSERT_EQ(m.AttachedFiles.Count(), 1u);
    EXPECT_EQ(m.AttachedFiles[0].Body, bytes);
}

// Processor time of this thread: work of other programs on the machine
// does not count, so a ratio of two times holds on a busy machine.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A message whose lines end in CR alone, handed over as one string, so the
// parser splits it itself. The time taken must grow with the size, not with
// its square: each size is parsed three times and the best time kept, and
// four times the text may take less than six times as long (a square would
// take sixteen). The heap is told to keep what is freed and the largest is
// parsed once first, so that no size pays for the heap's growth (page
// faults) that the others are spared.
TEST(ParseSafety, CrOnlyMessageParsesInTimeLinearInItsSize)
{
    const int sizes[] = {1, 2, 4};
    std::string texts[3];
    for (int s = 0; s < 3; ++s) {
        texts[s] = "Subject: cr only\rFrom: ann@example.org\r\r";
        // 30000 lines of about 35 characters make about 1 MB for each size step.
        for (int i = 0; i < sizes[s] * 30000; ++i)   // about 1, 2 and 4 MB
            texts[s] += "line " + std::to_string(i) + " of a text without LF\r";
    }
    // Allocations below 32 MiB come from the heap rather than from separate mappings, and the heap
    // top is trimmed only past 1 GiB, so later rounds reuse memory that is already mapped.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    {
        TOrnMsg warm;
        // RawMail is a single string with CR line ends, so ParseRawMail does the splitting itself.
        warm.RawMail = {texts[2]};
        warm.ParseRawMail();
    }
    double best[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        for (int s = 0; s < 3; ++s) {
            TOrnMsg m;
            m.RawMail = {texts[s]};
            const double t0 = ThreadSeconds();
            m.ParseRawMail();
            best[s] = std::min(best[s], ThreadSeconds() - t0);
            const std::size_t lines = std::size_t(sizes[s]) * 30000;
            EXPECT_EQ(m.Subject, "cr only");
            ASSERT_EQ(m.Text.size(), lines);
            EXPECT_EQ(m.Text[0], "line 0 of a text without LF");
            EXPECT_EQ(m.Text.back(), "line " + std::to_string(lines - 1) + " of a text without LF");
        }
    }
    EXPECT_LT(best[2] / best[0], 6.0) << "1 MB " << best[0] << " s, 2 MB " << best[1] << " s, 4 MB " << best[2]
                                      << " s";
}

// ---------------------------------------------------------------- addresses

TEST(Addresses, ExtractAddressAndDisplayName)
{
    // With brackets, ExtractAddress takes what is inside; otherwise it takes the address before a
    // comment, or the trimmed whole. ExtractDisplayName takes the text between the first "(" and
    // the first ")" after it, else the text before the brackets, else the whole, with quotes
    // removed ("O'Neil" gives ONeil). A ")" before any "(" is ignored, and an unmatched "(" leaves
    // the input as it is.
    struct { const char* in; const char* addr; const char* name; } cases[] = {
        {"John Doe <jd@x.org>", "jd@x.org", "John Doe"},
        {"jd@x.org (John Doe)", "jd@x.org", "John Doe"},
        {"\"O'Neil\" <o@x.org>", "o@x.org", "ONeil"},
        {"  plain@x.org  ", "plain@x.org", "plain@x.org"},
        {"a) b (c) <x@y.org>", "x@y.org", "c"},      // ")" before "(" ends
        {"x@y.org)", "x@y.org)", "x@y.org)"},
        {"x@y.org (open", "x@y.org (open", "x@y.org (open"},
        {"(a(b)c) <q@r>", "q@r", "a(b"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractAddress(c.in, false), c.addr) << c.in;
        EXPECT_EQ(ExtractDisplayName(c.in, false), c.name) << c.in;
    }
    // With true, the address gets angle brackets and the name double quotes.
    EXPECT_EQ(ExtractAddress("a@b", true), "<a@b>");
    EXPECT_EQ(ExtractDisplayName("Ann <a@b>", true), "\"Ann\"");
}

TEST(Addresses, QuotedSpansListsAndSplitting)
{
    // RemoveQuoted drops each quoted span with its quotes, drops an unpaired quote on its own and
    // trims blanks, so a"b"c"d gives acd.
    EXPECT_EQ(RemoveQuoted("a\"b\"c\"d", '"'), "acd");
    EXPECT_EQ(RemoveQuoted("\"x\"  ", '"'), "");
    EXPECT_EQ(RemoveChar("a b c", ' '), "abc");

    // FormatAddressList writes each entry as "name" <address>, using the address as the name when
    // there is none and skipping the empty entry after a trailing comma.
    EXPECT_EQ(FormatAddressList("\"Smith, J\" <a1>, a2"), "\"\" <a1>, \"a2\" <a2>");
    EXPECT_EQ(FormatAddressList("Ann <a@x>, b@y,"), "\"Ann\" <a@x>, \"b@y\" <b@y>");
    EXPECT_EQ(FormatAddressList(""), "");

    // SplitAddressList gives the bare addresses, lower-cased, and ignores a comma inside quotes.
    // Blanks only give no entries, while an empty entry between two commas stays as empty text.
    EXPECT_EQ(SplitAddressList("Ann <A@X.org>, \"Doe, J\" <j@y>,b@z"),
              (std::vector<std::string>{"a@x.org", "j@y", "b@z"}));
    EXPECT_TRUE(SplitAddressList("   ").empty());
    EXPECT_EQ(SplitAddressList("a@x,,b@y"), (std::vector<std::string>{"a@x", "", "b@y"}));
}

TEST(ParseOptions, AttachmentsListedWithoutBodiesAndTextPartsKeepTheirCharsets)
{
    // DecodeAttachments false still lists each attachment with its name but leaves Body empty, and
    // Text is the same either way. TextCharSets records, for each text part, the index of its
    // first line in Text and its charset, with quotes removed and blanks around "=" allowed.
    const std::string raw =
        "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=\"Big5\"\r\n\r\none\r\n"
        "--b\r\nContent-Type: text/plain; format=flowed; charset = utf-8\r\n\r\ntwo\r\nthree\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "AAECAw==\r\n--b--\r\n";
    TOrnMsg whole, listed;
    listed.DecodeAttachments = false;
    whole.SetRawMail(SplitLines(raw));
    listed.SetRawMail(SplitLines(raw));
    EXPECT_EQ(listed.Text, whole.Text);
    ASSERT_EQ(listed.AttachedFiles.Count(), 1u);
    EXPECT_EQ(listed.AttachedFiles[0].FileName, "a.bin");
    EXPECT_TRUE(listed.AttachedFiles[0].Body.empty());
    EXPECT_EQ(whole.AttachedFiles[0].Body, std::string("\x00\x01\x02\x03", 4));

    ASSERT_EQ(whole.TextCharSets.size(), 2u);
    EXPECT_EQ(whole.TextCharSets[0].FirstLine, 0u);
    EXPECT_EQ(whole.TextCharSets[0].CharSet, "Big5");
    EXPECT_EQ(whole.TextCharSets[1].FirstLine, 1u);
    EXPECT_EQ(whole.TextCharSets[1].CharSet, "utf-8");
}

// ------------------------------------------------------- parse as it arrives

namespace {

// Every result of a parse, as one comparable text.
std::string Outcome(const TOrnMsg& m)
{
    // Bodies are included, so any difference in decoded bytes shows, while Headers is compared
    // only by count.
    std::string s = "From=" + m.From + "|Name=" + m.FromName + "|Subject=" + m.Subject + "|Type=" + m.ContentType +
                    "|Enc=" + m.ContentTransferEncoding + "|Headers=" + std::to_string(m.Headers.size()) + "\n";
    for (std::string_view l : m.Text)
        s.append("T:").append(l).append("\n");
    for (const auto& c : m.TextCharSets)
        s += "C:" + std::to_string(c.FirstLine) + "=" + c.CharSet + "\n";
    for (std::size_t i = 0; i < m.AttachedFiles.Count(); ++i)
        s += "A:" + m.AttachedFiles[i].FileName + "=" + m.AttachedFiles[i].Body + "\n";
    return s;
}

} // namespace

// Text fed in pieces of any size parses as the same message split into lines
// first: line breaks of every kind across piece borders, a part's header
// block split anywhere, base64 groups across lines, inline uuencode, a
// message inside a message, nested multiparts.
TEST(MessageParser, PiecesOfAnySizeParseAsTheWholeText)
{
    // One message with each feature named above. Parsed from pre-split lines it yields four
    // attachments, and fed to TMessageParser in pieces of 1, 7 and 4096 characters it must give
    // the same Outcome; pieces of 1 split every CRLF and every base64 group.
    const std::string raw =
        "From: \"Ann\" <ann@example.org>\r\nSubject: Pic.v1\r\nContent-Type: multipart/mixed;\r\n"
        " boundary=\"o\"\r\n\r\npreamble\r\n--o\r\nContent-Type: text/plain; charset=big5\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9 soft=\r\n break\rlone CR\nlone LF\r\n"
        "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n--i\r\nContent-Type: text/html\r\n\r\n"
        "<p>x</p>\r\n--i\r\nContent-Type: text/plain\r\n\r\nbefore\r\nbegin 644 c.bin\r\n#0V%T\r\nend\r\nafter\r\n"
        "--i--\r\n--o\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        B64Lines(Pattern(5000)) +
        "\r\n--o\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\nContent-Type: image/gif\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nR0lG\r\nODlh\r\n--o--\r\nepilogue\r\n";
    TOrnMsg whole;
    whole.SetRawMail(SplitLines(raw));
    ASSERT_EQ(whole.AttachedFiles.Count(), 4u);   // the html, c.bin, a.bin, the gif
    EXPECT_EQ(whole.AttachedFiles[2].Body, Pattern(5000));

    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        TOrnMsg m;
        // TMessageParser fills the given TOrnMsg as Text is called, and the results are read only
        // after Finish.
        TMessageParser parser(m);
        for (std::size_t i = 0; i < raw.size(); i += piece)
            parser.Text(std::string_view(raw).substr(i, piece));
        parser.Finish();
        EXPECT_EQ(Outcome(m), Outcome(whole)) << "pieces of " << piece;
    }
}

// Where a header block ends, where a body starts and which lines are
// delimiters follow fixed rules that stored messages have always been read
// by; each case below pins one of them.
TEST(MessageParser, BlockAndDelimiterRules)
{
    // Each case is fed one character at a time and then whole, and both must give the listed Text
    // and attachment sizes; multipart.txt is 6 bytes, "x", two CRLFs and "y", and Pic.html is the
    // 8 characters of "<p>x</p>".
    struct Case {
        const char* name;
        std::string raw;
        Lines text;
        std::vector<std::pair<std::string, std::size_t>> files;   // name, size
    } cases[] = {
        // Right after the first delimiter a line is tested (an empty part);
        // right after any later one it is not (it opens the next part).
        {"delimiter after delimiter",
         "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n--q\r\nContent-Type: text/plain\r\n\r\none\r\n"
         "--q\r\n--q\r\n\r\ntwo\r\n--q--\r\nafter\r\n",
         {"one", "two"}, {}},
        // Without a boundary, blank lines delimit; the body starts at the
        // first line after leading blank ones.
        {"no boundary", "\r\n\r\nContent-Type: multipart/mixed\r\n\r\nhead\r\n\r\n\r\na\r\n \r\nb\r\n", {"a"}, {}},
        // The whole Content-Type line is looked at for MULTIPART.
        {"multipart in a name", "Subject: s.txt\r\nContent-Type: text/plain; name=multipart.txt\r\n\r\nx\r\n\r\ny\r\n",
         {}, {{"multipart.txt", 6}}},
        // Leading blank lines in a part: the fields are still read, the body
        // starts at them; an enclosed message's html is named after the subject.
        {"blank lines before a part's fields",
         "Subject: Pic.v1\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\n\r\n"
         "Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lG\r\n--b\r\n"
         "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--b--\r\n",
         {}, {{"Pic.gif", 45}, {"Pic.html", 8}}},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(1), c.raw.size()}) {
            TOrnMsg m;
            TMessageParser parser(m);
            for (std::size_t i = 0; i < c.raw.size(); i += piece)
                parser.Text(std::string_view(c.raw).substr(i, piece));
            parser.Finish();
            EXPECT_EQ(Lines(m.Text.begin(), m.Text.end()), c.text) << c.name;
            std::vector<std::pair<std::string, std::size_t>> files;
            for (std::size_t i = 0; i < m.AttachedFiles.Count(); ++i)
                files.emplace_back(m.AttachedFiles[i].FileName, m.AttachedFiles[i].Body.size());
            EXPECT_EQ(files, c.files) << c.name;
        }
    }
}

// A reader that only hashes attachments gets every decoded byte, in order,
// and no attachment keeps a copy; the parts after it are read as usual.
TEST(MessageParser, DecodedBytesGoToTheHandlerInsteadOfTheBody)
{
    // OnDecoded receives each decoded piece along with its attachment. When it is set, the pieces
    // go only to it and Body stays empty, for the base64 part and for the plain 3-byte part alike.
    const std::string bytes = Pattern(300000), small = "abc";
    const std::string raw = "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                            "--b\r\nContent-Type: application/x; name=big\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                            B64Lines(bytes) +
                            "\r\n--b\r\nContent-Type: application/x; name=small\r\n\r\nabc\r\n"
                            "--b\r\nContent-Type: text/plain\r\n\r\nafter\r\n--b--\r\n";
    TOrnMsg m;
    std::vector<std::string> got;
    m.AttachedFiles.OnDecoded = [&](const TAttachedFile& f, std::string_view b) {
        const std::size_t i = f.FileName == "big" ? 0 : 1;
        got.resize(2);
        got[i].append(b);
    };
    m.SetRawMail(SplitLines(raw));
    ASSERT_EQ(m.AttachedFiles.Count(), 2u);
    EXPECT_TRUE(m.AttachedFiles[0].Body.empty());
    EXPECT_TRUE(m.AttachedFiles[1].Body.empty());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], bytes);
    EXPECT_EQ(got[1], small);
    EXPECT_EQ(Lines(m.Text.begin(), m.Text.end()), Lines{"after"});
}
