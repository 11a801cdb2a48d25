#pragma once

class TAccountList;

// The one window the options dialog opens through the window opener: the
// new-account wizard, for its accounts page.
class AccountWizardOpener {
public:
    virtual ~AccountWizardOpener() = default;
    // Shows the new-account wizard modally; the account it collects is
    // appended to `accounts`. True when one was.
    virtual bool OpenAccountWizard(TAccountList& accounts) = 0;
};
