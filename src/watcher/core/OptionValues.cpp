/*
 * Moves option values between the stored Settings and the options dialog's OptionValues.
 * FillOptions first takes the shortcut states from ShortcutFiles into Settings, then loads the
 * dialog from Settings. ApplyOptions writes the dialog back and reports which shortcut flags the
 * user toggled. TrayClicked and ConnectionChanged recompute which boxes are enabled after a click.
 */
#include "watcher/core/OptionValues.h"

#include "config/FindInSkin.h"
#include "config/Settings.h"

#include <algorithm>
#include <string>

namespace {

// Both directions clamp the interval into 1..120, e.g. a stored 0 shows as 1 and 500 as 120.
constexpr int kMinMinutes = 1;
constexpr int kMaxMinutes = 120;

}  // namespace

OptionValues FillOptions(Settings& s, const ShortcutFiles& files)
{
    // Overwriting the stored flags here makes ApplyOptions compare the dialog against the shortcut
    // states in `files`.
    s.autorun = files.startup;
    s.sendto = files.sendTo;

    OptionValues v;
    // TypConnect 0 stands for RAS_connect; ApplyOptions maps it back with `== 0`.
    v.TypConnect = s.RAS_connect ? 0 : 1;
    v.ChkForce = s.forcecnx;
    // Must follow the TypConnect assignment, since ChkForceEnabled is derived from it.
    ConnectionChanged(v);
    v.ChkAuto = s.autoconnect;
    v.ChkMin = s.autocheck;
    v.Min = std::clamp(s.minutes, kMinMinutes, kMaxMinutes);
    v.CbAll = s.checkall;
    v.ChkAutorun = s.autorun;
    v.ChkTray = s.icon_tray;
    // The two boxes that only mean something with a tray icon keep their
    // stored state only while they can be used.
    v.ChkHideEnabled = v.ChkReHideEnabled = v.ChkTray;
    v.ChkHide = v.ChkTray && s.hidden;
    v.ChkReHide = v.ChkTray && s.rehide;
    v.ChkSendTo = s.sendto;
    v.HK2 = s.qohk;
    v.ChkSnd = s.playsnd;
    v.ChkNotify = s.notify;
    v.SndFile = s.wavsnd;
    v.ChkStick = s.autostick;
    v.CkDisScroll = s.disablescroll;
    v.ScrollSpeed = s.speed;
    v.ChkMail = s.run_my_client;
    v.MailClient = s.my_mail_client;
    v.ChkRAZ = s.reset;
    v.SmtpName = s.smtphost;
    v.PortEdit = std::to_string(s.smtpport);
    v.ChkHead = s.header_only;
    v.ChkRead = s.readlg;
    v.NbReadLg = std::to_string(s.nblg);
    v.ChkReply = s.qomail;
    v.ChkOrg = s.sendorg;
    // An empty stored value shows as "none", and ApplyOptions turns "none" back into empty, so the
    // setting round-trips.
    v.SmtpSecurity = s.smtp_security.empty() ? "none" : s.smtp_security;
    v.ChkSmtpAuth = s.smtp_auth;
    v.SmtpCertSha256 = s.smtp_cert_sha256;
    v.ChkFltr = s.filter;
    v.ChkAutFltr = s.auth_fltr;
    v.SizeAtt = std::to_string(s.max_size);
    v.CkPopup = s.pkiller;
    v.HK1 = s.hotkey;
    v.ChkRemind = s.remind;
    return v;
}

ShortcutChanges ApplyOptions(const OptionValues& v, Settings& s)
{
    ShortcutChanges changes;
    s.run_my_client = v.ChkMail;
    s.my_mail_client = v.MailClient;
    s.autocheck = v.ChkMin;
    s.autoconnect = v.ChkAuto;
    // A shortcut change is reported only when the box differs from the state read in FillOptions.
    if (v.ChkAutorun != s.autorun) {
        s.autorun = v.ChkAutorun;
        changes.startup = true;
    }
    if (v.ChkSendTo != s.sendto) {
        s.sendto = v.ChkSendTo;
        changes.sendTo = true;
    }
    s.minutes = std::clamp(v.Min, kMinMinutes, kMaxMinutes);
    s.autostick = v.ChkStick;
    s.playsnd = v.ChkSnd;
    s.notify = v.ChkNotify;
    s.icon_tray = v.ChkTray;
    // Stored as shown; FillOptions clears both again on load while the tray box is off.
    s.hidden = v.ChkHide;
    s.rehide = v.ChkReHide;
    s.wavsnd = v.SndFile;
    s.header_only = v.ChkHead;
    s.checkall = v.CbAll;
    s.RAS_connect = v.TypConnect == 0;
    s.forcecnx = v.ChkForce;
    s.disablescroll = v.CkDisScroll;
    s.reset = v.ChkRAZ;
    s.max_size = ParseInt(v.SizeAtt, 1);
    s.max_size_text = v.SizeAtt;   // the filter file keeps the text as typed
    s.filter = v.ChkFltr;
    s.auth_fltr = v.ChkAutFltr;
    s.speed = v.ScrollSpeed;
    s.qomail = v.ChkReply;
    s.sendorg = v.ChkOrg;
    s.smtphost = v.SmtpName;
    s.smtpport = ParseInt(v.PortEdit, 25);
    s.readlg = v.ChkRead;
    s.nblg = ParseInt(v.NbReadLg, 10);
    s.remind = v.ChkRemind;
    s.pkiller = v.CkPopup;
    s.hotkey = v.HK1;
    s.qohk = v.HK2;
    s.smtp_security = v.SmtpSecurity == "none" ? std::string() : v.SmtpSecurity;
    s.smtp_auth = v.ChkSmtpAuth;
    s.smtp_cert_sha256 = v.SmtpCertSha256;
    return changes;
}

void TrayClicked(OptionValues& v)
{
    // Checked or unchecked, the dependent boxes start over unchecked.
    v.ChkHide = v.ChkReHide = false;
    // Enabled exactly when the tray box is checked.
    v.ChkHideEnabled = v.ChkReHideEnabled = v.ChkTray;
}

void ConnectionChanged(OptionValues& v)
{
    // Forcing the connection can only be chosen for the RAS connection type.
    v.ChkForceEnabled = v.TypConnect == 0;
}
