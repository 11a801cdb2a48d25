// mirla-cli parse FILE...: parses raw messages exactly as a retrieved message
// is parsed and prints each as one JSON object per line.

#include "app/cli/CliCommand.h"

#include "mail/LineSplitter.h"
#include "mail/MessageFile.h"
#include "mail/OrnMsg.h"
#include "mail/Sha256.h"

#include <cstdio>
#include <exception>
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
    if (out.size() > 1)
        out.push_back(',');
    JsonString(out, key);
    out.push_back(':');
    JsonString(out, value);
}

std::string ToJson(const TOrnMsg& m)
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
        out += ",\"Size\":" + std::to_string(f.Body.size());
        out += ",\"SHA256\":\"" + Sha256Hex(f.Body) + "\"}";
    }
    out += "]}";
    return out;
}

int RunParse(const std::vector<std::string_view>& args)
{
    if (args.empty()) {
        std::fputs("usage: mirla-cli parse FILE...\n", stderr);
        return 2;
    }
    int rc = 0;
    for (std::string_view arg : args) {
        std::string path(arg), error;
        TMessageFile file;
        if (!file.Read(path, error)) {
            std::fprintf(stderr, "mirla-cli parse: cannot read %s: %s\n", path.c_str(), error.c_str());
            if (!rc)
                rc = 2;
            continue;
        }
        TOrnMsg msg;
        // The file is parsed once: what an attachment's decode has consumed
        // is given back as it goes, so the decoded bytes replace the text
        // instead of adding to it.
        msg.AttachedFiles.ReleaseConsumed = [&file](std::string_view text) { file.Discard(text); };
        try {
            const std::vector<std::string_view> lines = SplitLineViews(file.Bytes());
            msg.SetRawMail(TLineSpan(lines));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            if (!rc)
                rc = 3;
            continue;
        }
        std::string json = ToJson(msg);
        json.push_back('\n');
        std::fwrite(json.data(), 1, json.size(), stdout);
    }
    std::fflush(stdout);
    return rc;
}

CliCommand::Registrar registrar("parse", "parse FILE...   print each raw message as parsed, one JSON object per line",
                                RunParse);

} // namespace
