/*
 * Works out a file's content type from its extension, checks a path before it is attached, and
 * moves an attachment's bytes between its source file, its Body and its base64 or uuencoded Lines.
 * The type table comes from a shared-mime-info globs2 file, parsed once per path and cached, or
 * from the built-in table when that file cannot be opened. EncodeBase64 reads FilePath only when
 * Body is empty, and DecodeBase64 and DecodeUU replace Body. File failures throw
 * std::system_error.
 */
#include "mail/OrnAttFile.h"

#include "mail/Base64DecodingStream.h"
#include "mail/Base64EncodingStream.h"
#include "mail/LineSplitter.h"
#include "mail/UUDecode.h"

#include "text/AsciiText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace {

[[noreturn]] void FileError(const std::string& what, const std::string& path)
{
    // errno is taken before the message string is built, since building it may change errno.
    // Callers zero errno before the failing call, so a 0 here means no system cause and is
    // reported as EIO.
    int e = errno;
    std::string msg = what + " \"" + path + "\"";
    if (e)
        msg += ": " + std::string(std::strerror(e));
    throw std::system_error(e ? e : EIO, std::generic_category(), msg);
}

// Used only where shared-mime-info is not installed.
const std::map<std::string, std::string> kBuiltinTypes = {
    {".txt", "text/plain"},        {".htm", "text/html"},          {".html", "text/html"},
    {".css", "text/css"},          {".csv", "text/csv"},           {".xml", "application/xml"},
    {".pdf", "application/pdf"},   {".zip", "application/zip"},    {".gz", "application/gzip"},
    {".tar", "application/x-tar"}, {".rtf", "application/rtf"},    {".doc", "application/msword"},
    {".xls", "application/vnd.ms-excel"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
    {".png", "image/png"},         {".bmp", "image/bmp"},          {".ico", "image/vnd.microsoft.icon"},
    {".svg", "image/svg+xml"},     {".tif", "image/tiff"},         {".tiff", "image/tiff"},
    {".wav", "audio/x-wav"},       {".mp3", "audio/mpeg"},         {".mid", "audio/midi"},
    {".avi", "video/x-msvideo"},   {".mpg", "video/mpeg"},         {".mp4", "video/mp4"},
    {".eml", "message/rfc822"},    {".js", "application/javascript"},
    {".json", "application/json"}, {".exe", "application/x-ms-dos-executable"},
};

struct TypeTable {
    std::map<std::string, std::string> folded;   // extension in lower case
    std::map<std::string, std::string> exact;    // globs marked case-sensitive ("cs")
};

// Extension ("." included) -> type, keeping the heaviest glob of each kind.
TypeTable LoadGlobs(const std::string& file, bool& loaded)
{
    TypeTable t;
    // The weights are kept per kind so that the heaviest glob of an extension wins whatever its
    // place in the file; on equal weights the first one seen stays.
    std::map<std::string, int> foldedWeight, exactWeight;
    std::ifstream in(file);
    loaded = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // weight:type:glob[:flags]
        std::size_t a = line.find(':');
        // A line with fewer than two colons has no glob field and is skipped.
        std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        std::size_t c = line.find(':', b + 1);
        std::string glob = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
        // Only plain "*.ext" globs are kept. "*.[ch]" is dropped, while "*.tar.gz" passes and is
        // stored as ".tar.gz".
        if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.'
            || glob.find_first_of("*?[", 1) != std::string::npos)
            continue;
        // Any "cs" after the third colon marks the glob case-sensitive.
        bool caseSensitive = c != std::string::npos && line.find("cs", c + 1) != std::string::npos;
        // atoi gives 0 for a weight that is not a number.
        int weight = std::atoi(line.substr(0, a).c_str());
        std::string ext = caseSensitive ? glob.substr(1) : ascii::Lower(glob.substr(1));
        auto& weights = caseSensitive ? exactWeight : foldedWeight;
        auto& types = caseSensitive ? t.exact : t.folded;
        auto w = weights.find(ext);
        // With "50:text/x-c:*.c" followed by "60:text/x-csrc:*.c", ".c" ends as text/x-csrc. A
        // later weight of 50 would not replace it.
        if (w == weights.end() || weight > w->second) {
            weights[ext] = weight;
            // The type lies between the first two colons: for "50:text/plain:*.txt", a=2 and b=13,
            // so substr(3, 10) gives "text/plain".
            types[ext] = line.substr(a + 1, b - a - 1);
        }
    }
    return t;
}

std::string Lookup(std::string_view path, const TypeTable& t)
{
    // Only the last path component is searched for a dot, so "dir.v2/README" has no extension and
    // falls to application/octet-stream. For "a.tar.gz" the extension is ".gz".
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot));
        // Case-sensitive entries are tried with the extension as written; folded ones are tried
        // with it lowered.
        auto exact = t.exact.find(ext);
        if (exact != t.exact.end() && !exact->second.empty())
            return exact->second;
        auto folded = t.folded.find(ascii::Lower(ext));
        if (folded != t.folded.end() && !folded->second.empty())
            return folded->second;
    }
    return "application/octet-stream";
}

