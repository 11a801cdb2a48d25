#pragma once

#include "watcher/core/WatcherState.h"

#include <string>
#include <vector>

class TOrnMsg;

// What a composer is opened for. It is told so when it opens and never
// learns it from the session's run-time state.
struct ComposeMode {
    enum class Kind { New, Reply, Attach };
    Kind kind = Kind::New;
    // Reply: the message answered, only read; it outlives the composer.
    const TOrnMsg* answered = nullptr;
    // Attach: the files handed over, the first entries of the list.
    std::vector<std::string> files;
    // The account the message goes out from; NoAccount: the default one.
    int sender = WatcherState::NoAccount;

    static ComposeMode New(int sender = WatcherState::NoAccount) { return {Kind::New, nullptr, {}, sender}; }
    static ComposeMode Reply(const TOrnMsg& answered, int sender) { return {Kind::Reply, &answered, {}, sender}; }
    static ComposeMode Attach(std::vector<std::string> files) { return {Kind::Attach, nullptr, std::move(files)}; }
};

// What a viewer is opened for: reading the mail of an account over the
// session its opener holds, or a note window (reminders, no mail, offline).
struct ViewerMode {
    enum class Kind { Mail, Note };
    Kind kind = Kind::Note;
    // Mail: the account read, which a reply goes out from. Note: the account
    // checked last, which a new message from the note window goes out from.
    int account = WatcherState::NoAccount;
    int first = 0;                     // Mail: the message shown first
    std::vector<std::string> lines;    // Note: the text it opens with (UTF-8)
    std::string notice;                // Note: why it opened, while it is empty

    static ViewerMode Mail(int account, int first) { return {Kind::Mail, account, first, {}, {}}; }
    static ViewerMode Note(int account, std::vector<std::string> lines, std::string notice = {})
    {
        return {Kind::Note, account, 0, std::move(lines), std::move(notice)};
    }
};
