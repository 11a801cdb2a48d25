#pragma once

// What the write-only filter streams (the base64 encoder and decoder) write
// into, and how they refuse the operations they do not have.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

// Reading or seeking a write-only filter stream.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Where a filter stream writes. False from WriteBytes means the target
// refused the bytes (a full disk, a closed file).
class TStreamTarget {
public:
    virtual ~TStreamTarget() = default;
    virtual bool WriteBytes(const char* data, std::size_t count) = 0;
};

// Targets for the streams' convenience constructors; the string or stream
// must outlive the target.
std::unique_ptr<TStreamTarget> MakeStringTarget(std::string& target);
std::unique_ptr<TStreamTarget> MakeOStreamTarget(std::ostream& target);

// Throws EStreamError; what a filter stream answers to a read or a seek.
[[noreturn]] void InvalidStreamOperation();
