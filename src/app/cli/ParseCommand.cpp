// mirla-cli parse FILE...: parses raw messages exactly as a retrieved message
// is parsed and prints each as one JSON object per line.

#include "app/cli/CliCommand.h"

#include "mail/MessageParser.h"
#include "mail/OrnMsg.h"
#include "mail/Sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Texts are byte strings: each byte becomes the code point of the same
// value, so the output is valid JSON and every byte can be recovered.
void JsonString(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else if (c >= 0x80) {
                // Bytes 0x80 to 0xFF become the two-byte UTF-8 form of the code point with the
                // same value, so 0xE9 gives C3 A9.
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void Field(std::string& out, const char* key, std::string_view value)
{
    // Any size past the opening "{" means a field is already written, so only the first field goes
    // without a leading comma; out must already start with "{".
    if (out.size() > 1)
        out.push_back(',');
    JsonString(out, key);
    out.push_back(':');
    JsonString(out, value);
}

// What is printed of an attachment's bytes, taken as they are decoded: the
// bytes themselves are not kept.
struct TDigest {
    // Size and Sha add up across every OnDecoded call for the same attachment.
    std::uint64_t Size = 0;
    TSha256 Sha;
};
using TDigests = std::map<const TAttachedFile*, std::unique_ptr<TDigest>>;

std::string ToJson(const TOrnMsg& m, TDigests& digests)
{
    std::string out = "{";
    Field(out, "From", m.From);
    Field(out, "FromName", m.FromName);
    Field(out, "ReplyTo", m.ReplyTo);
    Field(out, "SendTo", m.SendTo);
    Field(out, "CC", m.CC);
    Field(out, "Subject", m.Subject);
    Field(out, "Date", m.Date);
    Field(out, "MessageId", m.MessageId);
    Field(out, "InReplyTo", m.InReplyTo);
    Field(out, "ReturnPath", m.ReturnPath);
    Field(out, "ContentType", m.ContentType);
    Field(out, "ContentTransferEncoding", m.ContentTransferEncoding);
    out += ",\"Text\":[";
    for (std::size_t i = 0; i < m.Text.size(); ++i) {
        if (i)
            out.push_back(',');
        JsonString(out, m.Text[i]);
    }
    out += "],\"AttachedFiles\":[";
    for (std::size_t i = 0; i < m.AttachedFiles.Count(); ++i) {
        const TAttachedFile& f = m.AttachedFiles[i];
        if (i)
            out.push_back(',');
        out += "{\"FileName\":";
        JsonString(out, f.FileName);
        out += ",\"ContentType\":";
        JsonString(out, f.ContentType);
        // An attachment that never reached OnDecoded gets a fresh digest here, printed as Size 0
        // with the hash of no bytes.
        std::unique_ptr<TDigest>& d = digests[&f];
        if (!d)
            d = std::make_unique<TDigest>();
        out += ",\"Size\":" + std::to_string(d->Size);
        out += ",\"SHA256\":\"" + d->Sha.HexDigest() + "\"}";
    }
    out += "]}";
    return out;
}

int RunParse(const std::vector<std::string_view>& args)
{
    // With no files, the usage goes to stderr and the exit code is 2.
    if (args.empty()) {
        std::fputs("usage: mirla-cli parse FILE...\n", stderr);
        return 2;
    }
    // rc keeps only the first failure's code (2 for a file that cannot be read, 3 for a failed
    // parse); the remaining files are still parsed and printed.
    int rc = 0;
    // One 256 KiB block is reused for every file.
    std::vector<char> block(std::size_t(256) << 10);
    for (std::string_view arg : args) {
        std::string path(arg);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
        if (!file) {
            std::fprintf(stderr, "mirla-cli parse: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
            if (!rc)
                rc = 2;
            continue;
        }
        // Reads already come in whole blocks, so stdio buffering is turned off.
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
        // The file is read in blocks and parsed as it is read: only the
        // block in hand and what the message becomes are held.
        std::uint64_t size = 0;
        // The size is found by seeking to the end; if the seek fails or ftell reports -1, size
        // stays 0 before it goes to the parser.
        if (std::fseek(file.get(), 0, SEEK_END) == 0) {
            const long end = std::ftell(file.get());
            size = end > 0 ? std::uint64_t(end) : 0;
            std::rewind(file.get());
        }
        TOrnMsg msg;
        TDigests digests;
        // Digests are keyed by the attachment's address, so ToJson finds the same entry through
        // &f.
        msg.AttachedFiles.OnDecoded = [&digests](const TAttachedFile& f, std::string_view bytes) {
            std::unique_ptr<TDigest>& d = digests[&f];
            if (!d)
                d = std::make_unique<TDigest>();
            d->Size += bytes.size();
            d->Sha.Update(bytes);
        };
        try {
            TMessageParser parser(msg, size);
            std::size_t got;
            while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0)
                parser.Text(std::string_view(block.data(), got));
            // After a read error, the message is neither finished nor printed.
            if (std::ferror(file.get())) {
                std::fprintf(stderr, "mirla-cli parse: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
                if (!rc)
                    rc = 2;
                continue;
            }
            parser.Finish();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            if (!rc)
                rc = 3;
            continue;
        }
        // Each parsed file adds one JSON line to stdout, in the order of the arguments.
        std::string json = ToJson(msg, digests);
        json.push_back('\n');
        std::fwrite(json.data(), 1, json.size(), stdout);
    }
    std::fflush(stdout);
    return rc;
}

// The file-scope Registrar registers "parse" with its usage line and RunParse.
CliCommand::Registrar registrar("parse", "parse FILE...   print each raw message as parsed, one JSON object per line",
                                RunParse);

} // namespace
