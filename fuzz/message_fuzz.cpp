// A retrieved message: the parse (headers, multipart, encodings, inline
// uuencode, attachments), then what the viewer shows of it (header lines in
// their encoded words' charsets, the body in its parts' charsets) and the
// attachments saved to files, as the viewer's save does.
#include "FuzzScratch.h"

#include "mail/LineSplitter.h"
#include "mail/OrnMsg.h"
#include "mail/TextLines.h"
#include "mail/UUDecode.h"
#include "watcher/core/DisplayText.h"
#include "viewer/core/MsgListCore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> lines = SplitLineViews(text);

    TOrnMsg msg;
    try {
        msg.SetRawMail(TLineSpan(lines));  // parses, as the POP3 retrieve's does
    } catch (const EDecodeError&) {
        // Broken uuencode ends the parse with "Oops...", as it should; the
        // viewer shows its error text instead of the message.
        return 0;
    }

    TTextLines shown = MsgListCore::HeaderLines(msg);
    std::string names;
    for (std::size_t i = 0; i < msg.AttachedFiles.Count(); ++i)
        names += msg.AttachedFiles[i].FileName + " ";
    MsgListCore::AddShown(shown, DisplayText::ToUtf8(names));
    MsgListCore::AddBody(msg, shown);

    // A handful is enough to reach every save path; writing a thousand files
    // per input would only slow the run.
    for (std::size_t i = 0; i < msg.AttachedFiles.Count() && i < 4; ++i)
        msg.AttachedFiles[i].SaveToFile(FuzzScratch::Dir() + "/attachment" + std::to_string(i));
    FuzzScratch::Clear();
    return 0;
}
