#include "dialogs/core/OptionValues.h"

#include "config/SettingsFileReader.h"
#include "config/Settings.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kMinMinutes = 1;
constexpr int kMaxMinutes = 120;

// The controls that show a setting as it is and give it back as it is, each
// beside the setting it edits; the rest have rules of their own below.
template <class T>
struct Binding {
    T OptionValues::*control;
    T Settings::*setting;
};

constexpr Binding<bool> kBoxes[] = {
    {&OptionValues::ChkForce, &Settings::forcecnx},
    {&OptionValues::ChkAuto, &Settings::autoconnect},
    {&OptionValues::ChkMin, &Settings::autocheck},
    {&OptionValues::CbAll, &Settings::checkall},
    {&OptionValues::ChkTray, &Settings::icon_tray},
    {&OptionValues::ChkHide, &Settings::hidden},
    {&OptionValues::ChkReHide, &Settings::rehide},
    {&OptionValues::ChkSnd, &Settings::playsnd},
    {&OptionValues::ChkNotify, &Settings::notify},
    {&OptionValues::ChkStick, &Settings::autostick},
    {&OptionValues::CkDisScroll, &Settings::disablescroll},
    {&OptionValues::ChkMail, &Settings::run_my_client},
    {&OptionValues::ChkRAZ, &Settings::reset},
    {&OptionValues::ChkHead, &Settings::header_only},
    {&OptionValues::ChkRead, &Settings::readlg},
    {&OptionValues::ChkReply, &Settings::qomail},
    {&OptionValues::ChkOrg, &Settings::sendorg},
    {&OptionValues::ChkSmtpAuth, &Settings::smtp_auth},
    {&OptionValues::ChkFltr, &Settings::filter},
    {&OptionValues::ChkAutFltr, &Settings::auth_fltr},
    {&OptionValues::CkPopup, &Settings::pkiller},
    {&OptionValues::ChkRemind, &Settings::remind},
};

constexpr Binding<std::string> kTexts[] = {
    {&OptionValues::HK2, &Settings::qohk},
    {&OptionValues::SndFile, &Settings::wavsnd},
    {&OptionValues::MailClient, &Settings::my_mail_client},
    {&OptionValues::SmtpName, &Settings::smtphost},
    {&OptionValues::SmtpCertSha256, &Settings::smtp_cert_sha256},
    {&OptionValues::HK1, &Settings::hotkey},
};

constexpr Binding<int> kNumbers[] = {
    {&OptionValues::ScrollSpeed, &Settings::speed},
};

template <class T, std::size_t N>
void Load(const Binding<T> (&table)[N], const Settings& s, OptionValues& v)
{
    for (const Binding<T>& b : table)
        v.*b.control = s.*b.setting;
}

template <class T, std::size_t N>
void TakeBack(const Binding<T> (&table)[N], const OptionValues& v, Settings& s)
{
    for (const Binding<T>& b : table)
        s.*b.setting = v.*b.control;
}

}  // namespace

OptionValues FillOptions(const Settings& s, const ShortcutFiles& files)
{
    OptionValues v;
    Load(kBoxes, s, v);
    Load(kTexts, s, v);
    Load(kNumbers, s, v);
    v.TypConnect = s.RAS_connect ? 0 : 1;
    ConnectionChanged(v);
    v.Min = std::clamp(s.minutes, kMinMinutes, kMaxMinutes);
    // The shortcut boxes show the desktop entries as they are, whatever
    // the settings say.
    v.Shortcuts = files;
    v.ChkAutorun = files.startup;
    v.ChkSendTo = files.sendTo;
    // The two boxes that only mean something with a tray icon keep their
    // stored state only while they can be used.
    v.ChkHideEnabled = v.ChkReHideEnabled = v.ChkTray;
    v.ChkHide = v.ChkTray && s.hidden;
    v.ChkReHide = v.ChkTray && s.rehide;
    v.PortEdit = std::to_string(s.smtpport);
    v.NbReadLg = std::to_string(s.nblg);
    v.SmtpSecurity = s.smtp_security.empty() ? "none" : s.smtp_security;
    v.SizeAtt = std::to_string(s.max_size);
    return v;
}

ShortcutChanges ApplyOptions(const OptionValues& v, Settings& s)
{
    TakeBack(kBoxes, v, s);
    TakeBack(kTexts, v, s);
    TakeBack(kNumbers, v, s);
    // Only a box the user changed touches its desktop entry.
    ShortcutChanges changes;
    changes.startup = v.ChkAutorun != v.Shortcuts.startup;
    changes.sendTo = v.ChkSendTo != v.Shortcuts.sendTo;
    s.autorun = v.ChkAutorun;
    s.sendto = v.ChkSendTo;
    s.minutes = std::clamp(v.Min, kMinMinutes, kMaxMinutes);
    s.RAS_connect = v.TypConnect == 0;
    s.max_size = ParseInt(v.SizeAtt, 1);
    s.max_size_text = v.SizeAtt;   // the filter file keeps the text as typed
    s.smtpport = ParseInt(v.PortEdit, 25);
    s.nblg = ParseInt(v.NbReadLg, 10);
    s.smtp_security = v.SmtpSecurity == "none" ? std::string() : v.SmtpSecurity;
    return changes;
}

void TrayClicked(OptionValues& v)
{
    // Checked or unchecked, the dependent boxes start over unchecked.
    v.ChkHide = v.ChkReHide = false;
    v.ChkHideEnabled = v.ChkReHideEnabled = v.ChkTray;
}

void ConnectionChanged(OptionValues& v)
{
    v.ChkForceEnabled = v.TypConnect == 0;
}
