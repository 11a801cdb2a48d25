/*
 * Encodes bytes to base64 as they are written and hands the text to a target in chunks of about 1
 * kB. Write carries up to two bytes that don't fill a group over to the next call in pending_.
 * Finish pads those into a last group; the destructor runs it if no caller has. The output count
 * drives the line breaks and is what Seek reports.
 */
#include "mail/Base64EncodingStream.h"

#include "mail/Base64Alphabet.h"

TBase64EncodingStream::TBase64EncodingStream(std::string& target)
    : owned_(MakeStringTarget(target)), target_(owned_.get()) {}
TBase64EncodingStream::TBase64EncodingStream(std::ostream& target)
    : owned_(MakeOStreamTarget(target)), target_(owned_.get()) {}
TBase64EncodingStream::TBase64EncodingStream(TStreamTarget& target) : target_(&target) {}

TBase64EncodingStream::~TBase64EncodingStream()
{
    try {
        Finish();
    } catch (...) {
        // A destructor cannot report; the target has what it could take.
    }
}

std::size_t TBase64EncodingStream::Write(const void* bytes, std::size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    inputCount_ += static_cast<std::int64_t>(count);
    char buf[1024 + 8];
    std::size_t used = 0;
    auto flush = [&]() {
        if (used && !target_->WriteBytes(buf, used)) {
            used = 0;
            return false;
        }
        used = 0;
        return true;
    };
    std::size_t i = 0;
    // Pending bytes from the last call are used first: with 1 pending and 5 new, the first group
    // takes 1 plus 2 and the second takes 3, leaving none pending.
    while (pendingCount_ + (count - i) >= 3) {
        unsigned char g[3];
        int k = 0;
        for (; k < pendingCount_; ++k)
            g[k] = pending_[k];
        pendingCount_ = 0;
        for (; k < 3; ++k)
            g[k] = p[i++];
        buf[used++] = kBase64Alphabet[g[0] >> 2];
        buf[used++] = kBase64Alphabet[((g[0] & 3) << 4) | (g[1] >> 4)];
        buf[used++] = kBase64Alphabet[((g[1] & 15) << 2) | (g[2] >> 6)];
        buf[used++] = kBase64Alphabet[g[2] & 63];
        outputCount_ += 4;
        // The count grows by 4 for each group and never counts CR LF, so every 19th group closes a
        // 76-character line.
        if (outputCount_ % 76 == 0) {
            buf[used++] = '\r';
            buf[used++] = '\n';
        }
        // After a refused flush, the call still reports all its input as taken, and the output
        // count restarts at 0, so line breaks and Seek count from there.
        if (used >= 1024 && !flush()) {
            outputCount_ = 0;
            return count;
        }
    }
    while (i < count)
        pending_[pendingCount_++] = p[i++];
    if (!flush())
        outputCount_ = 0;
    return count;
}

void TBase64EncodingStream::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    char out[4];
    if (pendingCount_ == 1) {
        out[0] = kBase64Alphabet[pending_[0] >> 2];
        out[1] = kBase64Alphabet[(pending_[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
    } else if (pendingCount_ == 2) {
        out[0] = kBase64Alphabet[pending_[0] >> 2];
        out[1] = kBase64Alphabet[((pending_[0] & 3) << 4) | (pending_[1] >> 4)];
        out[2] = kBase64Alphabet[(pending_[1] & 15) << 2];
        out[3] = '=';
    } else {
        // With nothing pending, no final group and no closing line break are written.
        return;
    }
    pendingCount_ = 0;
    if (target_->WriteBytes(out, 4))
        outputCount_ += 4;
    else
        outputCount_ = 0;
}

std::size_t TBase64EncodingStream::Read(void*, std::size_t)
{
    InvalidStreamOperation();
}

std::int64_t TBase64EncodingStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if ((offset == 0 && (origin == TSeekOrigin::soCurrent || origin == TSeekOrigin::soEnd))
        || (origin == TSeekOrigin::soBeginning && offset == outputCount_))
        return outputCount_;
    InvalidStreamOperation();
}

std::string EncodeBase64Text(std::string_view bytes)
{
    std::string out;
    // Every 57 input bytes make a 78-byte line (76 characters plus CR LF), and the extra 80 covers
    // a last partial line.
    out.reserve(bytes.size() / 57 * 78 + 80);
    {
        TBase64EncodingStream enc(out);
        enc.Write(bytes.data(), bytes.size());
    }
    return out;
}

std::string EncodeBase64Run(std::string_view bytes)
{
    std::string text = EncodeBase64Text(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}
