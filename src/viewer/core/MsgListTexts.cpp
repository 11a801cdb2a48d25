/*
 * Builds the viewer's texts that carry a number or a file name from the constant pieces declared
 * in the header.
 */
#include "viewer/core/MsgListTexts.h"

namespace MsgListTexts {

std::string LinesRead(int nblg) { return "*** " + std::to_string(nblg) + " lines read ***"; }

std::string SizeLine(long long size) { return SizeLabel + std::to_string(size) + SizeUnit; }

std::string NotSaved(const std::string& file) { return "-Err : 無法儲存 " + file; }

std::string QuickSavCaption(const std::string& memoFile)
{
    if (memoFile.empty())
        return QuickSav;
    // Only the part after the last '/' is shown, so "docs/notes.txt" gives "儲存 notes.txt"; a name
    // without a slash is shown whole.
    const std::size_t slash = memoFile.find_last_of('/');
    return std::string(QuickSav) + " " + (slash == std::string::npos ? memoFile : memoFile.substr(slash + 1));
}

} // namespace MsgListTexts
