#include "viewer/core/MsgListCore.h"

#include "mail/HeaderFields.h"
#include "mail/MailAddress.h"
#include "text/AsciiText.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/DisplayText.h"
#include "watcher/core/MailboxCount.h"
#include "watcher/core/MessageFilter.h"
#include "viewer/core/MsgListTexts.h"
#include "watcher/core/WatcherSession.h"

#include <fstream>
#include <iterator>

using DisplayText::RawHeader;

MsgListCore::MsgListCore(WatcherSession& session, MsgListHost& host, ViewerMode mode)
    : session_(session), host_(host), mode_(std::move(mode)), notepad_(mode_.kind != ViewerMode::Kind::Mail)
{
    Mesg.CharSet = "ISO-8859-1";
    session_.POP().OnRetrieveProgress = [this](MailConnection&, std::uint16_t percent) {
        const std::string line = session_.Cycle().POPRetrieveProgress(percent, long(Mesg.Size));
        lines_.ReplaceFront(line);
        host_.ReplaceFirstLine(line);
    };
}

MsgListCore::~MsgListCore() { session_.POP().OnRetrieveProgress = nullptr; }

void MsgListCore::Start()
{
    if (notepad_) {
        host_.ShowNotice(mode_.notice);
        if (!mode_.lines.empty())
            ShowText(mode_.lines);
        return;
    }
    Guarded([this] { ShowMessageAt(mode_.first, false); });
}

std::string MsgListCore::PositionText() const
{
    const int count = session_.State().NbMsg;
    if (NotepadMode() || !shown_ || currentIndex_ <= 0 || count <= 0)
        return {};
    return std::to_string(currentIndex_) + " / " + std::to_string(count);
}

MsgListCore::WorkScope::WorkScope(MsgListCore& core) : core_(core), outer_(!core.working_)
{
    if (!outer_)
        return;
    core_.working_ = true;
    core_.host_.EnableCommands(false);
}

MsgListCore::WorkScope::~WorkScope()
{
    if (!outer_)
        return;
    core_.working_ = false;
    core_.host_.EnableCommands(true);
    core_.host_.ShowPosition(core_.PositionText());
}

void MsgListCore::Show(TTextLines lines)
{
    lines_ = std::move(lines);
    host_.ShowLines(lines_);
    // As the area holds it: it may keep a text a little differently from
    // how it was given (an only empty line is no line there).
    untouched_ = host_.TypedLines();
}

bool MsgListCore::AsksBeforeClose() const
{
    return NotepadMode() && host_.TypedLines() != untouched_;
}

bool MsgListCore::Full(const TTextLines& lines)
{
    return lines.size() >= kMaxShownLines || lines.Bytes() >= kMaxShownBytes;
}

