#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

// The system's text encoding as every window meets it: the watcher keeps
// texts as bytes (settings files, mail headers, skin names), which are UTF-8,
// or Big5 where they are not valid UTF-8 (older settings files and mail).

// Length of the UTF-8 sequence starting at `i`, or 0 when none starts there.
std::size_t Utf8Length(std::string_view s, std::size_t i);
bool IsUtf8(std::string_view s);

// The bytes as a Qt string: UTF-8, else Big5, else Latin-1 (never fails).
QString DecodeUserText(std::string_view bytes);
