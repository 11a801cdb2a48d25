/*
 * Answers the viewer's bold and italic questions by folding the font style text to lower case and
 * searching it for a word.
 */
#include "skin/SkinData.h"

#include "text/AsciiText.h"

namespace {

bool containsFolded(const std::string& text, const char* word)
{
    return ascii::Lower(text).find(word) != std::string::npos;
}

} // namespace

bool ViewerLayout::isBold() const { return containsFolded(fontstyle, "bold"); }
bool ViewerLayout::isItalic() const { return containsFolded(fontstyle, "italic"); }
