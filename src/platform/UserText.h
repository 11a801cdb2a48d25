#pragma once

#include "text/Utf8Text.h"

#include <QString>

#include <cstddef>
#include <string_view>

// The system's text encoding as every window meets it: the watcher keeps
// texts as bytes (settings files, mail headers, skin names), which are UTF-8,
// or Big5 where they are not valid UTF-8 (older settings files and mail).

// The bytes as a Qt string: UTF-8, else Big5, else Latin-1 (never fails).
QString DecodeUserText(std::string_view bytes);
