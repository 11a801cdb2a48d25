#pragma once

// The attachment collection of a message. Each item holds one file both as
// bytes (Body) and as encoded text lines (Lines); the conversions run in
// memory, so no temporary file is ever shared with another process. A
// received attachment is decoded into Body as its lines arrive
// (TAttachmentDecoder).

#include "mail/LineSplitter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TAttachedFile {
public:
    std::string FileName;            // without directory
    std::string FilePath;            // source file of EncodeBase64
    std::vector<std::string> Lines;  // encoded text lines
    std::string Body;                // the decoded bytes
    std::string ContentType;
    bool Canceled = false;           // stop request for EncodeBase64

    void SaveToFile(const std::string& name) const;
    void EncodeBase64();
    void DecodeBase64();
    void DecodeUU();
    // The same decoders over lines held elsewhere.
    void DecodeBase64(TLineSpan lines);
    void DecodeUU(TLineSpan lines);
};

class TAttachedFiles {
public:
    // A hostile message cannot make the collection grow without end: the
    // parser stops adding attachments at this count.
    static constexpr std::size_t MaxCount = 1000;

    // Set by a reader that only measures or hashes what it receives: a
    // received attachment's decoded bytes are handed here in order as they
    // are decoded, and its Body stays empty. May be empty.
    std::function<void(const TAttachedFile&, std::string_view)> OnDecoded;

    TAttachedFiles() = default;
    TAttachedFiles(const TAttachedFiles&) = delete;
    TAttachedFiles& operator=(const TAttachedFiles&) = delete;

    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear() { items_.clear(); }
    TAttachedFile& Items(std::size_t index) { return *items_.at(index); }
    const TAttachedFile& Items(std::size_t index) const { return *items_.at(index); }
    TAttachedFile& operator[](std::size_t index) { return Items(index); }
    const TAttachedFile& operator[](std::size_t index) const { return Items(index); }
    TAttachedFile& Add(const std::string& path);

private:
    std::vector<std::unique_ptr<TAttachedFile>> items_;
};

// Why the file at `path` cannot be attached (empty when it can): it must be
// a regular file (a link to one will do) that opens for reading. A FIFO
// would hold the send until someone writes to it, and a device such as
// /dev/zero would never end.
std::string AttachmentProblem(const std::string& path);

// MIME type by file extension from shared-mime-info (globs2); a small
// built-in table when that is missing; "application/octet-stream" otherwise.
std::string ContentTypeOfFile(std::string_view path);
// The same lookup against a given globs2 file (a missing file means the
// built-in table).
std::string ContentTypeOfFile(std::string_view path, const std::string& globsFile);
