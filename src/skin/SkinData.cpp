#include "SkinData.h"

namespace {

bool containsFolded(const std::string& text, const char* word)
{
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower.find(word) != std::string::npos;
}

} // namespace

bool ViewerLayout::isBold() const { return containsFolded(fontstyle, "bold"); }
bool ViewerLayout::isItalic() const { return containsFolded(fontstyle, "italic"); }
