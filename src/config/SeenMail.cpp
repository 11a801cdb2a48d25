/*
 * Reads and writes the per-mailbox record of what each mailbox held at its last check.
 * ReadSeenMail parses the file line by line through LineReader, with caps on line length, mailbox
 * count and ids per mailbox. It then drops the ids of each mailbox whose list does not match its
 * count. SaveSeenMail writes FormatSeenMail's text through WriteFileAtomically.
 */
#include "config/SeenMail.h"

#include "config/AtomicFile.h"
#include "config/ConfigFiles.h"
#include "config/LineReader.h"
#include "text/AsciiText.h"

#include <charconv>

namespace {

// Keys match only with this exact spacing, as FormatSeenMail writes them, so "count=3" is not
// read.
const char* const kCountKey = "count = ";
const char* const kUidlKey = "uidl = ";
const char* const kUidValidityKey = "uidvalidity = ";
const char* const kUidNextKey = "uidnext = ";
// Ids are at most 255 bytes; longer lines are not ours.
constexpr std::size_t kMaxLine = 1024;
// A damaged or foreign file cannot make the start hold unbounded memory.
constexpr std::size_t kMaxMailboxes = 1000;
constexpr std::size_t kMaxIds = 200000;

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The number after `prefix`, when the line is that key with a number.
bool ReadNumber(const std::string& line, const char* prefix, std::uint32_t& value)
{
    // This returns true whenever the key matches, even when the number does not parse; "count = x"
    // then stops the chain and leaves count as it was.
    if (!StartsWith(line, prefix))
        return false;
    const std::string n = ascii::Trim(line.substr(std::char_traits<char>::length(prefix)));
    std::uint32_t parsed = 0;
    if (auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), parsed);
        ec == std::errc() && p == n.data() + n.size())
        value = parsed;
    return true;
}

} // namespace

std::string FormatSeenMail(const SeenMail& seen)
{
    std::string out = "; Mirla: what each mailbox held at its last check; mail not listed here is\r\n"
                      "; announced as new. Rewritten by Mirla.\r\n";
    for (const auto& [mailbox, box] : seen) {
        out += "[" + mailbox + "]\r\n";
        out += kCountKey + std::to_string(box.count) + "\r\n";
        for (const std::string& id : box.uidls)
            out += kUidlKey + id + "\r\n";
        // A uidValidity of 0 means the mailbox has none; uidNext is written only together with it.
        if (box.uidValidity != 0) {
            out += kUidValidityKey + std::to_string(box.uidValidity) + "\r\n";
            out += kUidNextKey + std::to_string(box.uidNext) + "\r\n";
        }
    }
    return out;
}

SeenMail ReadSeenMail(const std::string& dir)
{
    SeenMail seen;
    LineReader in(ConfigFilePath(dir, kSeenMailFile), kMaxLine);
    SeenMailbox* box = nullptr;
    std::string line;
    bool tooLong = false;
    while (in.Next(line, tooLong)) {
        if (tooLong)
            continue;
        // "[]" is not a section. A repeated name reuses its entry and appends its ids. Once 1000
        // mailboxes exist, every later header sets box to null, so the lines after it are skipped,
        // like those before the first header.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            box = seen.size() < kMaxMailboxes ? &seen[line.substr(1, line.size() - 2)] : nullptr;
        } else if (box && StartsWith(line, kUidlKey)) {
            std::string id = ascii::Trim(line.substr(std::char_traits<char>::length(kUidlKey)));
            if (!id.empty() && box->uidls.size() < kMaxIds)
                box->uidls.push_back(std::move(id));
        } else if (box) {
            ReadNumber(line, kCountKey, box->count) || ReadNumber(line, kUidValidityKey, box->uidValidity) ||
                ReadNumber(line, kUidNextKey, box->uidNext);
        }
    }
    // Example: count 3 with two uidl lines keeps count 3 and no ids; so does a list cut short at
    // kMaxIds.
    for (auto& [mailbox, b] : seen)
        if (!b.Listed())
            b.uidls.clear();
    return seen;
}

bool SaveSeenMail(const std::string& dir, const SeenMail& seen, std::string* error)
{
    return WriteFileAtomically(ConfigFilePath(dir, kSeenMailFile), FormatSeenMail(seen), error);
}
