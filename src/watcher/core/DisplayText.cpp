#include "watcher/core/DisplayText.h"

#include "mail/HeaderFields.h"
#include "mail/HeaderWords.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Names mail uses for a charset whose common superset is what senders
// really write: Outlook labels Windows-1252 quotes as ISO-8859-1, and
// GB2312 mail routinely holds GBK characters.
std::string CodecName(std::string_view declared)
{
    const std::string name = ascii::Lower(ascii::TrimmedView(declared));
    if (name == "iso-8859-1" || name == "iso_8859-1" || name == "latin1" || name == "latin-1")
        return "windows-1252";
    if (name == "gb2312" || name == "gbk" || name == "x-gbk" || name == "euc-cn" || name == "cp936")
        return "GB18030";
    if (name == "ks_c_5601-1987")
        return "windows-949";
    return name;
}

bool Undeclared(const std::string& name)
{
    return name.empty() || name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968";
}

std::string Utf8Of(const QString& s)
{
    // Control characters as the replacement character, TAB kept.
    QString shown = s;
    for (QChar& c : shown)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
            c = QChar(0xFFFD);
    return shown.toStdString();
}

bool AllAscii(std::string_view bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0x1B)
            return false;
    return true;
}

// Lines are decoded one at a time: a character cut at the end of one is
// an error, not something to finish with the next.
constexpr QStringConverter::Flags kLineFlags = QStringConverter::Flag::Stateless;

// Big5 bytes the standard leaves unassigned decode to the private use
// area: such text is not Big5.
bool HasPrivateUse(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; });
}

QString DecodeUndeclared(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, kLineFlags);
    QString s = utf8.decode(view);
    if (!utf8.hasError())
        return s;
    QStringDecoder big5("Big5", kLineFlags);
    if (big5.isValid()) {
        s = big5.decode(view);
        if (!big5.hasError() && !HasPrivateUse(s))
            return s;
    }
    return QString::fromLatin1(view);
}

} // namespace

namespace DisplayText {

struct LineDecoder::Codec {
    std::optional<QStringDecoder> decoder; // none: undeclared
    bool utf8 = false;                     // declared UTF-8: broken lines read as undeclared
};

LineDecoder::LineDecoder(std::string_view charset) : codec_(std::make_unique<Codec>())
{
    const std::string name = CodecName(charset);
    if (Undeclared(name))
        return;
    QStringDecoder d(name.c_str(), kLineFlags);
    if (!d.isValid())
        return;
    codec_->utf8 = name == "utf-8" || name == "utf8";
    codec_->decoder.emplace(std::move(d));
}

LineDecoder::~LineDecoder() = default;

std::string LineDecoder::ToUtf8(std::string_view bytes)
{
    if (AllAscii(bytes)) {
        std::string s(bytes);
        for (char& c : s)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return Utf8Of(QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
        return s;
    }
    if (!codec_->decoder)
        return Utf8Of(DecodeUndeclared(bytes));
    QStringDecoder& d = *codec_->decoder;
    QString s = d.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (codec_->utf8 && d.hasError())
        s = DecodeUndeclared(bytes);
    return Utf8Of(s);
}

std::string ToUtf8(std::string_view bytes, std::string_view charset)
{
    return LineDecoder(charset).ToUtf8(bytes);
}

std::string HeaderField(std::string_view field, std::string_view rawValue)
{
    if (AllAscii(field))
        return ToUtf8(field);
    const std::vector<HeaderWordRun> runs = SplitHeaderWords(rawValue);
    std::string joined;
    for (const HeaderWordRun& r : runs)
        joined += r.bytes;
    const std::size_t at = joined.find(field);
    if (at == std::string::npos)
        return ToUtf8(field);
    // The runs that overlap [at, at + size), each cut to the overlap.
    std::string out;
    std::size_t pos = 0;
    const std::size_t end = at + field.size();
    for (const HeaderWordRun& r : runs) {
        const std::size_t from = std::max(pos, at);
        const std::size_t to = std::min(pos + r.bytes.size(), end);
        if (from < to)
            out += ToUtf8(std::string_view(r.bytes).substr(from - pos, to - from), r.charset);
        pos += r.bytes.size();
    }
    return out;
}

std::string RawHeader(const TOrnMsg& msg, std::string_view key)
{
    std::string line;
    return FindHeader(key, msg.Headers, line) ? HeaderValue(key, line) : std::string();
}

std::string SubjectText(const TOrnMsg& msg)
{
    return HeaderField(msg.Subject, RawHeader(msg, "SUBJECT:"));
}

} // namespace DisplayText
