#pragma once

// Names a written message needs to be unique: its Message-Id and the
// boundary between its parts.

#include <string>
#include <string_view>

std::string MakeMessageId(std::string_view domain);
std::string MakeBoundary();
