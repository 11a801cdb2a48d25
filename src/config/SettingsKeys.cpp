#include "config/SettingsKeys.h"

namespace {

using R = SettingsKey::Read;
using W = SettingsKey::Written;
using S = Settings;

// The spacing around "=" varies from key to key; it stays as the files have
// always been written, so saving unchanged settings changes no byte.
const SettingsKey kKeys[] = {
    {"current_skin", " = ", &S::current_skin, R::SkinFolder},
    {"autorun", " =", &S::autorun},
    {"sendto", " =", &S::sendto},
    {"autocheck", " =", &S::autocheck},
    {"autoconnect", " =", &S::autoconnect},
    {"forcecnx", " = ", &S::forcecnx},
    {"disablescroll", " = ", &S::disablescroll},
    {"autostick", " =", &S::autostick},
    {"header_only", " =", &S::header_only},
    {"ontop", " =", &S::ontop},
    {"minutes", " = ", &S::minutes},
    {"timeout", " = ", &S::timeout, R::Seconds},
    {"posX", " = ", &S::posx},
    {"posY", " = ", &S::posy},
    {"memo_posX", " = ", &S::memo_posx},
    {"memo_posY", " = ", &S::memo_posy},
    {"playsnd", " =", &S::playsnd},
    {"wavsnd", " = ", &S::wavsnd},
    {"icon_tray", " =", &S::icon_tray},
    {"run_my_client", " =", &S::run_my_client},
    {"my_mail_client", " = ", &S::my_mail_client},
    {"reset", " =", &S::reset},
    {"checkall", " = ", &S::checkall},
    {"skin_dir", " = ", &S::skin_dir, R::SkinsFolder},
    {"RAS_connect", " =", &S::RAS_connect},
    {"filter", " =", &S::filter},
    {"hidden", " =", &S::hidden},
    {"rehide", " =", &S::rehide},
    {"srv_news", " =", std::monostate{}, R::Never, W::Always, "0"},
    {"speed", " = ", &S::speed},
    {"min_scroll", " = ", &S::min_scroll},
    {"readlg", " =", &S::readlg},
    {"nblg", " =", &S::nblg},
    {"qomail", " =", &S::qomail},
    {"smtphost", " =", &S::smtphost},
    {"smtpport", " =", &S::smtpport},
    {"sendorg", " =", &S::sendorg},
    {"remind", " =", &S::remind},
    {"pkiller", " =", &S::pkiller},
    {"HotKey", " = ", &S::hotkey},
    {"QoHK", " = ", &S::qohk},
    {"status_fallback", " =", &S::status_fallback},
    // Keys of our own, after the classic ones.
    {"notify", " =", &S::notify, R::Plain, W::WhenOn},
    // A mangled value must not delete without asking.
    {"confirm_delete", " = ", &S::confirm_delete, R::OnUnlessZero, W::WhenOff},
    {"smtp_security", " = ", &S::smtp_security, R::Trimmed, W::WhenNotEmptyNorNone},
    {"smtp_auth", " = ", &S::smtp_auth, R::Plain, W::WhenOn},
    {"smtp_cert_sha256", " = ", &S::smtp_cert_sha256, R::Trimmed, W::WhenNotEmpty},
    // A file that keeps the defaults follows them when the services move.
    {"hotmail_url", " = ", &S::hotmail_url, R::TrimmedOrDefault, W::WhenNotDefault},
    {"yahoo_url", " = ", &S::yahoo_url, R::TrimmedOrDefault, W::WhenNotDefault},
};

}  // namespace

std::span<const SettingsKey> MirlaIniKeys()
{
    return kKeys;
}
