#pragma once

#include "config/AccountPasswords.h"
#include "config/StringLists.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The accounts page's list: one line per account in list order (never
// sorted), the default account marked, active/inactive, delete and default.
// Every change is saved at once through `save` (Accounts.ini is rewritten
// from the list and the default position). The list box renders Lines()
// and Selected().
class AccountListEditor {
public:
    static constexpr const char* kDefaultMark = " (預設)   ";
    static constexpr std::uint8_t kNoDefault = 255;

    // With `passwords`, a deleted account's keyring items go with it and an
    // appended one's passwords go to the keyring when there is one.
    AccountListEditor(TAccountList& accounts, std::uint8_t& defaultAccount, std::function<void()> save,
                      AccountPasswords* passwords = nullptr);

    // `acc_name` of each account, the default one followed by kDefaultMark.
    std::vector<std::string> Lines() const;
    int Selected() const { return selected_; }   // -1: no line
    // Selects a line (a list box click); out of range selects none.
    void Select(int line);
    // The radio buttons for the selected account: true = inactive; empty
    // without a selection.
    std::optional<bool> ShowState() const;
    // Sets the selected account active or inactive and saves.
    void SetInactive(bool inactive);
    // The confirmation text for deleting the selected account, empty
    // without one. Built from the account as it is now.
    std::string DeleteQuestion() const;
    // Removes the selected account (after the user agreed), selects the
    // first line and saves. The default position stays as it is, so the
    // mark moves to whichever account now holds that position.
    void Delete();
    // The selected account becomes the default (none without a selection),
    // the selection is dropped, and the list saved.
    void MakeDefault();
    // The wizard appended an account: the last line is selected and saved.
    void Appended();

private:
    TPOPAcc* SelectedAccount() const;

    TAccountList& accounts_;
    std::uint8_t& default_;
    std::function<void()> save_;
    AccountPasswords* passwords_;
    int selected_ = -1;
};
