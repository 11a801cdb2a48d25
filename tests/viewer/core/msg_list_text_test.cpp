// The viewer's text without a server: files opened and saved in the note
// window come back as they were, and what the text area holds is capped
// with a notice, the lines before the cut intact.
#include "FakeCheckHost.h"
#include "mail/OrnMsg.h"
#include "TestServers.h"
#include "viewer/core/MsgListCore.h"
#include "viewer/core/MsgListTexts.h"
#include "watcher/core/WatcherSession.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

using mirla::test::ReadFile;
using mirla::test::TempDir;
using mirla::test::WriteFile;

namespace {

// Stands in for the window's text area. ShowLines stores what the core shows and TypedLines hands
// the same vector back, so a test that writes to `lines` acts as the user typing. The other host
// calls do nothing, and ConfirmDelete returns a default-constructed answer.
struct TextArea : MsgListHost {
    TTextLines lines;
    void ShowLines(const TTextLines& l) override { lines = l; }
    void ReplaceFirstLine(const std::string&) override {}
    void OpenAddress(const std::string&) override {}
    void OpenComposer(const ComposeMode&) override {}
    TTextLines TypedLines() const override { return lines; }
    DeleteAnswer ConfirmDelete() override { return {}; }
};

// Member order matters: dir and host exist before the session built from them, and the session and
// area exist before the core that draws into `area` as a note window with no account.
class NoteWindow : public ::testing::Test {
protected:
    TempDir dir;
    FakeCheckHost host;
    WatcherSession session {dir.Path(), host};
    TextArea area;
    MsgListCore core {session, area, ViewerMode::Note(WatcherState::NoAccount, {})};
};

// Feeds raw text, split into lines, to a fresh message. The message is returned on the heap so
// callers can hold it by reference.
std::unique_ptr<TOrnMsg> Parsed(const std::string& raw)
{
    auto msg = std::make_unique<TOrnMsg>();
    msg->SetRawMail(SplitLines(raw));
    return msg;
}

} // namespace

