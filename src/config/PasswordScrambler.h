#pragma once

#include <string>
#include <string_view>

// The on-disk form of account passwords (Accounts.ini `password`). It keeps
// a password from being read at a glance; it is not encryption.
//
// Every printable ASCII byte (blank to "~") goes through an affine map to
// one even byte 0x22..0xDE; every other byte (control bytes, UTF-8 and other
// 8-bit bytes) becomes an escape byte "!" followed by one byte above 0x3F.
// So no stored byte is a blank, tab, CR, LF or NUL (the reader trims values
// and splits lines), and every byte string round-trips.
std::string ScramblePassword(std::string_view password);
// Inverse of ScramblePassword. The no-password marker and an empty value give
// "". A value that is not a valid scrambled form (hand-written into the file)
// is taken as the password in clear.
std::string UnscramblePassword(std::string_view stored);

// Stored for an account without password. "!" followed by "!" is never
// produced for a real password, so the marker cannot collide with one.
inline constexpr std::string_view kNoPasswordMarker = "!!!!";
