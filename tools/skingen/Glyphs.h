#pragma once

#include <string>
#include <vector>

// A bitmap glyph written as rows of text: '#' is ink, '.' is see-through.
struct GlyphPattern {
    char ch;
    std::vector<std::string> rows;
};

// The status font: 5 x 7 patterns for every character the status line can
// draw ("A".."Z", "(".."@", "!".."'").
const std::vector<GlyphPattern>& StatusGlyphs();

// The counter font: 7 x 11 patterns for "0".."9".
const std::vector<GlyphPattern>& DigitGlyphs();

// The pattern of `ch`, or nullptr.
const GlyphPattern* FindGlyph(const std::vector<GlyphPattern>& set, char ch);
