// The IMAP response parser: exact bytes in, the parsed response (written
// out compactly) or the exact error out.
#include "mail/ImapResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes a parsed value compactly. Atoms are bare, NIL prints as NIL, strings are single-quoted
// unless streamed, and lists are written recursively with single spaces.
std::string Describe(const ImapItem& item)
{
    switch (item.kind) {
    case ImapItem::Kind::Atom: return item.text;
    case ImapItem::Kind::Nil: return "NIL";
    case ImapItem::Kind::String: return item.streamed ? "<streamed>" : "'" + item.text + "'";
    case ImapItem::Kind::List: {
        std::string out = "(";
        for (std::size_t i = 0; i < item.items.size(); ++i)
            out += (i ? " " : "") + Describe(item.items[i]);
        return out + ")";
    }
    }
    // Reached only when `kind` holds none of the four handled kinds.
    return "?";
}

// "T a1 OK [READ-WRITE] |done|", "U 3 FETCH ((UID 7))", "+ |go|".
std::string Describe(const ImapResponse& r)
{
    // The prefix depends on the kind: "T" plus the tag, "U", or "+" for a continuation.
    std::string out = r.kind == ImapResponse::Kind::Tagged ? "T " + r.tag + " "
                      : r.kind == ImapResponse::Kind::Untagged ? "U "
                                                                 : "+ ";
    // A numbered response such as "* 23 EXISTS" puts its number before the name.
    if (r.number)
        out += std::to_string(*r.number) + " ";
    out += r.name;
    // The code and its arguments go in brackets, as in "[UIDNEXT 5]" or "[PERMANENTFLAGS (...)]".
    if (!r.code.empty()) {
        out += " [" + r.code;
        for (const ImapItem& i : r.codeArgs)
            out += " " + Describe(i);
        out += "]";
    }
    // Text is framed by bars, so empty text shows as "||". A continuation has no name, so "+
    // idling" becomes "+ |idling|".
    if (r.IsStatus() || r.kind == ImapResponse::Kind::Continuation)
        out += (r.name.empty() ? "|" : " |") + r.text + "|";
    for (const ImapItem& i : r.data)
        out += " " + Describe(i);
    return out;
}

// Two stages share one error string. SplitImapResponse cuts the raw response out of the bytes, and
// ParseImapResponse reads its grammar. Whichever stage fails, the result is "error: " plus its
// message.
std::string Parse(const std::string& bytes)
{
    std::string error;
    // Errors found while cutting, such as an incomplete literal or trailing bytes, stop here
    // before any parsing.
    const std::optional<ImapRaw> raw = SplitImapResponse(bytes, error);
    if (!raw)
        return "error: " + error;
    // Only a response cut cleanly reaches the grammar.
    const std::optional<ImapResponse> r = ParseImapResponse(*raw, error);
    return r ? Describe(*r) : "error: " + error;
}

TEST(ImapResponse, ParsesTheGrammar)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        // Status responses, tagged and untagged, with and without codes.
        {"a1 OK [READ-WRITE] SELECT completed\r\n", "T a1 OK [READ-WRITE] |SELECT completed|"},
        {"a12 no [ALERT] Quota exceeded\r\n", "T a12 NO [ALERT] |Quota exceeded|"},
        {"a1 OK\r\n", "T a1 OK ||"},
        {"* OK [UIDNEXT 5] Predicted next UID\r\n", "U OK [UIDNEXT 5] |Predicted next UID|"},
        {"* OK [PERMANENTFLAGS (\\Answered \\Seen \\*)] Flags permitted.\r\n",
         "U OK [PERMANENTFLAGS (\\Answered \\Seen \\*)] |Flags permitted.|"},
        {"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] Dovecot ready.\r\n",
         "U OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] |Dovecot ready.|"},
        {"a3 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n", "T a3 OK [COPYUID 38505 304,319:320 3956:3958] |Done|"},
        {"* BYE Server shutting down\r\n", "U BYE |Server shutting down|"},
        {"* PREAUTH [CAPABILITY IMAP4rev1] Logged in as bob\r\n", "U PREAUTH [CAPABILITY IMAP4rev1] |Logged in as bob|"},
        // Continuations.
        {"+ idling\r\n", "+ |idling|"},
        {"+\r\n", "+ ||"},
        {"+ \r\n", "+ ||"},
        // Numbered data, unsolicited or not.
        {"* 23 EXISTS\r\n", "U 23 EXISTS"},
        {"* 4 expunge\r\n", "U 4 EXPUNGE"},
        {"* 4294967295 EXISTS\r\n", "U 4294967295 EXISTS"},
        {"* SEARCH 2 84 882\r\n", "U SEARCH 2 84 882"},
        {"* SEARCH\r\n", "U SEARCH"},
        {"* CAPABILITY IMAP4rev1 IDLE MOVE\r\n", "U CAPABILITY IMAP4rev1 IDLE MOVE"},
        // Quoted strings with their two escapes, NIL, nested lists.
        {"* LIST (\\HasNoChildren \\Trash) \".\" \"Deleted \\\"Items\\\" \\\\ old\"\r\n",
         "U LIST (\\HasNoChildren \\Trash) '.' 'Deleted \"Items\" \\ old'"},
        {"* LIST (\\Noselect) NIL \"\"\r\n", "U LIST (\\Noselect) NIL ''"},
        {"* NAMESPACE ((\"\" \".\")) NIL nil\r\n", "U NAMESPACE (('' '.')) NIL NIL"},
        {"* STATUS INBOX (MESSAGES 2 UNSEEN 1)\r\n", "U STATUS INBOX (MESSAGES 2 UNSEEN 1)"},
        {"* 1 FETCH (FLAGS ())\r\n", "U 1 FETCH (FLAGS ())"},
        // Literals, {n} and {n+}, one after another, empty, holding CR LF
        // and what looks like syntax.
        {"* 3 FETCH (UID 7 BODY[HEADER] {12}\r\nSubject: a\r\n BODY[TEXT]<0> {0}\r\n)\r\n",
         "U 3 FETCH (UID 7 BODY[HEADER] 'Subject: a\r\n' BODY[TEXT]<0> '')"},
        {"* LIST () \".\" {5+}\r\n(\")\\}\r\n", "U LIST () '.' '(\")\\}'"},
        {"* 1 FETCH (BODY[HEADER.FIELDS (DATE FROM)] {2}\r\nab)\r\n",
         "U 1 FETCH (BODY[HEADER.FIELDS (DATE FROM)] 'ab')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Parse(c.in), c.out);
    }
}

