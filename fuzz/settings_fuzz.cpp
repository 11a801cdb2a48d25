// The settings files of a settings folder: the input is written as each of
// Mirla.ini, Accounts.ini, QoRemind.ini, QoFilter.ini, QoKiller.ini and
// QoAddr.ini, every reader takes its file, and every writer formats what was
// read, as the next save would.
#include "FuzzScratch.h"

#include "config/AddressBook.h"
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& dir = FuzzScratch::Dir();
    for (const char* name : {kMirlaIni, kAccountsIni, kRemindIni, kFilterIni, kKillerIni, kAddrIni})
        FuzzScratch::Write(name, text);

    Settings settings;
    SharedLists lists;
    ReadMirlaIni(dir, settings);
    ReadAccounts(dir, lists.AccountList, settings);
    ReadFilters(dir, lists.FilterList, settings);
    ReadKiller(dir, lists.KillerList);
    ReadReminders(dir, lists.RemindList);
    ReadAddressBook(dir);

    FormatConfig(settings);
    FormatAccounts(lists.AccountList, settings.DefaultAccount);
    FormatFilters(lists.FilterList, settings.max_size_text, settings.auth_fltr);
    FormatKiller(lists.KillerList);
    FormatReminders(lists.RemindList);
    return 0;
}
