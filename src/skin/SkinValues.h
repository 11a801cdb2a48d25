#pragma once

#include "skin/SkinData.h"

#include <QColor>

#include <stdexcept>
#include <string>

// A skin.ini or Mirla.ini value that should be a number and is not. It ends
// LoadSkin, which then reports failure.
class SkinConversionError : public std::runtime_error
{
public:
    explicit SkinConversionError(const std::string& value);
    const std::string& value() const { return value_; }

private:
    std::string value_;
};

// One integer: decimal, or hexadecimal after "$" or "0x"; an optional sign;
// blanks before the number are accepted, anything after it is not.
// Throws SkinConversionError.
int SkinStrToInt(const std::string& text);

// Splits "x, y" at the first ",". An empty value gives 0,0; a value without
// "," sets only x and leaves y as it was. For an integer key pass the same
// variable twice: of two numbers the second one counts.
// Throws SkinConversionError; x may already be set when y fails.
void TraiteInt(const std::string& value, int& x, int& y);
void TraiteInt(const std::string& value, SkinPair& pair);

// "r, g, b", split at the first and second ","; blanks around the numbers
// are allowed. Channels are clamped to 0..255. Throws SkinConversionError.
QColor ParseSkinColour(const std::string& value);
