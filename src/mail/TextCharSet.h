#pragma once

#include "mail/TextLines.h"

#include <string>
#include <string_view>

// The charset a message declares for its own text: the one its bytes are
// really in. Plain ASCII keeps "ISO-8859-1" (what every reader takes),
// valid UTF-8 is "UTF-8", anything else "Big5", the program's other text
// encoding. Texts are never converted, only named.
std::string CharSetOfText(std::string_view subject, const TTextLines& lines = {});
