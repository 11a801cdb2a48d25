#include "mail/MessageParser.h"

#include "mail/AttachmentDecoder.h"
#include "mail/HeaderFields.h"
#include "mail/LineSplitter.h"
#include "mail/OrnMsg.h"
#include "mail/TextLines.h"
#include "mail/UUDecode.h"
#include "text/AsciiText.h"
#include "text/LineBreak.h"

#include <algorithm>
#include <vector>

// Where the lines of one entity go.
class TMessageParser::TSink {
public:
    virtual ~TSink() = default;
    virtual void Line(std::string_view line) = 0;
    virtual void Finish() = 0;
};

struct TMessageParser::TContext {
    TOrnMsg& Msg;
    std::uint64_t Expected;
    std::uint64_t Fed = 0;

    // An upper bound of the text still to come, 0 when unknown.
    std::size_t Left() const { return Expected > Fed ? std::size_t(Expected - Fed) : 0; }
};

namespace {

using TSink = TMessageParser::TSink;
using TContext = TMessageParser::TContext;

bool Contains(std::string_view s, std::string_view part)
{
    return s.find(part) != std::string_view::npos;
}

bool IsBlankLine(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), ascii::IsBlankOrControl);
}

// A delimiter line may carry trailing blanks or tabs (transport padding);
// without this a padded delimiter would lose the whole body.
bool IsDelimiter(std::string_view line, std::string_view delimiter)
{
    // Every line of a part is tested: most differ already at their first
    // character.
    if (!delimiter.empty() && !line.empty() && line[0] != delimiter[0])
        return false;
    if (line.size() < delimiter.size() || line.compare(0, delimiter.size(), delimiter) != 0)
        return false;
    for (char c : line.substr(delimiter.size()))
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

// An entity's lines are held until its header block is read and its body
// found: the header lookups read no further than the first empty line after
// the leading ones (or two header-line caps past them), the body starts at
// the first line that is not blank after the first blank one. Then Choose
// says where they go, and every later line goes there at once.
class TEntity : public TSink {
public:
    void Line(std::string_view line) override
    {
        if (decided_) {
            if (target_)
                target_->Line(line);
            return;
        }
        Track(line);
        held_.push_back(line);
        if (headerRead_ && bodyFound_)
            Decide();
    }

    void Finish() override
    {
        if (!decided_)
            Decide();
        if (target_)
            target_->Finish();
    }

protected:
    struct TChoice {
        std::unique_ptr<TSink> Target;   // empty: the lines are dropped
        std::size_t From = 0;            // the first held line it gets
    };
    virtual TChoice Choose(TLineSpan lines, std::size_t bodyStart) = 0;

private:
    void Track(std::string_view line)
    {
        const std::size_t index = held_.size();
        if (!headerStarted_) {
            if (!line.empty()) {
                headerStarted_ = true;
                headerStart_ = index;
            }
        } else if (line.empty() || index >= headerStart_ + 2 * TOrnMsg::MaxHeaderLines) {
            headerRead_ = true;
        }
        if (!blankSeen_)
            blankSeen_ = IsBlankLine(line);
        else if (!IsBlankLine(line))
            bodyFound_ = true;
    }

    void Decide()
    {
        decided_ = true;
        const std::vector<std::string_view> lines(held_.begin(), held_.end());
        const std::size_t body = lines.size() - StripHeaderBlock(TLineSpan(lines)).size();
        TChoice c = Choose(lines, body);
        target_ = std::move(c.Target);
        if (target_)
            for (std::size_t i = c.From; i < lines.size(); ++i)
                target_->Line(lines[i]);
        held_.clear();
    }

    TTextLines held_;
    bool decided_ = false;
    bool headerStarted_ = false;
    bool headerRead_ = false;
    std::size_t headerStart_ = 0;
    bool blankSeen_ = false;
    bool bodyFound_ = false;
    std::unique_ptr<TSink> target_;
};

// A text part: held whole, since an inline uuencoded block is only told
// from text once the whole text is there.
class TTextPart : public TSink {
public:
    TTextPart(TOrnMsg& msg, std::string encoding, std::string charset, bool uuBlocks)
        : msg_(msg), encoding_(std::move(encoding)), charset_(std::move(charset)), uuBlocks_(uuBlocks) {}

    void Line(std::string_view line) override { lines_.push_back(line); }

    void Finish() override
    {
        std::vector<std::string_view> lines(lines_.begin(), lines_.end());
        if (uuBlocks_ && FindUUBegin(lines).Found)
            lines = msg_.TakeUUBlocks(lines);
        msg_.AppendText(lines, encoding_, charset_);
        lines_.clear();
    }

private:
    TOrnMsg& msg_;
    std::string encoding_, charset_;
    bool uuBlocks_;
    TTextLines lines_;
};

class TAttachmentPart : public TSink {
public:
    TAttachmentPart(TContext& ctx, const std::string& contentType, std::string name, const std::string& encoding)
    {
        if (TAttachedFile* f = ctx.Msg.StartAttachment(contentType, std::move(name)))
            decoder_ = std::make_unique<TAttachmentDecoder>(*f, encoding, ctx.Left(), ctx.Msg.AttachedFiles.OnDecoded);
    }
    void Line(std::string_view line) override
    {
        if (decoder_)
            decoder_->Line(line);
    }
    void Finish() override
    {
        if (decoder_)
            decoder_->Finish();
    }

private:
    std::unique_ptr<TAttachmentDecoder> decoder_;
};

class TSplitter;

// One entity read as a part at `depth`: a text, an attachment, an enclosed
// message or a multipart whose leaves are parts one level down.
class TPart : public TEntity {
public:
    TPart(TContext& ctx, int depth) : ctx_(ctx), depth_(depth) {}

protected:
    TChoice Choose(TLineSpan lines, std::size_t bodyStart) override;

private:
    TContext& ctx_;
    int depth_;
};

// The leaves of a multipart entity, nested multiparts flattened: each leaf
// becomes a part at `partDepth`; entities nested deeper than the depth cap
// are dropped. What lies between two delimiters is one entity, split again
// one level down.
class TSplitter : public TEntity {
public:
    TSplitter(TContext& ctx, int depth, int partDepth) : ctx_(ctx), depth_(depth), partDepth_(partDepth) {}

protected:
    TChoice Choose(TLineSpan lines, std::size_t bodyStart) override
    {
        if (depth_ > TOrnMsg::MaxMimeDepth)
            return {};   // nested deeper than any real message: dropped
        std::string ctLine;
        if (!FindHeader("CONTENT-TYPE:", lines, ctLine) || ascii::Upper(ctLine).find("MULTIPART") == std::string::npos)
            return {std::make_unique<TPart>(ctx_, partDepth_), 0};
        return {std::make_unique<TBody>(ctx_, depth_, partDepth_, BoundaryOf(ctLine)), bodyStart};
    }

private:
    // The body between the delimiters.
    class TBody : public TSink {
    public:
        TBody(TContext& ctx, int depth, int partDepth, std::string delimiter)
            : ctx_(ctx), depth_(depth), partDepth_(partDepth), delimiter_(std::move(delimiter)),
              closing_(delimiter_ + "--") {}

        void Line(std::string_view line) override
        {
            if (state_ == sEpilogue)
                return;
            if (state_ == sPreamble) {
                if (IsDelimiter(line, delimiter_))
                    Next(false);
                return;
            }
            // The line after a delimiter (but the first) is never one itself.
            if (untested_) {
                untested_ = false;
                leaf_->Line(line);
            } else if (IsDelimiter(line, closing_)) {
                leaf_->Finish();
                leaf_.reset();
                state_ = sEpilogue;
            } else if (IsDelimiter(line, delimiter_)) {
                Next(true);
            } else {
                leaf_->Line(line);
            }
        }

        void Finish() override
        {
            // Without any delimiter the body ends as one empty entity.
            if (state_ == sPreamble)
                Next(false);
            if (leaf_)
                leaf_->Finish();
            leaf_.reset();
            state_ = sEpilogue;
        }

    private:
        void Next(bool untested)
        {
            if (leaf_)
                leaf_->Finish();
            leaf_ = std::make_unique<TSplitter>(ctx_, depth_ + 1, partDepth_);
            untested_ = untested;
            state_ = sInPart;
        }

        enum { sPreamble, sInPart, sEpilogue } state_ = sPreamble;
        TContext& ctx_;
        int depth_, partDepth_;
        std::string delimiter_, closing_;
        std::unique_ptr<TSink> leaf_;
        bool untested_ = false;
    };

    TContext& ctx_;
    int depth_, partDepth_;
};

TEntity::TChoice TPart::Choose(TLineSpan lines, std::size_t bodyStart)
{
    if (depth_ > TOrnMsg::MaxMimeDepth)
        return {};
    const TPartHeaders h = ReadPartHeaders(lines);
    const std::string& ct = h.ContentType;
    const std::string& enc = h.Encoding;
    if (Contains(ct, "TEXT")) {
        if (!h.Name.empty() || ct == "TEXT/HTML")
            return {std::make_unique<TAttachmentPart>(ctx_, ct, h.Name, enc), bodyStart};
        return {std::make_unique<TTextPart>(ctx_.Msg, enc, h.Charset, true), bodyStart};
    }
    if (Contains(ct, "MULTIPART"))
        return {std::make_unique<TSplitter>(ctx_, depth_ + 1, depth_ + 1), 0};
    if (enc == "X-UUENCODE" || !h.Name.empty())
        return {std::make_unique<TAttachmentPart>(ctx_, ct, h.Name, enc), bodyStart};
    if (ct == "MESSAGE/RFC822")
        return {std::make_unique<TPart>(ctx_, depth_ + 1), bodyStart};
    if (enc != "BASE64" && enc != "QUOTED-PRINTABLE")
        return {std::make_unique<TTextPart>(ctx_.Msg, enc, h.Charset, false), bodyStart};
    return {std::make_unique<TAttachmentPart>(ctx_, ct, h.Name, enc), bodyStart};
}

} // namespace