const TypeTable& TypesFrom(const std::string& file)
{
    // The map and its mutex are shared by all callers. Map nodes never move, so the returned
    // reference stays valid. An unreadable file is cached with the built-in table, so it is not
    // tried again.
    static std::mutex m;
    static std::map<std::string, TypeTable> cache;
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(file);
    if (it == cache.end()) {
        bool loaded = false;
        TypeTable t = LoadGlobs(file, loaded);
        if (!loaded)
            t.folded = kBuiltinTypes;
        it = cache.emplace(file, std::move(t)).first;
    }
    return it->second;
}

} // namespace

std::string ContentTypeOfFile(std::string_view path, const std::string& globsFile)
{
    return Lookup(path, TypesFrom(globsFile));
}

std::string AttachmentProblem(const std::string& path)
{
    // The error_code form keeps a missing path from throwing: its status is not_found, so it is
    // reported as unreadable.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // status follows symbolic links, so a link to a regular file is accepted.
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
        return "attachment " + path + " is not a regular file";
    // Only a regular file gets here, so opening it cannot block.
    if (!std::filesystem::is_regular_file(st) || !std::ifstream(path, std::ios::binary))
        return "cannot read attachment " + path;
    return {};
}

std::string ContentTypeOfFile(std::string_view path)
{
    return ContentTypeOfFile(path, "/usr/share/mime/globs2");
}

// ------------------------------------------------------------- collection

TAttachedFile& TAttachedFiles::Add(const std::string& path)
{
    auto item = std::make_unique<TAttachedFile>();
    std::size_t slash = path.rfind('/');
    item->FileName = slash == std::string::npos ? path : path.substr(slash + 1);
    item->FilePath = path;
    item->ContentType = ContentTypeOfFile(path);
    items_.push_back(std::move(item));
    return *items_.back();
}

// ------------------------------------------------------------------- item

void TAttachedFile::SaveToFile(const std::string& name) const
{
    // errno is zeroed so that FileError reports only what this open or write set.
    errno = 0;
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out)
        FileError("Cannot create file", name);
    out.write(Body.data(), static_cast<std::streamsize>(Body.size()));
    // close flushes the stream, so a failed write may first show here.
    out.close();
    if (!out)
        FileError("Cannot write file", name);
}

void TAttachedFile::EncodeBase64()
{
    // A cancel left over from an earlier run would otherwise stop this one at once.
    Canceled = false;
    // An empty Body means the bytes come from FilePath; an attachment whose in-memory body is
    // empty is read from its file too.
    const bool fromFile = Body.empty();
    std::ifstream file;
    if (fromFile) {
        errno = 0;
        file.open(FilePath, std::ios::binary);
        if (!file)
            FileError("Cannot open file", FilePath);
    }
    std::string encoded;
    std::string loaded;
    {
        TBase64EncodingStream enc(encoded);
        std::size_t pos = 0;
        char block[1024];
        for (;;) {
            if (Canceled)
                return;   // Lines and Body keep what they held
            std::size_t got;
            if (fromFile) {
                file.read(block, sizeof block);
                got = static_cast<std::size_t>(file.gcount());
                if (file.bad())
                    FileError("Cannot read file", FilePath);
                enc.Write(block, got);
                loaded.append(block, got);
            } else {
                // A short block ends the loop. With 2500 bytes the blocks are 1024, 1024 and 452;
                // with 2048 bytes a last, empty write of 0 bytes follows.
                got = std::min<std::size_t>(sizeof block, Body.size() - pos);
                enc.Write(Body.data() + pos, got);
                pos += got;
            }
            if (got < sizeof block)
                break;
        }
    }
    // The encoder's scope has already ended here, so anything it writes as it is destroyed is in
    // `encoded` before it is split.
    Lines.clear();
    SplitLinesInto(encoded, Lines);
    if (fromFile)
        Body = std::move(loaded);
}

void TAttachedFile::DecodeBase64()
{
    DecodeBase64(LineViews(Lines));
}

void TAttachedFile::DecodeBase64(TLineSpan lines)
{
    // Sized once from the text, so a large attachment is not regrown and
    // copied while it is decoded.
    std::size_t chars = 0;
    for (std::string_view line : lines)
        chars += line.size();
    std::string out;
    // Every 4 base64 characters give at most 3 bytes. For example, 100 lines of 76 characters make
    // 7600, which reserves 5703.
    out.reserve(chars / 4 * 3 + 3);
    {
        TBase64DecodingStream dec(out);
        for (std::string_view line : lines)
            dec.Write(line);
    }
    Body = std::move(out);
}

void TAttachedFile::DecodeUU()
{
    DecodeUU(LineViews(Lines));
}

void TAttachedFile::DecodeUU(TLineSpan lines)
{
    std::string out;
    // lines[0] is the begin line; a list holding only that line gives an
    // empty body. "end" can never be a data line, so it ends the data also
    // right after the begin line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // The whole line must match; a "`" line, like "end", stops the data.
        if (line == "end" || line == "`")
            break;
        out += DecodeUULine(line);
    }
    Body = std::move(out);
}
