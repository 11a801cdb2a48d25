#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Every value of Mirla.ini, held under its key name, with the defaults a
// missing or unparsable value takes; plus the few values of the other files
// the main window keeps (QoFilter.ini [Misc], Accounts.ini Def).
//
// This is the master copy while the program runs: the options dialog edits
// it, SaveConfig writes it. Before SaveConfig the main window stores its
// current left/top in posx/posy and the OnTop check mark in `ontop`.
struct Settings {
    // Folder of the current skin, with a trailing "/" (LitConfig adds it).
    std::string current_skin;
    bool autorun = false;
    bool sendto = false;
    bool autocheck = false;
    bool autoconnect = false;
    bool forcecnx = false;
    bool disablescroll = false;
    bool autostick = false;
    bool header_only = false;
    bool ontop = false;
    int minutes = 1;
    int timeout = 5000;        // milliseconds; the file holds seconds
    int posx = 50;
    int posy = 50;
    int memo_posx = 50;
    int memo_posy = 100;
    bool playsnd = false;
    std::string wavsnd;
    bool icon_tray = false;
    bool run_my_client = false;
    std::string my_mail_client;
    bool reset = false;
    bool checkall = false;
    std::string skin_dir;      // LitConfig: settings folder + "/skins" when missing
    bool RAS_connect = false;
    bool filter = false;
    bool hidden = false;
    bool rehide = false;
    int speed = 0;             // 0, 1, 2: scroller interval 30, 15, 5 ms
    int min_scroll = 20;
    bool readlg = false;
    int nblg = 0;
    bool qomail = false;
    std::string smtphost;
    int smtpport = 25;
    bool sendorg = false;
    bool remind = false;
    bool pkiller = false;
    std::string hotkey;        // "HotKey": toggles the pop-up killer
    std::string qohk;          // "QoHK": shows or hides the window

    // Keys of our own, written after the 41 classic lines; a file without
    // them keeps the classic behaviour.
    bool status_fallback = false; // status line draws glyph-less characters with a system font
    bool notify = false;          // desktop notification when a check finds more mail
    // Ask before a message is deleted on the server; the question's "don't
    // ask again" turns it off. Older files, without the key, ask.
    bool confirm_delete = true;
    // Outgoing mail: "tls", "starttls" or "none" (also when empty), kept as
    // written so a mistyped value reaches the send, which refuses it.
    std::string smtp_security;
    bool smtp_auth = false;        // AUTH with the sending account's login
    std::string smtp_cert_sha256;  // optional pinned certificate fingerprint (hex)
    // The web-mail services' login servers (scheme and host); the paths and
    // queries after them are the services' own. They move over the years,
    // so they are settings rather than constants.
    static constexpr const char* kDefaultHotmailUrl = "https://login.live.com";
    static constexpr const char* kDefaultYahooUrl = "https://login.yahoo.com";
    std::string hotmail_url = kDefaultHotmailUrl;
    std::string yahoo_url = kDefaultYahooUrl;

    // QoFilter.ini [Misc]
    int max_size = 0;          // kilobytes, 0 = no limit
    std::string max_size_text; // the size box's text as typed; what SaveFilters writes
    bool auth_fltr = false;

    // Accounts.ini [Default] Def: position of the default account, 255 = none.
    uint8_t DefaultAccount = 0;

    bool operator==(const Settings&) const = default;
};

// What the `speed` setting means to the status-line scroller. Speeds other
// than 0, 1 and 2 have no entry: the interval then stays as it was, the line
// never pauses and the minute count never wraps.
struct ScrollSpeed {
    int IntervalMs;                // Scroll timer
    int PauseTicks;                // ticks held between two passes
    std::int64_t TicksPerMinute;   // for min_scroll
};
std::optional<ScrollSpeed> ScrollSpeedOf(int speed);

// The limit of each network wait for the `timeout` setting (milliseconds):
// the setting itself, or 60 s when it is 0 or less (no limit is no option:
// a silent server would hold the check for ever).
int WaitLimitMs(int timeout);

// The check timer's interval for `minutes`: a zero interval would make the
// timer fire without pause and hammer the server, a huge one would overflow.
int CheckIntervalMs(int minutes);
