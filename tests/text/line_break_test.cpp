#include "text/LineBreak.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

constexpr std::size_t npos = std::string_view::npos;

struct BreakCase {
    std::string text;
    std::size_t from;
    std::size_t at;
};

TEST(LineBreak, FindsTheFirstCrOrLf)
{
    const BreakCase cases[] = {
        {"", 0, npos},
        {"abc", 0, npos},
        {"abc", 5, npos},                 // past the end
        {"ab\r\ncd", 0, 2},
        {"ab\r\ncd", 3, 3},               // the LF of a CR LF seen alone
        {"ab\rcd\ref", 3, 5},
        {"ab\ncd\ref", 0, 2},
        {"ab\rcd\nef", 0, 2},             // CR before a later LF
        {"\n\r", 0, 0},
        {"\r", 0, 0},
        {std::string(300, 'x') + "\r", 0, 300},
        {std::string(300, 'x') + "\n", 0, 300},
        {std::string(100, 'x') + "\n" + std::string(300, 'x') + "\r", 101, 401},
        {std::string(1000, 'x'), 10, npos},
    };
    for (const BreakCase& c : cases)
        EXPECT_EQ(ascii::FindLineBreak(c.text, c.from), c.at) << "size " << c.text.size() << " from " << c.from;
}

// Each kind of break at every place around the edges of the search's
// windows, reached from starts that put the edges anywhere in the text; a
// break the search skips or finds out of order shows as a wrong position.
TEST(LineBreak, AgreesWithAPlainScanAroundWindowEdges)
{
    const std::string_view kinds[] = {"\r", "\n", "\r\n", "\n\r"};
    for (std::string_view kind : kinds) {
        for (std::size_t pos : {0u, 1u, 254u, 255u, 256u, 257u, 511u, 512u, 513u, 767u, 1024u}) {
            std::string text(1100, 'x');
            text.replace(pos, kind.size(), kind);
            text[1090] = '\n';
            for (std::size_t from : {0u, 1u, 3u, 200u, 256u, 300u}) {
                const std::size_t want = text.find_first_of("\r\n", from);
                EXPECT_EQ(ascii::FindLineBreak(text, from), want)
                    << "break " << int(kind[0]) << " at " << pos << " from " << from;
            }
        }
    }
}

} // namespace