// Closing the note window asks only when it would lose typed text: text
// typed since the window was last filled, opened or saved.
TEST_F(NoteWindow, ClosingAsksOnlyWhenTypedTextWouldBeLost)
{
    const std::string file = dir.Path() + "/note.txt";
    // Written in binary so the CR LF reaches disk unchanged; only the "opened" and "saved" cases
    // read it.
    std::ofstream(file, std::ios::binary) << "kept\r\n";
    // The window of each case: a note window, or one reading mail.
    std::unique_ptr<MsgListCore> window;
    // Each case gets a fresh window, runs its steps on it, and says whether closing must ask.
    // `reading` picks a mail-reading window instead of a note window.
    struct Case {
        const char* name;
        bool reading;
        std::function<void(MsgListCore&)> steps;
        bool asks;
    } cases[] = {
        {"shown, untouched", false, [&](MsgListCore& v) { v.ShowText({"QoReminder !", "call"}); }, false},
        {"shown, then typed", false, [&](MsgListCore& v) { v.ShowText({"QoReminder !"}); area.lines.push_back("more"); }, true},
        {"typed, then emptied again", false, [&](MsgListCore& v) { v.ShowText({}); area.lines = TTextLines {"x"}; area.lines = {}; }, false},
        {"a line changed", false, [&](MsgListCore& v) { v.ShowText({"a", "b"}); area.lines = TTextLines {"a", "c"}; }, true},
        {"opened, then typed", false, [&](MsgListCore& v) { v.OpenMemo(file); area.lines.push_back("typed"); }, true},
        {"typed, then saved", false,
         [&](MsgListCore& v) {
             v.OpenMemo(file);
             area.lines = TTextLines {"changed"};
             // A quick save back to the opened file counts as saved, so the changed text is no
             // longer at risk.
             ASSERT_TRUE(v.QuickSav(area.lines));
         },
         false},
        {"typed, then saved under a name", false,
         [&](MsgListCore& v) {
             v.ShowText({});
             area.lines = TTextLines {"new"};
             // A save under a new name sets the saved state too, although the window was filled
             // empty.
             ASSERT_TRUE(v.SavMemo(dir.Path() + "/other.txt", area.lines));
         },
         false},
        {"typed into a shown message", true,
         [&](MsgListCore& v) {
             v.ShowText({"a"});
             // A window reading mail never asks, whatever has been typed over the message.
             area.lines = TTextLines {"b"};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new core for each case, so no case inherits another's filled or saved state. All cases
        // share `area`, so each case's first ShowText or OpenMemo replaces whatever the previous
        // case left.
        window = std::make_unique<MsgListCore>(session, area, c.reading ? ViewerMode::Mail(0, 1)
                                                                         : ViewerMode::Note(WatcherState::NoAccount, {}));
        c.steps(*window);
        EXPECT_EQ(window->AsksBeforeClose(), c.asks);
    }
}

// Three break styles, CR LF, LF and no final break, each with a second line over 20 KiB, must come
// back unchanged from both a quick save and a save under another name.
TEST_F(NoteWindow, OpenThenSaveGivesTheFileBackByteForByte)
{
    std::string longLine;
    // Repeats the phrase until the string holds at least 20 * 1024 = 20480 bytes; size counts
    // bytes, not characters.
    while (longLine.size() < 20 * 1024)
        longLine += "長行 long line ";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"crlf.txt", "first\r\n" + longLine + "\r\n\r\n第三行\r\nlast\r\n"},
        {"lf.txt", "first\n" + longLine + "\n\n第三行\nlast\n"},
        {"no-final-break.txt", "first\n" + longLine + "\nlast"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.Path() + "/" + c.name;
        WriteFile(file, c.bytes);
        core.OpenMemo(file);
        // A file within the caps becomes the quick-save target.
        ASSERT_EQ(core.MemoFile(), file) << c.name;
        // The long line comes back whole as the second shown line, not split.
        EXPECT_EQ(area.lines[1], longLine) << c.name;
        // The quick save writes over the same file, which must then match the bytes first written.
        ASSERT_TRUE(core.QuickSav(area.lines)) << c.name;
        EXPECT_EQ(ReadFile(file), c.bytes) << c.name;
        // Saved under another name, the text keeps its line breaks too.
        const std::string copy = dir.Path() + "/copy-" + c.name;
        ASSERT_TRUE(core.SavMemo(copy, area.lines)) << c.name;
        EXPECT_EQ(ReadFile(copy), c.bytes) << c.name;
    }
    // A new note, not from a file: CR LF after every line.
    core.DeleteClick();
    ASSERT_TRUE(core.SavMemo(dir.Path() + "/new.txt", {"a", "b"}));
    EXPECT_EQ(ReadFile(dir.Path() + "/new.txt"), "a\r\nb\r\n");
}

// One file passes the line cap with one-character lines; the other passes the byte cap with
// 999-byte lines. The byte case keeps kMaxShownBytes / 999 whole lines, the integer division
// dropping the line that would cross the cap.
TEST_F(NoteWindow, AFileBeyondTheCapsShowsItsStartWithTheNoticeAndIsNotTheQuickSaveFile)
{
    struct Case {
        const char* name;
        std::string line;   // repeated past a cap
        std::size_t kept;   // whole lines shown before the notice
    };
    const Case cases[] = {
        {"many-lines.txt", "x", MsgListCore::kMaxShownLines},
        {"many-bytes.txt", std::string(999, 'y'), MsgListCore::kMaxShownBytes / 999},
    };
    for (const Case& c : cases) {
        std::string bytes;
        // kept + 100 lines, so each file passes its cap by a clear margin.
        for (std::size_t i = 0; i < c.kept + 100; ++i)
            bytes += c.line + "\n";
        const std::string file = dir.Path() + "/" + c.name;
        WriteFile(file, bytes);
        core.OpenMemo(file);
        const TTextLines& shown = area.lines;
        // At least the kept lines plus the notice line.
        ASSERT_GE(shown.size(), c.kept + 1) << c.name;
        // The shown text may pass the byte cap by no more than 100 bytes, room for the notice.
        EXPECT_LE(shown.Bytes(), MsgListCore::kMaxShownBytes + 100) << c.name;
        EXPECT_LE(shown.size(), MsgListCore::kMaxShownLines + 1) << c.name;
        EXPECT_EQ(shown.back(), MsgListTexts::TextCut) << c.name;
        // Every line before the cut is whole, not shortened.
        for (std::size_t i = 0; i < c.kept; ++i)
            ASSERT_EQ(shown[i], c.line) << c.name << " line " << i;
        // Saving the cut text over the file would lose the rest of it.
        EXPECT_EQ(core.MemoFile(), "") << c.name;
    }
}

// Messages are capped as the body is added: HeaderLines gives the header lines, and AddBody
// appends the body until a cap, then the notice.
TEST(ShownText, AMessageBeyondTheCapsShowsItsStartAndTheNotice)
{
    struct Case {
        const char* what;
        std::string body;
        std::string firstLine;  // of the body, as shown
    };
    // shortLines has twice the line cap of one-character lines. longLine is three times the byte
    // cap with no break at all.
    std::string shortLines, longLine(3 * MsgListCore::kMaxShownBytes, 'z');
    for (std::size_t i = 0; i < 2 * MsgListCore::kMaxShownLines; ++i)
        shortLines += "s\r\n";
    const Case cases[] = {
        {"short lines", shortLines, "s"},
        {"one endless line", longLine + "\r\nafter\r\n", std::string(MsgListCore::kMaxShownLine, 'z')},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<TOrnMsg> parsed = Parsed("From: a@example.org\r\nSubject: big\r\n\r\n" + c.body);
        const TOrnMsg& msg = *parsed;
        TTextLines shown = MsgListCore::HeaderLines(msg);
        const std::size_t header = shown.size();
        MsgListCore::AddBody(msg, shown);
        // The notice may be the one line past the line cap.
        EXPECT_LE(shown.size(), MsgListCore::kMaxShownLines + 1) << c.what;
        // The byte slack is one kMaxShownLine plus 100, enough for a last line cut to its own cap
        // and the notice.
        EXPECT_LE(shown.Bytes(), MsgListCore::kMaxShownBytes + MsgListCore::kMaxShownLine + 100) << c.what;
        EXPECT_EQ(shown.back(), MsgListTexts::TextCut) << c.what;
        // The body's first shown line; for the endless line this is only its first kMaxShownLine
        // bytes.
        EXPECT_EQ(shown[header], c.firstLine) << c.what;
        // The line before the notice has the same form. For the endless line it is another
        // kMaxShownLine piece of 'z', so "after" is never reached.
        EXPECT_EQ(shown[shown.size() - 2], c.firstLine) << c.what;
    }
    // Below the caps nothing is cut.
    const std::unique_ptr<TOrnMsg> small = Parsed("From: a@example.org\r\n\r\none\r\ntwo\r\n");
    TTextLines shown;
    // AddBody appends to an empty list here, with no header lines, so the result is exactly the
    // body's two lines and no notice.
    MsgListCore::AddBody(*small, shown);
    EXPECT_EQ(shown, (std::vector<std::string> {"one", "two"}));
}
