#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One value of an IMAP response's data: an atom (numbers and NIL are atoms
// to the grammar; Number() and Kind::Nil tell them apart), a string (quoted
// or literal), or a parenthesised list.
struct ImapItem {
    enum class Kind { Atom, String, Nil, List };
    Kind kind = Kind::Atom;
    std::string text;              // Atom, String
    std::vector<ImapItem> items;   // List
    // A literal whose bytes went straight to their reader (message data)
    // instead of into `text`.
    bool streamed = false;

    // An atom of digits that fits 32 bits.
    std::optional<std::uint32_t> Number() const;
    // An atom equal to `word`, case aside.
    bool Is(std::string_view word) const;
    // An atom or a string: what a mailbox name or an astring may be.
    bool IsText() const { return kind == Kind::Atom || kind == Kind::String; }
    bool operator==(const ImapItem&) const = default;
};

// One response as the server sent it, with its literals already read:
// `lines` without their CR LF; every line but the last ends in a literal
// announcement ("{12}" or "{12+}") whose bytes are the literal of the same
// index.
struct ImapRaw {
    std::vector<std::string> lines;
    std::vector<std::string> literals;
    std::vector<bool> streamed;
};

struct ImapResponse {
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    std::string tag;
    // "* 5 EXISTS": 5.
    std::optional<std::uint32_t> number;
    // Upper case: OK NO BAD BYE PREAUTH for a status response, else the
    // data's keyword (CAPABILITY, EXISTS, FETCH, SEARCH, LIST, ...).
    std::string name;
    // A status response's code ("[UIDNEXT 5]": "UIDNEXT", upper case, and
    // its arguments) and its text for people; a continuation's text.
    std::string code;
    std::vector<ImapItem> codeArgs;
    std::string text;
    // What follows a data response's keyword.
    std::vector<ImapItem> data;

    bool IsStatus() const;
    bool operator==(const ImapResponse&) const = default;
};

// The size a line announces for the literal that follows it: "{n}" or
// "{n+}" (LITERAL+) at its very end. Empty when the line announces none;
// `tooLarge` set (and empty) when the number does not fit 64 bits.
std::optional<std::uint64_t> AnnouncedLiteral(std::string_view line, bool& tooLarge);

// The response's parse, or empty with `error` saying what is wrong.
std::optional<ImapResponse> ParseImapResponse(const ImapRaw& raw, std::string& error);

// A whole response given as its bytes (lines with CR LF, literals in
// place), split as the client's reader splits it; empty, with `error`,
// when the bytes are not one complete response.
std::optional<ImapRaw> SplitImapResponse(std::string_view bytes, std::string& error);

// `text` as an IMAP string argument: an atom-safe quoted string; empty
// when it cannot be one (a line break, NUL or 8-bit byte, or longer than
// `maxQuoted`) and must go as a literal.
std::optional<std::string> ImapQuoted(std::string_view text, std::size_t maxQuoted = 1024);
