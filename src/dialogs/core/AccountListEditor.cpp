/*
 * Edits an account list and a default position, both held by reference and owned by the caller.
 * selected_ indexes the list, with -1 meaning no line. The list box reads Lines() and Selected()
 * and reports clicks through Select(). Each change (SetInactive, Delete, MakeDefault, Appended)
 * calls save_ right after it alters the list or the default.
 */
#include "dialogs/core/AccountListEditor.h"

AccountListEditor::AccountListEditor(TAccountList& accounts, std::uint8_t& defaultAccount,
                                     std::function<void()> save, AccountPasswords* passwords)
    : accounts_(accounts), default_(defaultAccount), save_(std::move(save)), passwords_(passwords)
{
}

std::vector<std::string> AccountListEditor::Lines() const
{
    std::vector<std::string> lines;
    for (int i = 0; i < accounts_.Count(); ++i) {
        const TPOPAcc* a = accounts_.ObjectAt(i);
        // A slot without an object still gets a line, taken from the list's own name for it.
        std::string line = a ? a->acc_name : accounts_.NameAt(i);
        if (i == default_)
            line += kDefaultMark;
        lines.push_back(std::move(line));
    }
    return lines;
}

void AccountListEditor::Select(int line)
{
    selected_ = line >= 0 && line < accounts_.Count() ? line : -1;
}

TPOPAcc* AccountListEditor::SelectedAccount() const
{
    return selected_ >= 0 && selected_ < accounts_.Count() ? accounts_.ObjectAt(selected_) : nullptr;
}

std::optional<bool> AccountListEditor::ShowState() const
{
    if (const TPOPAcc* a = SelectedAccount())
        return a->inactive;
    return std::nullopt;
}

void AccountListEditor::SetInactive(bool inactive)
{
    TPOPAcc* a = SelectedAccount();
    if (!a)
        return;
    a->inactive = inactive;
    save_();
}

std::string AccountListEditor::DeleteQuestion() const
{
    const TPOPAcc* a = SelectedAccount();
    return a ? "刪除帳號       " + a->acc_name + " ?" : std::string();
}

void AccountListEditor::Delete()
{
    if (selected_ < 0 || selected_ >= accounts_.Count())
        return;
    // The keyring items are dropped while the object still exists, because DeleteAt would leave
    // nothing to read them from.
    if (const TPOPAcc* a = accounts_.ObjectAt(selected_); a && passwords_)
        passwords_->Forget(*a);
    accounts_.DeleteAt(selected_);
    selected_ = accounts_.Empty() ? -1 : 0;
    save_();
}

void AccountListEditor::MakeDefault()
{
    // Without a valid selection the default becomes kNoDefault, so Lines() marks no account.
    default_ = selected_ >= 0 && selected_ < accounts_.Count() ? std::uint8_t(selected_) : kNoDefault;
    selected_ = -1;
    save_();
}

void AccountListEditor::Appended()
{
    // On an empty list this gives -1, SelectedAccount() returns null, and only the save runs.
    selected_ = accounts_.Count() - 1;
    if (TPOPAcc* a = SelectedAccount(); a && passwords_)
        passwords_->Keep(*a, nullptr);
    save_();
}
