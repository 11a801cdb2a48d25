#pragma once

#include "config/StringLists.h"

#include <string>

// What LitConfig needs from the main window. The settings layer has no
// windows, so the steps of the start-up load that touch the main window go
// through this interface; the main window implements it, tests use a fake.
// All calls come on the UI thread, from inside LitConfig, in the order
// listed here (each only when its condition holds).
class ConfigHost {
public:
    virtual ~ConfigHost() = default;

    // First step of the load: ScrollPause = 0 and the OnTop menu item
    // unchecked.
    virtual void ResetScrollPause() = 0;
    virtual void SetOnTopChecked(bool checked) = 0;

    // Mirla.ini has no current_skin. Show `message` in a message box
    // ("-Err : MIRLA.INI path not found\rSection : current_skin = ") and
    // end the program; LitConfig returns false right after this call and
    // has loaded nothing else.
    virtual void FatalStartError(const std::string& message) = 0;

    // Accounts.ini is missing: create the options dialog and the account
    // wizard, run the wizard modally, let it fill `accounts` (and
    // `defaultAccount`), free both. LitConfig writes Accounts.ini afterwards.
    // False when the program is ending while the wizard runs (the session
    // ends): LitConfig then returns false at once and writes nothing, so
    // the next start asks again.
    virtual bool RunAccountWizard(TAccountList& accounts, uint8_t& defaultAccount) = 0;

    // Mirla.ini `speed` was 0, 1 or 2: set the Scroll timer's interval.
    // Not called for other values (the interval stays as it was).
    virtual void SetScrollInterval(int milliseconds) = 0;

    // SetOnTopChecked(ontop) is called again here, after `speed`.

    // `remind` is on and RemindList is not empty: enable TimeMemo.
    virtual void ArmTimeMemo() = 0;
    // `pkiller` is on: enable POPUPK.
    virtual void ArmPopupKiller() = 0;

    // A non-empty hotkey text: id 0 = `hotkey` (pop-up killer toggle),
    // id 1 = `qohk` (show/hide). The host applies its own rules (texts
    // shorter than ten characters are not registered).
    virtual void RegisterHotKey(int id, const std::string& text) = 0;

    // Last step: apply the stay-on-top state read from `ontop`.
    virtual void ApplyOnTop(bool on) = 0;

    // A settings file could not be written during the load (Accounts.ini
    // after the wizard). The old file, if any, is untouched. Not fatal.
    virtual void SaveFailed(const std::string& message) = 0;
};
