#include "mail/AttachmentDecoder.h"

#include "mail/LineSplitter.h"
#include "mail/OrnAttFile.h"
#include "mail/UUDecode.h"

namespace {

// Below this a store grows as it fills; above it, sizing it ahead saves
// copying megabytes each time it would double.
constexpr std::size_t kSizeAhead = std::size_t(1) << 20;

} // namespace

TAttachmentDecoder::TAttachmentDecoder(TAttachedFile& file, const std::string& encoding, std::size_t sizeHint,
                                       const TDecoded& decoded)
    : file_(file),
      decoded_(decoded),
      kind_(encoding == "BASE64"              ? kBase64
            : encoding == "X-UUENCODE"        ? kUU
            : encoding == "QUOTED-PRINTABLE"  ? kQuotedPrintable
                                              : kAsIs),
      out_(file.Body),
      sizeHint_(sizeHint)
{
    out_.clear();
    if (kind_ == kBase64) {
        if (!decoded_ && sizeHint_ >= kSizeAhead)
            out_.reserve(sizeHint_ / 4 * 3 + 3);
        base64_ = std::make_unique<TBase64DecodingStream>(out_);
    } else if (kind_ == kQuotedPrintable) {
        // In a body "_" stays "_": only encoded words use it for a blank.
        qp_ = std::make_unique<TQuotedPrintableDecoder>(qpText_, false);
    }
}

TAttachmentDecoder::~TAttachmentDecoder() = default;

void TAttachmentDecoder::Line(std::string_view line)
{
    const std::size_t index = lines_++;
    switch (kind_) {
    case kBase64:
        base64_->Write(line);
        break;
    case kUU:
        // The first line is the begin line; "end" can never be a data line,
        // so it ends the data also right after the begin line.
        if (index == 0 || uuEnded_)
            return;
        if (line == "end" || line == "`") {
            uuEnded_ = true;
            return;
        }
        out_ += DecodeUULine(line);
        break;
    case kQuotedPrintable:
        qp_->Feed(line);
        qp_->Feed("\r\n");
        return;
    case kAsIs:
        if (index)
            out_ += "\r\n";
        out_ += line;
        break;
    }
    if (decoded_ && out_.size() >= kHandOver)
        HandOver(false);
}

void TAttachmentDecoder::Finish()
{
    if (kind_ == kBase64) {
        base64_.reset();   // an incomplete last group is dropped
    } else if (kind_ == kQuotedPrintable) {
        qp_->Finish();
        // Its line breaks are made CR LF throughout, and a final one dropped.
        const std::vector<std::string_view> lines = SplitLineViews(qpText_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i)
                out_ += "\r\n";
            out_ += lines[i];
        }
        qpText_ = std::string();
    }
    if (decoded_) {
        HandOver(true);
    } else if (out_.capacity() > 2 * out_.size() + kSizeAhead) {
        out_.shrink_to_fit();   // sized for more than came
    }
}

void TAttachmentDecoder::HandOver(bool all)
{
    if (!out_.empty())
        decoded_(file_, out_);
    if (all)
        out_ = std::string();
    else
        out_.clear();
}
