/*
 * Checks the skin value parsers against fixed inputs and expected results: integer text, one- or
 * two-number pairs and three-number colours, each with inputs that must throw SkinConversionError.
 */
#include "skin/SkinValues.h"

#include <gtest/gtest.h>

TEST(SkinValues, Integers)
{
    struct Case {
        const char* text;
        int want;
    } good[] = {
        {"12", 12}, {"  12", 12}, {"\t7", 7}, {"-3", -3}, {"+4", 4}, {"$1F", 31}, {"0x1f", 31},
        {"0X10", 16}, {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    // "$FFFFFFFF" reads as -1, so hex text fills 32 bits and wraps, while decimal 2147483648 is
    // refused.
    for (const Case& c : good)
        EXPECT_EQ(SkinStrToInt(c.text), c.want) << c.text;
    // Leading blanks pass, as the good cases show, but trailing or inner blanks, bare prefixes,
    // trailing letters and values past 32 bits all throw.
    for (const char* bad : {"", " ", "12 ", "1 2", "abc", "$", "0x", "12a", "2147483648", "$100000000", "-"})
        EXPECT_THROW(SkinStrToInt(bad), SkinConversionError) << '"' << bad << '"';
}

TEST(SkinValues, PairsKeepTheSecondNumberWithoutAComma)
{
    SkinPair p {5, 6};
    TraiteInt("10, 20", p);
    EXPECT_EQ(p, (SkinPair {10, 20}));
    TraiteInt("7", p);
    EXPECT_EQ(p, (SkinPair {7, 20}));
    // Empty text sets both numbers to zero instead of keeping the old second number.
    TraiteInt("", p);
    EXPECT_EQ(p, (SkinPair {0, 0}));
    // Each side follows the integer rules, so the blank after the comma in "10, 20" passes but the
    // blank before it here fails.
    EXPECT_THROW(TraiteInt("10 ,20", p), SkinConversionError);
    EXPECT_THROW(TraiteInt("10,", p), SkinConversionError);
    EXPECT_THROW(TraiteInt("1,2,3", p), SkinConversionError);

    int n = 99;
    TraiteInt("3,4", n, n); // an integer key: of two numbers the second counts
    EXPECT_EQ(n, 4);
    TraiteInt("8", n, n);
    EXPECT_EQ(n, 8);
}

TEST(SkinValues, Colours)
{
    EXPECT_EQ(ParseSkinColour("255 , 0 , 128"), QColor(255, 0, 128));
    EXPECT_EQ(ParseSkinColour("1,2,3"), QColor(1, 2, 3));
    // Components are clamped to 0..255 and accept the $ hex form: 300 gives 255, -1 gives 0, $10
    // gives 16.
    EXPECT_EQ(ParseSkinColour("300,-1,$10"), QColor(255, 0, 16));
    EXPECT_THROW(ParseSkinColour("1,2"), SkinConversionError);
    EXPECT_THROW(ParseSkinColour("red"), SkinConversionError);
    EXPECT_THROW(ParseSkinColour("1,x,3"), SkinConversionError);
}
