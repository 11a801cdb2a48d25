/*
 * Adapts a std::string or a std::ostream to TStreamTarget, and supplies the exception that filter
 * streams throw for reads and seeks.
 */
#include "mail/StreamTarget.h"

#include <ostream>

namespace {

class StringTarget : public TStreamTarget {
public:
    explicit StringTarget(std::string& s) : s_(s) {}
    bool WriteBytes(const char* data, std::size_t count) override
    {
        // Appending to a string cannot be refused, so this always reports success.
        s_.append(data, count);
        return true;
    }
private:
    std::string& s_;
};

class OStreamTarget : public TStreamTarget {
public:
    explicit OStreamTarget(std::ostream& os) : os_(os) {}
    bool WriteBytes(const char* data, std::size_t count) override
    {
        // Once the stream is in a failed state, every later write is refused without touching the
        // stream.
        if (!os_)
            return false;
        os_.write(data, static_cast<std::streamsize>(count));
        return static_cast<bool>(os_);
    }
private:
    std::ostream& os_;
};

} // namespace

std::unique_ptr<TStreamTarget> MakeStringTarget(std::string& target)
{
    return std::make_unique<StringTarget>(target);
}

std::unique_ptr<TStreamTarget> MakeOStreamTarget(std::ostream& target)
{
    return std::make_unique<OStreamTarget>(target);
}

void InvalidStreamOperation()
{
    throw EStreamError("Invalid stream operation");
}
