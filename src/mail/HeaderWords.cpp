#include "mail/HeaderWords.h"

#include "mail/Base64DecodingStream.h"
#include "mail/Base64EncodingStream.h"
#include "mail/QuotedPrintableDecoder.h"

#include <algorithm>

// Decoded bytes may form a new encoded word with what surrounds them, and the
// words are replaced as if the search restarted at the beginning each time.
// The text still to be read is kept reversed (its next byte at the back), so
// a decoded word is pushed back in front of the rest in constant time per
// byte instead of rebuilding the whole text at each word.
std::string DecodeHeaderWords(std::string_view text)
{
    if (text.find("=?") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::string in(text.rbegin(), text.rend());
    // Forward offset f into the unread text <-> index in `in`.
    auto idx = [&](std::size_t f) { return in.size() - 1 - f; };
    auto findFwd = [&](char c, std::size_t f) -> std::size_t {
        if (f >= in.size())
            return std::string::npos;
        std::size_t k = in.rfind(c, idx(f));
        return k == std::string::npos ? k : idx(k);
    };
    auto stop = [&]() {
        out.append(in.rbegin(), in.rend());
        return out;
    };
    while (!in.empty()) {
        if (in.back() == '?' && !out.empty() && out.back() == '=') {
            // "=?" with the "=" as the last byte of `out` and the "?" at f 0.
            std::size_t cs = findFwd('?', 1);
            if (cs == std::string::npos)
                return stop();
            char letter = cs + 1 < in.size() ? in[idx(cs + 1)] : '\0';
            std::size_t from = cs + 3;
            std::size_t end = std::string::npos;
            for (std::size_t q = findFwd('?', from); q != std::string::npos; q = findFwd('?', q + 1)) {
                if (q + 1 < in.size() && in[idx(q + 1)] == '=') {
                    end = q;
                    break;
                }
            }
            if (end == std::string::npos)
                return stop();
            std::string encoded;
            for (std::size_t f = from; f < end; ++f)
                encoded.push_back(in[idx(f)]);
            std::string decoded;
            if (letter == 'Q' || letter == 'q')
                decoded = DecodeQuotedPrintable(encoded);
            else if (letter == 'B' || letter == 'b')
                decoded = DecodeBase64Text(encoded);
            out.pop_back();
            in.resize(in.size() - (end + 2));
            in.append(decoded.rbegin(), decoded.rend());
            continue;
        }
        out.push_back(in.back());
        in.pop_back();
    }
    return out;
}

std::vector<HeaderWordRun> SplitHeaderWords(std::string_view text)
{
    std::vector<HeaderWordRun> runs;
    auto add = [&runs](std::string_view charset, std::string_view bytes) {
        if (bytes.empty())
            return;
        if (runs.empty() || runs.back().charset != charset)
            runs.push_back({std::string(charset), {}});
        runs.back().bytes += bytes;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find("=?", pos);
        if (start == std::string_view::npos)
            break;
        // =?charset?X?encoded?=
        const std::size_t q1 = text.find('?', start + 2);
        const std::size_t q2 = q1 == std::string_view::npos ? q1 : text.find('?', q1 + 1);
        const std::size_t end = q2 == std::string_view::npos ? q2 : text.find("?=", q2 + 1);
        if (end == std::string_view::npos || q2 != q1 + 2) {
            add("", text.substr(pos, start + 2 - pos));
            pos = start + 2;
            continue;
        }
        const char letter = text[q1 + 1];
        std::string_view charset = text.substr(start + 2, q1 - start - 2);
        charset = charset.substr(0, charset.find('*'));
        const std::string encoded(text.substr(q2 + 1, end - q2 - 1));
        add("", text.substr(pos, start - pos));
        if (letter == 'Q' || letter == 'q')
            add(charset, DecodeQuotedPrintable(encoded));
        else if (letter == 'B' || letter == 'b')
            add(charset, DecodeBase64Text(encoded));
        pos = end + 2;
    }
    add("", text.substr(std::min(pos, text.size())));
    return runs;
}

std::string EncodeHeaderWord(std::string_view charset, std::string_view bytes)
{
    return "=?" + std::string(charset) + "?B?" + EncodeBase64Run(bytes) + "?=";
}