bool MsgListCore::AddShown(TTextLines& out, std::string_view utf8)
{
    std::size_t start = 0;
    do {
        if (Full(out))
            return false;
        std::size_t end = std::min(utf8.size(), start + kMaxShownLine);
        // Back to the start of a character, so no piece ends in half of one.
        while (end < utf8.size() && end > start + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        out.push_back(utf8.substr(start, end - start));
        start = end;
    } while (start < utf8.size());
    return true;
}

TTextLines MsgListCore::HeaderLines(const TOrnMsg& Mesg)
{
    using namespace MsgListTexts;
    TTextLines out;
    // The message keeps the name as its header wrote it (a reply quotes it
    // so); the reader sees it without the quotes.
    AddShown(out, FromLabel + UnquoteDisplayName(DisplayText::HeaderField(Mesg.FromName, RawHeader(Mesg, "FROM:"))));
    AddShown(out, AddressLabel + DisplayText::HeaderField(Mesg.From, RawHeader(Mesg, "FROM:")));
    AddShown(out, SubjectLabel + DisplayText::SubjectText(Mesg));
    AddShown(out, DateLabel + DisplayText::ToUtf8(Mesg.Date));
    out.push_back(SizeLine(Mesg.Size));
    return out;
}

void MsgListCore::AddBody(const TOrnMsg& Mesg, TTextLines& out)
{
    const std::vector<TOrnMsg::TTextCharSet>& runs = Mesg.TextCharSets;
    std::size_t run = 0;
    std::string charset;
    auto decoder = std::make_unique<DisplayText::LineDecoder>(charset);
    for (std::size_t i = 0; i < Mesg.Text.size(); ++i) {
        const std::string_view line = Mesg.Text[i];
        if (line.find(MsgListTexts::HtmlMarker) != std::string::npos) {
            out.push_back(MsgListTexts::HtmlEmail);
            return;
        }
        if (run < runs.size() && runs[run].FirstLine <= i) {
            while (run < runs.size() && runs[run].FirstLine <= i)
                charset = runs[run++].CharSet;
            decoder = std::make_unique<DisplayText::LineDecoder>(charset);
        }
        if (!AddShown(out, decoder->ToUtf8(line))) {
            out.push_back(MsgListTexts::TextCut);
            return;
        }
    }
}

void MsgListCore::ShowMessageAt(int n, bool full)
{
    using namespace MsgListTexts;
    WatcherState& state = session_.State();
    const Settings& config = session_.Config();
    // "Read all" fetches the whole message whatever the setting says.
    const bool readlg = config.readlg && !readingAll_;
    TOrnPOP& pop = session_.POP();
    CheckCycleHost& main = session_.Host();
    WorkScope work(*this);
    shown_.reset();
    saveEnabled_ = false;
    host_.ShowPosition({});

    if (n <= 0) {
        Show({NoMail});
        currentIndex_ = 0;
        return;
    }
    int filtered = 0;
    ForgetFile();
    bool whole = false;
    // The message is on screen: its mark tells later whether number n still
    // holds it.
    auto shown = [&] {
        currentIndex_ = n;
        shown_ = pop.MarkOf(std::uint32_t(n)).value_or(TOrnPOP::TMessageMark {});
    };

    if (!full) {
        main.PumpEvents();
        const bool fetched = pop.RetrieveTop(std::uint32_t(n), 0, Mesg);
        // Something wanted the status line while the headers came (the
        // navigation commands clear it before they fetch): the session ends
        // here and the window turns into a note window.
        if (!notepad_ && !state.Line.PendingNotice.empty()) {
            pop.Quit();
            state.SessionClosed = true;
            notepad_ = true;
            Show({AlreadyRead});
            state.Line.PendingNotice.clear();
            main.PaintStatus(CheckTexts::Notepad);
            return;
        }
        // What the message object keeps from an earlier message after a
        // failed fetch (its subject, its header lines) must not show as
        // message n.
        if (!fetched) {
            ShowTimeout();
            return;
        }
        filtered = MessageFilter::SpamFilterResult(config, session_.Lists().FilterList, Mesg);
    }

    if (filtered != 0) {
        TTextLines lines {Filtered};
        const TTextLines header = HeaderLines(Mesg);
        lines.append(header.begin(), header.end());
        lines.append({Filtered, "", FilteredHelp1, FilteredHelp2, FilteredHelp3});
        Show(std::move(lines));
        shown();
        return;
    }

    if (!config.header_only || full) {
        Show({Waiting});
        main.PumpEvents();
        const bool fetched = readlg
                                 ? pop.RetrieveTop(std::uint32_t(n), std::uint32_t(std::max(config.nblg, 0)), Mesg)
                                 : pop.Retrieve(std::uint32_t(n), Mesg);
        if (!fetched) {
            ShowTimeout();
            return;
        }
        whole = !readlg;
    }

    TTextLines lines = HeaderLines(Mesg);
    lines.push_back(Separator);
    if (config.header_only && !full) {
        Show(std::move(lines));
        shown();
        return;
    }

    const TAttachedFiles& files = Mesg.AttachedFiles;
    if (!files.Empty()) {
        std::string names;
        for (std::size_t i = 0; i < files.Count(); ++i)
            names += files[i].FileName + " ";
        AddShown(lines, DisplayText::ToUtf8(names));
        lines.push_back(Separator);
    }
    saveEnabled_ = !files.Empty() && whole;
    if (readlg) {
        lines.push_back(LinesRead(config.nblg));
        lines.push_back("");
    }
    AddBody(Mesg, lines);
    Show(std::move(lines));
    shown();
}

void MsgListCore::ShowTimeout() { Show({MsgListTexts::Timeout}); }

void MsgListCore::Navigate(int step)
{
    WatcherState& state = session_.State();
    state.Line.PendingNotice.clear();
    if (state.NbMsg <= 0) {
        ShowMessageAt(0, false);
        return;
    }
    int next = currentIndex_ + step;
    if (next > state.NbMsg)
        next = 1;
    else if (next < 1)
        next = state.NbMsg;
    // CurrentIndex stays the message on screen until the next one shows.
    ShowMessageAt(next, false);
}

MsgListCore::Paging MsgListCore::NextClick()
{
    if (NotepadMode())
        return Paging::PageDown;
    if (working_)
        return Paging::None;
    Guarded([this] { Navigate(+1); });
    return Paging::None;
}

MsgListCore::Paging MsgListCore::PrevClick()
{
    if (NotepadMode())
        return Paging::PageUp;
    if (working_)
        return Paging::None;
    Guarded([this] { Navigate(-1); });
    return Paging::None;
}

void MsgListCore::DeleteClick()
{
    if (NotepadMode()) {
        ForgetFile();
        Show({});
        return;
    }
    if (working_)
        return;
    TOrnPOP& pop = session_.POP();
    if (session_.Config().confirm_delete && pop.Connected && currentIndex_ > 0) {
        const MsgListHost::DeleteAnswer answer = host_.ConfirmDelete();
        if (!answer.Delete)
            return;
        // Only with a yes: a tick beside a no would otherwise make the next
        // click delete unasked.
        if (answer.DontAskAgain) {
            std::string error;
            if (!session_.StopConfirmingDeletes(&error))
                session_.Host().PaintStatus("-Err : " + error);
        }
    }
    WorkScope work(*this);
    WatcherState& state = session_.State();
    state.Line.PendingNotice.clear();
    // The server removes the message when the session ends; a new session
    // counts what is left. Failures show through the client's error event;
    // a step that cannot run on a lost connection is skipped.
    if (pop.Connected && currentIndex_ > 0) {
        // A number names a message only within one session; the message
        // under it is confirmed before it goes.
        if (!StillShown()) {
            shown_.reset();
            Show({MsgListTexts::NotDeleted});
            return;
        }
        pop.Delete(std::uint32_t(currentIndex_));
    }
    pop.Quit();
    state.NbMsg = OpenAndCount(pop).Shown();
    session_.Cycle().CheckAccount(false, session_.Config().checkall);
    Guarded([&] {
        if (state.NbMsg > 0)
            ShowMessageAt(state.NbMsg < currentIndex_ ? 1 : currentIndex_, false);
        else
            ShowMessageAt(0, false);
    });
}

bool MsgListCore::StillShown()
{
    if (!shown_)
        return false;
    const std::optional<TOrnPOP::TMessageMark> now = session_.POP().MarkOf(std::uint32_t(currentIndex_));
    return now && *now == *shown_;
}

void MsgListCore::ReplyClick()
{
    // A reply answers the message on screen, none other.
    if (working_ || (!NotepadMode() && !shown_))
        return;
    if (session_.Config().qomail) {
        host_.OpenComposer(NotepadMode() ? ComposeMode::New(mode_.account) : ComposeMode::Reply(Mesg, mode_.account));
        return;
    }
    if (NotepadMode())
        return;
    WorkScope work(*this);
    session_.Host().PumpEvents();
    // Percent-encoded, so that a sender-chosen "?" or "&" cannot add a
    // subject, a body or an attachment for the mail program.
    host_.OpenAddress("mailto:" + ascii::PercentEncode(ascii::Trim(Mesg.From), "@"));
}

void MsgListCore::readmailClick()
{
    if (working_)
        return;
    Guarded([this] { ShowMessageAt(currentIndex_, true); });
}

void MsgListCore::ReadAllMailClick()
{
    if (working_)
        return;
    readingAll_ = true;
    Guarded([this] { ShowMessageAt(currentIndex_, true); });
    readingAll_ = false;
}

MsgMenuState MsgListCore::MnuMsgPopup(bool messHasLines) const
{
    MsgMenuState m;
    m.Readmail = !NotepadMode() && !working_;
    m.ReadAllMail = !NotepadMode() && session_.Config().readlg && !working_;
    m.QuickSav = !memoFile_.empty() && messHasLines;
    m.QuickSavCaption = MsgListTexts::QuickSavCaption(m.QuickSav ? memoFile_ : std::string());
    m.SavMemo = messHasLines;
    m.OpenMemo = NotepadMode();
    m.Save = saveEnabled_ && !working_;
    return m;
}

std::string MsgListCore::SavMemoName(const std::string& chosen, bool textFilter)
{
    if (textFilter && ascii::Lower(chosen).find(".txt") == std::string::npos)
        return chosen + ".txt";
    return chosen;
}

void MsgListCore::ForgetFile()
{
    memoFile_.clear();
    memoBreak_ = "\r\n";
    memoFinalBreak_ = true;
}

bool MsgListCore::SavMemo(const std::string& file, const TTextLines& lines)
{
    memoFile_ = file;
    return QuickSav(lines);
}

bool MsgListCore::QuickSav(const TTextLines& lines)
{
    if (memoFile_.empty())
        return false;
    std::ofstream out(memoFile_, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << lines[i];
        if (i + 1 < lines.size() || memoFinalBreak_)
            out << memoBreak_;
    }
    out.flush();
    // The classic viewer ignored a failed write; the user would believe the
    // text kept.
    if (!out) {
        session_.Host().PaintStatus(MsgListTexts::NotSaved(memoFile_));
        return false;
    }
    untouched_ = lines;
    return true;
}

void MsgListCore::OpenMemo(const std::string& file)
{
    // Whole lines, never split: the text is saved back as the file. Read in
    // pieces, so a file larger than the text area takes is never read whole.
    std::ifstream in(file, std::ios::binary);
    TTextLines lines;
    std::string line, lineBreak;
    bool cut = false;
    auto add = [&] {
        const std::string shown = DisplayText::ToUtf8(line);
        line.clear();
        if (Full(lines) || lines.Bytes() + shown.size() > kMaxShownBytes)
            return false;
        lines.push_back(shown);
        return true;
    };
    std::vector<char> buffer(64 * 1024);
    while (!cut && in.is_open()) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        std::string_view rest(buffer.data(), std::size_t(in.gcount()));
        if (rest.empty())
            break;
        while (!cut && !rest.empty()) {
            const std::size_t lf = rest.find('\n');
            line.append(rest.substr(0, lf));
            if (lf == std::string_view::npos)
                break;
            rest.remove_prefix(lf + 1);
            const bool cr = !line.empty() && line.back() == '\r';
            if (cr)
                line.pop_back();
            if (lineBreak.empty())
                lineBreak = cr ? "\r\n" : "\n";
            cut = !add();
        }
        cut = cut || line.size() > kMaxShownBytes;
    }
    const bool finalBreak = line.empty();
    if (!cut && !finalBreak)
        cut = !add();
    const bool whole = !cut && in.is_open() && in.eof() && !in.bad();
    ForgetFile();
    if (whole)
        memoFile_ = file;
    if (!lineBreak.empty())
        memoBreak_ = lineBreak;
    memoFinalBreak_ = finalBreak;
    if (cut)
        lines.push_back(MsgListTexts::TextCut);
    Show(std::move(lines));
}

bool MsgListCore::SaveAttachment(std::size_t index, const std::string& file) const
{
    if (!CanSaveAttachments() || index >= Mesg.AttachedFiles.Count())
        return false;
    try {
        Mesg.AttachedFiles[index].SaveToFile(file);
    } catch (const std::exception&) {
        session_.Host().PaintStatus(MsgListTexts::NotSaved(file));
        return false;
    }
    return true;
}

void MsgListCore::ShowHint(const std::string& hint)
{
    StatusLine& line = session_.State().Line;
    line.PendingNotice = hint;
    session_.Host().PaintStatus(line.PendingNotice);
    line.PendingNotice.clear();
    line.RestartScroll = true;
}

void MsgListCore::HideMsgHint()
{
    session_.State().Line.PendingNotice.clear();
    if (!closing_)
        session_.Host().PaintStatus(NotepadMode() ? CheckTexts::Notepad : CheckTexts::ReadingMessage);
}

void MsgListCore::CloseMsgClick() { closing_ = true; }