TMessageParser::TMessageParser(TOrnMsg& msg, std::uint64_t expectedBytes, bool keepLines)
    : ctx_(std::make_unique<TContext>(TContext{msg, expectedBytes})), msg_(msg), keepLines_(keepLines)
{
}

TMessageParser::~TMessageParser() = default;

void TMessageParser::Line(std::string_view line)
{
    if (finished_)
        return;
    if (!started_) {
        started_ = true;
        msg_.Headers.clear();
        root_ = std::make_unique<TPart>(*ctx_, 0);
    }
    if (keepLines_)
        msg_.RawMail.emplace_back(line);
    // The message's own fields are read before any part is looked at: an
    // attachment without a name is named after the subject.
    if (inHeaders_) {
        if (line.empty() || msg_.Headers.size() >= TOrnMsg::MaxHeaderLines
            || headerBytes_ + line.size() > TOrnMsg::MaxHeaderBytes) {
            EndHeaders();
        } else {
            headerBytes_ += line.size();
            msg_.Headers.emplace_back(line);
        }
    }
    ctx_->Fed += line.size() + 2;
    root_->Line(line);
}

void TMessageParser::EndHeaders()
{
    inHeaders_ = false;
    if (!msg_.Headers.empty()) {
        msg_.ParseHeaderFields();
    } else {
        msg_.ContentType = "TEXT/PLAIN";
        msg_.ContentTransferEncoding = "7BIT";
    }
}

void TMessageParser::Text(std::string_view text)
{
    FeedLines(text, pending_, afterCR_, [this](std::string_view line) { Line(line); });
}

void TMessageParser::Finish()
{
    if (finished_)
        return;
    if (!pending_.empty())
        Line(pending_);
    pending_ = std::string();
    afterCR_ = false;
    finished_ = true;
    if (!started_)
        return;
    if (inHeaders_)
        EndHeaders();
    root_->Finish();
}