TEST(ImapResponse, RefusesWhatIsNotTheGrammar)
{
    struct Case {
        std::string in, error;
    };
    // Some refusals come from counting. "{5}" is followed only by "ab\r\n", which is 4 bytes, so
    // the response is incomplete. 4294967296 is one more than the 4294967295 the grammar test
    // accepts. 40 nested lists are too deep.
    const std::vector<Case> cases = {
        {"\r\n", "Empty response line."},
        {"*\r\n", "Missing space after \"*\"."},
        {"* \r\n", "Missing keyword."},
        {"a1\r\n", "Missing status after the tag."},
        {"a1 MAYBE fine\r\n", "Tagged response is not OK, NO or BAD."},
        {"a(1 OK x\r\n", "Missing status after the tag."},
        {"a\"1 OK x\r\n", "Invalid tag."},
        {"* 4294967296 EXISTS\r\n", "Number out of range."},
        {"* 3 OK hm\r\n", "Status response with a number."},
        {"* OK [UIDNEXT 5 fine\r\n", "Unterminated response code."},
        {"* OK [] x\r\n", "Empty response code."},
        {"* LIST (\\Noselect \".\" x\r\n", "Unterminated list."},
        {"* LIST () \"open\r\n", "Unterminated quoted string."},
        {"* LIST () \"a\\b\"\r\n", "Invalid escape in a quoted string."},
        {"* LIST () \".\"x\r\n", "Missing space between values."},
        {"* 1 FETCH (BODY[HEADER {2}\r\nab)\r\n", "Unterminated section."},
        {"* X a\x01z\r\n", "Invalid character in an atom."},
        {"* X {2}x\r\n", "Invalid literal."},
        {"* X  a\r\n", "Missing value."},
        {"* 1 FETCH (UID 1 BODY[] {5}\r\nab\r\n", "Incomplete response."},
        {"* 1 EXISTS\r\nextra", "Data after the end of the response."},
        {"* 1 FETCH (X {99999999999999999999999}\r\n", "Literal larger than the limit."},
        {std::string("* X ") + std::string(40, '(') + std::string(40, ')') + "\r\n", "Lists nested too deeply."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Parse(c.in), "error: " + c.error);
    }
}

TEST(ImapResponse, LiteralAnnouncementsAndQuotedArguments)
{
    bool tooLarge = false;
    // The announcement must end the line. Its number is returned as is, even at 2 GB; judging the
    // size is left to the caller.
    EXPECT_EQ(AnnouncedLiteral("* 1 FETCH (BODY[] {2000000000}", tooLarge), 2000000000u);
    EXPECT_EQ(AnnouncedLiteral("x {12+}", tooLarge), 12u);
    EXPECT_EQ(AnnouncedLiteral("x {}", tooLarge), std::nullopt);
    EXPECT_EQ(AnnouncedLiteral("x {-1}", tooLarge), std::nullopt);
    EXPECT_EQ(AnnouncedLiteral("x {1} ", tooLarge), std::nullopt);
    // Malformed announcements are not "too large": the flag stays false through all three of them.
    EXPECT_FALSE(tooLarge);
    // 18446744073709551616 is 2^64, one past what a 64-bit count holds, so the flag is set.
    EXPECT_EQ(AnnouncedLiteral("x {18446744073709551616}", tooLarge), std::nullopt);
    EXPECT_TRUE(tooLarge);

    // Only the double quote and the backslash are escaped inside the quotes.
    EXPECT_EQ(ImapQuoted("INBOX"), "\"INBOX\"");
    EXPECT_EQ(ImapQuoted("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
    EXPECT_EQ(ImapQuoted(""), "\"\"");
    // Non-ASCII bytes, CR LF and NUL cannot be quoted, so the result is nullopt. The login
    // transcript sends such values as literals instead.
    EXPECT_EQ(ImapQuoted("p\xc3\xa4"), std::nullopt);
    EXPECT_EQ(ImapQuoted("a\r\nb"), std::nullopt);
    EXPECT_EQ(ImapQuoted(std::string("a\0b", 3)), std::nullopt);
    // With a limit of 3, the four-byte input is refused.
    EXPECT_EQ(ImapQuoted("abcd", 3), std::nullopt);
}

}  // namespace
