#pragma once

// Decodes one received attachment line by line into its store as the lines
// arrive: nothing of the encoded text is held beyond the line in hand.

#include "mail/Base64DecodingStream.h"
#include "mail/QuotedPrintableDecoder.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TAttachedFile;

class TAttachmentDecoder {
public:
    // Where decoded bytes go instead of the file's Body (may be empty).
    using TDecoded = std::function<void(const TAttachedFile&, std::string_view)>;

    // `encoding` as the part names it, in upper case: BASE64, X-UUENCODE,
    // QUOTED-PRINTABLE, anything else taken as it stands. `sizeHint` bounds
    // the encoded text still to come (0: unknown); a base64 store is sized
    // from it once.
    TAttachmentDecoder(TAttachedFile& file, const std::string& encoding, std::size_t sizeHint,
                       const TDecoded& decoded);
    ~TAttachmentDecoder();
    TAttachmentDecoder(const TAttachmentDecoder&) = delete;
    TAttachmentDecoder& operator=(const TAttachmentDecoder&) = delete;

    void Line(std::string_view line);
    void Finish();

private:
    enum TKind { kBase64, kUU, kQuotedPrintable, kAsIs };
    // Hands what the store holds to `decoded_` once it is this large.
    static constexpr std::size_t kHandOver = 64 * 1024;
    void HandOver(bool all);

    TAttachedFile& file_;
    const TDecoded& decoded_;
    TKind kind_;
    std::string& out_;
    std::unique_ptr<TBase64DecodingStream> base64_;
    std::string qpText_;
    std::unique_ptr<TQuotedPrintableDecoder> qp_;
    std::size_t lines_ = 0;
    bool uuEnded_ = false;
    std::size_t sizeHint_;
};
