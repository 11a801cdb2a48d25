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
#include "config/StringLists.h"

#include <fstream>
#include <iterator>

using DisplayText::RawHeader;

MsgListCore::MsgListCore(WatcherSession& session, MsgListHost& host, ViewerMode mode)
    : session_(session), host_(host), mode_(std::move(mode)), notepad_(mode_.kind != ViewerMode::Kind::Mail),
      mesg_(std::make_shared<TOrnMsg>())
{
    mesg_->CharSet = "ISO-8859-1";
    gate_.emplace(session.Mail().Post());
    const TAccountList& accounts = session_.Lists().AccountList;
    if (!notepad_ && mode_.account >= 0 && mode_.account < accounts.Count())
        if (const TPOPAcc* acc = accounts.ObjectAt(mode_.account))
            mailbox_.emplace(session_.Mail(), *acc, gate_->Poster(), [this](const std::string& status, const std::string& msg) {
                ViewerMailbox::ShowError(session_, status, msg);
                if (MailError)
                    MailError(session_.State().Line.StatusText);
            });
}

MsgListCore::~MsgListCore()
{
    // What the window still waited for is of no use to anyone now.
    if (working_ && mailbox_)
        mailbox_->Cancel();
}

void MsgListCore::Start()
{
    if (notepad_) {
        host_.ShowNotice(mode_.notice);
        if (!mode_.lines.empty())
            ShowText(mode_.lines);
        return;
    }
    ShowMessageAt(mode_.first, false);
}

std::string MsgListCore::PositionText() const
{
    const int count = session_.State().NbMsg;
    if (NotepadMode() || !shown_ || currentIndex_ <= 0 || count <= 0)
        return {};
    return std::to_string(currentIndex_) + " / " + std::to_string(count);
}

void MsgListCore::BeginWork()
{
    if (working_)
        return;
    working_ = true;
    host_.EnableCommands(false);
}

void MsgListCore::EndWork()
{
    notice_.clear();
    if (!working_)
        return;
    working_ = false;
    host_.EnableCommands(true);
    host_.ShowPosition(PositionText());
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

void MsgListCore::ShowMessageAt(int n, bool full) { Fetch(n, full, false); }

void MsgListCore::Fetch(int n, bool full, bool readAll)
{
    using namespace MsgListTexts;
    BeginWork();
    shown_.reset();
    saveEnabled_ = false;
    host_.ShowPosition({});

    if (n <= 0) {
        ShowFinal({NoMail});
        currentIndex_ = 0;
        EndWork();
        return;
    }
    ForgetFile();
    if (!mailbox_) {
        ShowTimeout();
        EndWork();
        return;
    }
    // "Read all" fetches the whole message whatever the setting says.
    const bool readlg = session_.Config().readlg && !readAll;
    if (full) {
        FetchBody(n, readlg, true);
        return;
    }
    mailbox_->Fetch(n, ViewerMailbox::Part::Headers, 0, *mesg_, Progress(),
                    [this, n, readlg](const ViewerMailbox::Fetched& f) { HeadersCame(n, readlg, f); });
}

std::function<void(int, long)> MsgListCore::Progress()
{
    return [this](int percent, long size) {
        const std::string line = session_.Cycle().POPRetrieveProgress(percent, size);
        lines_.ReplaceFront(line);
        host_.ReplaceFirstLine(line);
    };
}

void MsgListCore::HeadersCame(int n, bool readlg, const ViewerMailbox::Fetched& f)
{
    using namespace MsgListTexts;
    WatcherState& state = session_.State();
    const Settings& config = session_.Config();
    // Something wanted the status line while the headers came (the
    // navigation commands clear it before they fetch): the session ends
    // here and the window turns into a note window.
    if (!notepad_ && !state.Line.PendingNotice.empty()) {
        mailbox_->Quit();
        state.SessionClosed = true;
        notepad_ = true;
        Show({AlreadyRead});
        state.Line.PendingNotice.clear();
        session_.Host().PaintStatus(CheckTexts::Notepad);
        EndWork();
        return;
    }
    // What an earlier message left must not show as message n.
    if (!f.ok) {
        FetchFailed(n, f);
        return;
    }
    mesg_ = f.msg;
    if (MessageFilter::SpamFilterResult(config, session_.Lists().FilterList, *mesg_) != 0) {
        TTextLines lines {Filtered};
        const TTextLines header = HeaderLines(*mesg_);
        lines.append(header.begin(), header.end());
        lines.append({Filtered, "", FilteredHelp1, FilteredHelp2, FilteredHelp3});
        ShowFinal(std::move(lines));
        Shown(n, f.mark);
        return;
    }
    if (!config.header_only) {
        FetchBody(n, readlg, false);
        return;
    }
    Render(n, f.mark, readlg, false, false);
}

void MsgListCore::FetchBody(int n, bool readlg, bool full)
{
    Show({MsgListTexts::Waiting});
    const Settings& config = session_.Config();
    mailbox_->Fetch(n, readlg ? ViewerMailbox::Part::Lines : ViewerMailbox::Part::Whole,
                    std::uint32_t(std::max(config.nblg, 0)), *mesg_, Progress(),
                    [this, n, readlg, full](const ViewerMailbox::Fetched& f) {
                        if (!f.ok) {
                            FetchFailed(n, f);
                            return;
                        }
                        mesg_ = f.msg;
                        Render(n, f.mark, readlg, !readlg, full);
                    });
}

void MsgListCore::Render(int n, const TOrnPOP::TMessageMark& mark, bool readlg, bool whole, bool full)
{
    using namespace MsgListTexts;
    const Settings& config = session_.Config();
    const TOrnMsg& msg = *mesg_;
    TTextLines lines = HeaderLines(msg);
    lines.push_back(Separator);
    if (config.header_only && !full) {
        ShowFinal(std::move(lines));
        Shown(n, mark);
        return;
    }
    const TAttachedFiles& files = msg.AttachedFiles;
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
    AddBody(msg, lines);
    ShowFinal(std::move(lines));
    Shown(n, mark);
}

void MsgListCore::ShowFinal(TTextLines lines)
{
    // A notice that the fetch follows from stays on top of what it shows.
    if (!notice_.empty()) {
        TTextLines above {notice_};
        above.append(lines.begin(), lines.end());
        lines = std::move(above);
    }
    Show(std::move(lines));
}

void MsgListCore::Shown(int n, const TOrnPOP::TMessageMark& mark)
{
    // The message is on screen: its mark tells later whether number n
    // still holds it.
    currentIndex_ = n;
    shown_ = mark;
    EndWork();
}

void MsgListCore::ShowTimeout() { Show({MsgListTexts::Timeout}); }

void MsgListCore::FetchFailed(int n, const ViewerMailbox::Fetched& f)
{
    // A message another client removed stays gone: paging goes on from its
    // number instead of trying it again at every click.
    if (f.gone)
        currentIndex_ = n;
    ShowTimeout();
    EndWork();
}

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
    if (!working_)
        Navigate(+1);
    return Paging::None;
}

