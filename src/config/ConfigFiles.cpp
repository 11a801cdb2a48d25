/*
 * Reads and writes the program's settings files inside one settings folder. Mirla.ini is driven by
 * the MirlaIniKeys table, and the filter, killer, reminder and account files each have their own
 * numbered sections. Each Format function builds CRLF-terminated text with Writer, and the
 * matching Save function writes it atomically. LitConfig is the start-up sequence. It first checks
 * for a skin, then reads the lists, then the accounts or runs the wizard, then all of Mirla.ini,
 * and finally works out the effects.
 */
#include "config/ConfigFiles.h"

#include "config/AccountPasswords.h"
#include "config/AtomicFile.h"
#include "config/DateTime.h"
#include "config/SettingsFileReader.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "config/SettingsEffects.h"
#include "config/SettingsKeys.h"
#include "text/AsciiText.h"

#include <climits>
#include <filesystem>
#include <system_error>

namespace {

// Collects lines, each passed through ascii::OneLine and ended with CRLF. Take moves the text out,
// so a Writer is meant to be read once.
class Writer {
public:
    Writer& Line(std::string_view text)
    {
        out_ += ascii::OneLine(text);
        out_ += "\r\n";
        return *this;
    }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

const char* Bit(bool on)
{
    return on ? "1" : "0";
}

std::string Num(long long n)
{
    return std::to_string(n);
}

// The settings files are read at start, before the first skin is loaded, so
// the keys the format reads resolving (current_skin, skin_dir, auth_sign)
// have no folder to resolve against and keep their values as written. The
// folder is named at each such read so that no skin loaded later can change
// what a read gives.
constexpr std::string_view kBeforeAnySkin = {};

// Keeps the file's existing access unless told otherwise. Only SaveConfig and SaveAccounts ask for
// OwnerOnly.
bool Save(const std::string& dir, const char* file, const std::string& content, std::string* error,
          FileAccess access = FileAccess::KeepExisting)
{
    return WriteFileAtomically(ConfigFilePath(dir, file), content, error, access);
}

std::string ReadCurrentSkin(const std::string& mirla)
{
    std::string skin = IniFile(mirla).Find("", "current_skin", kBeforeAnySkin);
    // Adds the trailing slash, so "skins/blue" becomes "skins/blue/". A missing key stays empty,
    // and LitConfig treats that as a missing skin.
    if (!skin.empty() && skin.back() != '/')
        skin += '/';
    return skin;
}

// Sections are numbered from 1, and reading stops at the first one without a string. If [Filter1]
// and [Filter3] exist, only Filter1 is read.
void ReadFilterEntries(const std::string& path, TStringList& list)
{
    const IniFile file(path);
    for (int n = 1;; ++n) {
        std::string entry = file.Find("[Filter" + Num(n) + "]", "string");
        if (entry.empty())
            break;
        list.Append(std::move(entry));
    }
}

void ReadFilterMisc(const std::string& dir, Settings& s)
{
    const IniFile file(ConfigFilePath(dir, kFilterIni));
    // The text is kept as written next to its parsed value, so that SaveFilters writes back
    // exactly what was read. A value that does not parse counts as 0.
    s.max_size_text = file.Find("[Misc]", "max_size");
    s.max_size = ParseInt(s.max_size_text, 0);
    s.auth_fltr = ParseBool(file.Find("[Misc]", "auth_fltr"));
}

// "a:b:c" split at the first two colons; the last part is everything after
// the second one. Missing colons give missing parts.
bool ParseDate(const std::string& text, double& out)
{
    std::size_t c1 = text.find(':');
    if (c1 == std::string::npos)
        return false;
    std::size_t c2 = text.find(':', c1 + 1);
    if (c2 == std::string::npos)
        return false;
    int y = ParseInt(text.substr(0, c1), -1);
    int m = ParseInt(text.substr(c1 + 1, c2 - c1 - 1), -1);
    int d = ParseInt(text.substr(c2 + 1), -1);
    return TryEncodeDate(y, m, d, out);
}

// Only hour and minute are read, and seconds are always 0. With "9:30:15", the whole "30:15" goes
// to ParseInt as the minute.
bool ParseTime(const std::string& text, double& out)
{
    std::size_t c = text.find(':');
    if (c == std::string::npos)
        return false;
    int h = ParseInt(text.substr(0, c), -1);
    int m = ParseInt(text.substr(c + 1), -1);
    return TryEncodeTime(h, m, 0, out);
}

}  // namespace

// An empty folder gives the bare name, and a trailing slash is not doubled: "/a/" and "x" give
// "/a/x".
std::string ConfigFilePath(const std::string& dir, const char* fileName)
{
    if (dir.empty())
        return fileName;
    if (dir.back() == '/')
        return dir + fileName;
    return dir + "/" + fileName;
}

void ReadMirlaIni(const std::string& dir, Settings& s)
{
    const IniFile file(ConfigFilePath(dir, kMirlaIni));
    // A default-constructed Settings provides the fallback for each key that is missing or does
    // not parse.
    static const Settings defaults;
    for (const SettingsKey& k : MirlaIniKeys()) {
        // Keys marked Never leave their member as it was before the call.
        if (k.read == SettingsKey::Read::Never)
            continue;
        // The skin folders are read before any skin: nothing to resolve against.
        const std::string text = file.Find("", k.key, kBeforeAnySkin);
        if (auto flag = std::get_if<bool Settings::*>(&k.member)) {
            // With OnUnlessZero, only a trimmed "0" turns the flag off, so a missing key means on.
            // Other flags go through ParseBool.
            s.*(*flag) = k.read == SettingsKey::Read::OnUnlessZero ? ascii::Trim(text) != "0" : ParseBool(text);
        } else if (auto number = std::get_if<int Settings::*>(&k.member)) {
            if (k.read == SettingsKey::Read::Seconds) {
                // The file holds seconds and the member holds milliseconds. The fallback is the
                // default converted to seconds, so "30" gives 30000.
                const int seconds = ParseInt(text, defaults.*(*number) / 1000);
                // A count of seconds that does not fit is as unusable as one
                // that does not parse.
                const bool fits = seconds <= INT_MAX / 1000 && seconds >= INT_MIN / 1000;
                // The limit is INT_MAX / 1000, which is 2147483 seconds. A larger value such as
                // 3000000 would overflow when multiplied, so the default milliseconds are used
                // instead.
                s.*(*number) = fits ? seconds * 1000 : defaults.*(*number);
            } else {
                s.*(*number) = ParseInt(text, defaults.*(*number));
            }
        } else if (auto str = std::get_if<std::string Settings::*>(&k.member)) {
            std::string& value = s.*(*str);
            value = text;
            switch (k.read) {
            case SettingsKey::Read::Trimmed: value = ascii::Trim(value); break;
            // A blank or whitespace-only value gives the default rather than an empty string.
            case SettingsKey::Read::TrimmedOrDefault:
                value = ascii::Trim(value);
                if (value.empty())
                    value = defaults.*(*str);
                break;
            case SettingsKey::Read::SkinFolder:
                if (!value.empty() && value.back() != '/')
                    value += '/';
                break;
            case SettingsKey::Read::SkinsFolder:
                // With no skins folder written, the value is the skins folder inside this settings
                // folder.
                if (value.empty())
                    value = ConfigFilePath(dir, "skins");
                break;
            default: break;
            }
        }
    }
}

void ReadFilters(const std::string& dir, TFilterList& filters, Settings& settings)
{
    ReadFilterEntries(ConfigFilePath(dir, kFilterIni), filters);
    ReadFilterMisc(dir, settings);
}

void ReadKiller(const std::string& dir, TKillerList& killer)
{
    ReadFilterEntries(ConfigFilePath(dir, kKillerIni), killer);
}

void ReadReminders(const std::string& dir, TRemindList& reminds)
{
    const IniFile file(ConfigFilePath(dir, kRemindIni));
    // Reading stops at the first [MemoN] without text. A date or time that does not parse becomes
    // 0. rappel is truncated to 8 bits, so 300 gives 44.
    for (int n = 1;; ++n) {
        const std::string section = "[Memo" + Num(n) + "]";
        std::string text = file.Find(section, "text");
        if (text.empty())
            break;
        auto r = std::make_unique<TRemind>();
        r->text = std::move(text);
        if (!ParseDate(file.Find(section, "date"), r->date))
            r->date = 0;
        if (!ParseTime(file.Find(section, "time"), r->time))
            r->time = 0;
        r->rappel = uint8_t(ParseInt(file.Find(section, "rappel"), 0));
        reminds.Append("", std::move(r));
    }
}

// Returns false only when Accounts.ini does not exist, which makes LitConfig run the wizard. An
// existing but empty file returns true with no accounts.
bool ReadAccounts(const std::string& dir, TAccountList& accounts, Settings& settings)
{
    const std::string p = ConfigFilePath(dir, kAccountsIni);
    std::error_code ec;
    if (!std::filesystem::exists(p, ec))
        return false;
    const IniFile file(p);
    for (int n = 1;; ++n) {
        const std::string section = "[account" + Num(n) + "]";
        // Find may take a key from another section when this one lacks it. FindInOwnSection never
        // does, which is why it is used for the keys below.
        auto get = [&](const char* key, std::string_view resolveIn = {}) {
            return file.Find(section, key, resolveIn);
        };
        auto a = std::make_unique<TPOPAcc>();
        a->acc_name = get("acc_name");
        a->host_name = get("host_name");
        a->user_name = get("user_name");
        // Only from the account's own section: a password borrowed from the
        // next account would be sent to this account's server.
        a->password = UnscramblePassword(file.FindInOwnSection(section, "password"));
        // A missing or unparsable port gives 110.
        a->port_number = ParseInt(get("port_number"), 110);
        a->inactive = ParseBool(get("inactive"));
        a->auth_name = get("auth_name");
        a->auth_addr = get("auth_addr");
        a->auth_sign = get("auth_sign", kBeforeAnySkin);
        a->isign = ParseBool(get("isign"));
        a->web = uint8_t(ParseInt(get("web"), 0));
        // Borrowed from the next account, these would weaken or pin the
        // wrong server.
        a->security = ascii::Trim(file.FindInOwnSection(section, "security"));
        a->cert_sha256 = ascii::Trim(file.FindInOwnSection(section, "cert_sha256"));
        a->smtp_user = file.FindInOwnSection(section, "smtp_user");
        a->smtp_password = UnscramblePassword(file.FindInOwnSection(section, "smtp_password"));
        a->password_store = ascii::Trim(file.FindInOwnSection(section, "password_store"));
        // Borrowed, these would make a POP3 account speak IMAP to its server
        // or watch another account's folder.
        a->protocol = file.FindInOwnSection(section, "protocol");
        a->imap_folder = file.FindInOwnSection(section, "imap_folder");
        a->pop3_count = file.FindInOwnSection(section, "pop3_count");
        // An IMAP account without a port of its own is on IMAP's port:
        // POP3's 110 would send its login to the wrong service.
        if (a->IsImap() && ParseInt(get("port_number"), 0) <= 0)
            a->port_number = ascii::EqualsNoCase(a->security, "tls") ? 993 : 143;
        // The default account is read again on every pass, always from the same [Default] section.
        settings.DefaultAccount = uint8_t(ParseInt(file.Find("[Default]", "Def"), 0));
        // The first section without acc_name ends the list. A section that has a name but no
        // user_name is skipped, and reading continues with the next number.
        if (a->acc_name.empty())
            break;
        if (a->user_name.empty())
            continue;
        a->last_count = -2;
        std::string name = a->acc_name;
        accounts.Append(std::move(name), std::move(a));
    }
    return true;
}

// Returns early with MissingSkin before any other file is read. It returns with InWizard when
// Accounts.ini is missing and there is no wizard or the wizard declines. After the wizard, each
// account's passwords are handed to Keep and the accounts are saved. A failed save is only
// recorded in saveError and loading goes on. Mirla.ini is read in full last.
StartLoad LitConfig(const std::string& dir, Settings& settings, SharedLists& lists, const AccountWizard& wizard,
                    AccountPasswords* passwords)
{
    StartLoad load;
    const std::string mirla = ConfigFilePath(dir, kMirlaIni);
    settings.current_skin = ReadCurrentSkin(mirla);
    if (settings.current_skin.empty()) {
        load.ended = StartLoad::Ended::MissingSkin;
        return load;
    }

    // Together with ReadFilterMisc below, this makes the same two calls as ReadFilters.
    ReadFilterEntries(ConfigFilePath(dir, kFilterIni), lists.FilterList);
    ReadKiller(dir, lists.KillerList);
    ReadReminders(dir, lists.RemindList);
    ReadFilterMisc(dir, settings);

    if (ReadAccounts(dir, lists.AccountList, settings)) {
        if (passwords)
            passwords->Fetch(lists.AccountList);
    } else {
        if (!wizard || !wizard(lists.AccountList, settings.DefaultAccount)) {
            load.ended = StartLoad::Ended::InWizard;
            return load;
        }
        // Reached only after the wizard has filled the list.
        lists.AccountList.ResetLastCounts();
        for (int i = 0; passwords && i < lists.AccountList.Count(); ++i) {
            if (TPOPAcc* a = lists.AccountList.ObjectAt(i))
                passwords->Keep(*a, nullptr);
        }
        SaveAccounts(dir, lists.AccountList, settings.DefaultAccount, &load.saveError);
    }

    ReadMirlaIni(dir, settings);
    // Whether any reminders exist is passed on, so the effects can take pending reminders into
    // account.
    load.effects = EffectsOf(nullptr, settings, !lists.RemindList.Empty());
    return load;
}

// Writes the table's keys in table order. A flag is written as "1" or "0", and WhenOn or WhenOff
// omits it in the other state. Numbers are always written, with Seconds divided back, so 30500
// gives "30". Strings follow their Written rule. A key whose member is none of these three types
// writes k.value as it stands.
std::string FormatConfig(const Settings& s)
{
    static const Settings defaults;
    Writer w;
    for (const SettingsKey& k : MirlaIniKeys()) {
        std::string value = k.value ? k.value : "";
        bool write = true;
        if (auto flag = std::get_if<bool Settings::*>(&k.member)) {
            const bool on = s.*(*flag);
            value = Bit(on);
            write = k.written == SettingsKey::Written::WhenOn ? on : k.written == SettingsKey::Written::WhenOff ? !on : true;
        } else if (auto number = std::get_if<int Settings::*>(&k.member)) {
            const int n = s.*(*number);
            value = Num(k.read == SettingsKey::Read::Seconds ? n / 1000 : n);
        } else if (auto str = std::get_if<std::string Settings::*>(&k.member)) {
            value = s.*(*str);
            switch (k.written) {
            case SettingsKey::Written::WhenNotEmpty: write = !value.empty(); break;
            case SettingsKey::Written::WhenNotEmptyNorNone:
                // "none" is compared without regard to case, so "None" is omitted as well.
                write = !value.empty() && !ascii::EqualsNoCase(value, "none");
                break;
            case SettingsKey::Written::WhenNotDefault: write = value != defaults.*(*str); break;
            default: break;
            }
        }
        if (write)
            w.Line(std::string(k.key) + k.equals + value);
    }
    return w.Take();
}

// A list entry without an object is written as a blank account that carries only the entry's name.
// For a keyring account, the password line holds the scrambled empty string and smtp_password is
// left out. Optional keys appear only when they are non-empty, and a security of "none" is
// dropped.
std::string FormatAccounts(const TAccountList& accounts, uint8_t defaultAccount)
{
    Writer w;
    for (int i = 0; i < accounts.Count(); ++i) {
        TPOPAcc blank;
        const TPOPAcc* a = accounts.ObjectAt(i);
        if (!a) {
            blank.acc_name = accounts.NameAt(i);
            a = &blank;
        }
        // A keyring account's passwords never reach the file.
        const bool keyring = AccountPasswords::InKeyring(*a);
        w.Line("")
            .Line("[Account" + Num(i + 1) + "]")
            .Line("acc_name = " + a->acc_name)
            .Line("host_name = " + a->host_name)
            .Line("user_name = " + a->user_name)
            .Line("password = " + ScramblePassword(keyring ? std::string() : a->password))
            .Line("port_number = " + Num(a->port_number))
            .Line(std::string("inactive = ") + Bit(a->inactive))
            .Line("auth_name =" + a->auth_name)
            .Line("auth_addr =" + a->auth_addr)
            .Line("auth_sign =" + a->auth_sign)
            .Line(std::string("isign = ") + Bit(a->isign))
            .Line("web =" + Num(a->web));
        if (!a->security.empty() && !ascii::EqualsNoCase(a->security, "none"))
            w.Line("security = " + a->security);
        if (!a->cert_sha256.empty())
            w.Line("cert_sha256 = " + a->cert_sha256);
        if (!a->smtp_user.empty())
            w.Line("smtp_user = " + a->smtp_user);
        if (!a->smtp_password.empty() && !keyring)
            w.Line("smtp_password = " + ScramblePassword(a->smtp_password));
        if (!a->password_store.empty())
            w.Line("password_store = " + a->password_store);
        if (!a->protocol.empty())
            w.Line("protocol = " + a->protocol);
        if (!a->imap_folder.empty())
            w.Line("imap_folder = " + a->imap_folder);
        if (!a->pop3_count.empty())
            w.Line("pop3_count = " + a->pop3_count);
        // The [Default] section follows every account, so it is written once per account, and not
        // at all for an empty list.
        w.Line("[Default]")
            .Line("Def = " + Num(defaultAccount));
    }
    return w.Take();
}

// The [Misc] section is written even when there are no filters. max_size is written from the text
// as given, not from the parsed number.
std::string FormatFilters(const TFilterList& filters, const std::string& maxSizeText, bool authFltr)
{
    Writer w;
    for (int i = 0; i < filters.Count(); ++i)
        w.Line("").Line("[Filter" + Num(i + 1) + "]").Line("string=" + filters.NameAt(i));
    w.Line("").Line("[Misc]").Line("max_size=" + maxSizeText).Line(std::string("auth_fltr= ") + Bit(authFltr));
    return w.Take();
}

std::string FormatKiller(const TKillerList& killer)
{
    Writer w;
    for (int i = 0; i < killer.Count(); ++i)
        w.Line("").Line("[Filter" + Num(i + 1) + "]").Line("string=" + killer.NameAt(i));
    return w.Take();
}

// A list entry without an object is written with blank values. Only hour and minute are written,
// which matches what ParseTime reads back.
std::string FormatReminders(const TRemindList& reminds)
{
    Writer w;
    for (int i = 0; i < reminds.Count(); ++i) {
        TRemind blank;
        const TRemind* r = reminds.ObjectAt(i);
        if (!r)
            r = &blank;
        CalendarDate d = DecodeDate(r->date);
        ClockTime t = DecodeTime(r->time);
        w.Line("")
            .Line("[Memo" + Num(i + 1) + "]")
            .Line("date =" + Num(d.year) + ":" + Num(d.month) + ":" + Num(d.day))
            .Line("time =" + Num(t.hour) + ":" + Num(t.minute))
            .Line("text =" + r->text)
            .Line("rappel = " + Num(r->rappel));
    }
    return w.Take();
}

bool SaveConfig(const std::string& dir, const Settings& settings, std::string* error)
{
    // Mirla.ini names the SMTP server and the pinned certificates: the
    // owner's alone, as Accounts.ini.
    return Save(dir, kMirlaIni, FormatConfig(settings), error, FileAccess::OwnerOnly);
}

bool SaveAccounts(const std::string& dir, const TAccountList& accounts, uint8_t defaultAccount,
                  std::string* error)
{
    // Passwords, the sending ones included, live here.
    return Save(dir, kAccountsIni, FormatAccounts(accounts, defaultAccount), error, FileAccess::OwnerOnly);
}

// Unlike Mirla.ini and Accounts.ini, the filter, killer and reminder files keep their existing
// access bits.
bool SaveFilters(const std::string& dir, const TFilterList& filters, const std::string& maxSizeText,
                 bool authFltr, std::string* error)
{
    return Save(dir, kFilterIni, FormatFilters(filters, maxSizeText, authFltr), error);
}

bool SaveKiller(const std::string& dir, const TKillerList& killer, std::string* error)
{
    return Save(dir, kKillerIni, FormatKiller(killer), error);
}

bool SaveReminders(const std::string& dir, const TRemindList& reminds, std::string* error)
{
    return Save(dir, kRemindIni, FormatReminders(reminds), error);
}
