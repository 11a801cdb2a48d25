#pragma once

#include "config/Settings.h"

#include <span>
#include <variant>

// Every key of Mirla.ini, once: how it is spelled and laid out when written,
// the Settings member that holds it, how a read value is taken, and when the
// writer puts it in the file. The member's initialiser in Settings is the
// key's default. Table order is the order of the written file.
struct SettingsKey {
    // How a value read from the file becomes the member.
    enum class Read {
        Plain,          // text as found; numbers and flags parsed, else the default
        Trimmed,        // text without surrounding blanks
        TrimmedOrDefault, // trimmed; empty gives the default
        OnUnlessZero,   // a flag that only a plain "0" switches off
        Seconds,        // the file holds seconds, the member milliseconds
        SkinFolder,     // read unresolved, with a trailing "/" added
        SkinsFolder,    // read unresolved; empty gives the settings folder's "skins"
        Never,          // written for older readers, never read back
    };
    // When the writer puts the line in the file. The keys of our own are
    // written only when they differ from what a file without them means, so
    // a file that never used them stays as it was.
    enum class Written { Always, WhenOn, WhenOff, WhenNotEmpty, WhenNotEmptyNorNone, WhenNotDefault };

    using Member = std::variant<std::monostate, bool Settings::*, int Settings::*, std::string Settings::*>;

    const char* key;     // spelled as written; reading ignores letter case
    const char* equals;  // what stands between key and value in the written line
    Member member;       // monostate: a constant line (`value`)
    Read read = Read::Plain;
    Written written = Written::Always;
    const char* value = nullptr;  // the constant value of a member-less key
};

std::span<const SettingsKey> MirlaIniKeys();
