#pragma once

#include <string>

struct Settings;

// Whether the desktop entries behind `autorun` and `sendto` exist now.
struct ShortcutFiles {
    bool startup = false;
    bool sendTo = false;
    bool operator==(const ShortcutFiles&) const = default;
};

// What the options dialog's option controls hold, one field per control
// (the control's name), as the user sees and edits them. The dialog renders
// these and hands them back; loading from the settings and taking back on
// OK are the two functions below, so their rules are tested without a
// window.
struct OptionValues {
    // General page.
    int TypConnect = 1;        // 0 "數據機", 1 "區域網路"
    bool ChkForce = false;
    bool ChkForceEnabled = false;
    bool ChkAuto = false;
    bool ChkMin = false;
    int Min = 1;               // the up-down's position, 1 to 120
    bool CbAll = false;
    bool ChkAutorun = false;
    bool ChkTray = false;
    bool ChkHide = false;
    bool ChkHideEnabled = false;
    bool ChkSendTo = false;
    std::string HK2;           // show/hide hotkey as text ("Maj+Ctrl+M"), empty = none
    bool ChkSnd = false;
    std::string SndFile;
    bool ChkStick = false;
    bool CkDisScroll = false;
    int ScrollSpeed = 0;       // 0 "慢", 1 "一般", 2 "快"
    bool ChkMail = false;
    std::string MailClient;
    bool ChkRAZ = false;
    bool ChkReHide = false;
    bool ChkReHideEnabled = false;
    // Desktop notification for new mail, beyond the classic controls.
    bool ChkNotify = false;
    // Accounts page.
    std::string SmtpName;
    std::string PortEdit;
    bool ChkHead = false;
    bool ChkRead = false;
    std::string NbReadLg;
    bool ChkReply = false;
    bool ChkOrg = false;
    // Outgoing server protection, beyond the classic controls.
    std::string SmtpSecurity;  // "none", "starttls", "tls" or whatever the file holds
    bool ChkSmtpAuth = false;
    std::string SmtpCertSha256;
    // Filter page.
    bool ChkFltr = false;
    bool ChkAutFltr = false;
    std::string SizeAtt;
    // Pop-up killer page.
    bool CkPopup = false;
    std::string HK1;
    // Reminders page.
    bool ChkRemind = false;

    // The desktop entries as they were when the controls were loaded.
    ShortcutFiles Shortcuts;

    bool operator==(const OptionValues&) const = default;
};

// Loads the controls; the settings are only read. The shortcut boxes show
// the desktop entries as they are (a start-up entry the user deleted
// elsewhere shows unchecked, and OK then stores `autorun` off).
OptionValues FillOptions(const Settings& settings, const ShortcutFiles& files);

// The shortcut files whose setting the user changed: each is to be created
// (setting on) or removed (setting off).
struct ShortcutChanges {
    bool startup = false;
    bool sendTo = false;
};

// Takes the controls back into `settings` (on OK). Number fields are never
// refused: text that is no number gives 25 (port), 10 (lines) or 1 (size).
ShortcutChanges ApplyOptions(const OptionValues& values, Settings& settings);

// A click on the tray box (mouse or Space; its accelerator fires none): the
// two boxes that depend on the tray follow it.
void TrayClicked(OptionValues& values);
// The connection combo: forced connection is offered only for a modem.
void ConnectionChanged(OptionValues& values);