MsgListCore::Paging MsgListCore::PrevClick()
{
    if (NotepadMode())
        return Paging::PageUp;
    if (!working_)
        Navigate(-1);
    return Paging::None;
}

void MsgListCore::DeleteClick()
{
    if (NotepadMode()) {
        ForgetFile();
        Show({});
        return;
    }
    // Delete acts on the message on screen, never on one still coming.
    if (working_)
        return;
    if (session_.Config().confirm_delete && shown_ && currentIndex_ > 0) {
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
    BeginWork();
    session_.State().Line.PendingNotice.clear();
    if (!mailbox_) {
        ShowTimeout();
        EndWork();
        return;
    }
    // Failures show through the client's error event; a step that cannot
    // run on a lost connection is skipped.
    mailbox_->Delete(currentIndex_, shown_,
                     [this](ViewerMailbox::Deletion d, const MailboxCount& count) { DeleteDone(d, count); });
}

void MsgListCore::DeleteDone(ViewerMailbox::Deletion deletion, const MailboxCount& count)
{
    WatcherState& state = session_.State();
    if (deletion == ViewerMailbox::Deletion::Changed) {
        // Nothing went: the user is told in one line, above what the
        // number holds now.
        shown_.reset();
        Show({MsgListTexts::NotDeleted});
        notice_ = MsgListTexts::NotDeleted;
        state.NbMsg = count.Shown();
    } else {
        state.NbMsg = count.Shown();
        session_.Cycle().CheckAccount(false, session_.Config().checkall);
    }
    if (state.NbMsg > 0)
        ShowMessageAt(state.NbMsg < currentIndex_ ? 1 : currentIndex_, false);
    else
        ShowMessageAt(0, false);
}

void MsgListCore::ReplyClick()
{
    // A reply answers the message on screen, none other.
    if (working_ || (!NotepadMode() && !shown_))
        return;
    if (session_.Config().qomail) {
        host_.OpenComposer(NotepadMode() ? ComposeMode::New(mode_.account) : ComposeMode::Reply(*mesg_, mode_.account));
        return;
    }
    if (NotepadMode())
        return;
    // Percent-encoded, so that a sender-chosen "?" or "&" cannot add a
    // subject, a body or an attachment for the mail program.
    host_.OpenAddress("mailto:" + ascii::PercentEncode(ascii::Trim(mesg_->From), "@"));
}

void MsgListCore::readmailClick()
{
    if (!working_)
        Fetch(currentIndex_, true, false);
}

void MsgListCore::ReadAllMailClick()
{
    if (!working_)
        Fetch(currentIndex_, true, true);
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
    if (!CanSaveAttachments() || index >= mesg_->AttachedFiles.Count())
        return false;
    try {
        mesg_->AttachedFiles[index].SaveToFile(file);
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

void MsgListCore::CloseMsgClick()
{
    closing_ = true;
    // The window closes now, not when the server answers.
    if (working_ && mailbox_)
        mailbox_->Cancel();
    gate_.reset();
}
