#pragma once

#include "config/StringLists.h"
#include "dialogs/core/AccountProbe.h"
#include "dialogs/core/ServerSecurity.h"

#include <string>

// The new-account wizard's rules: five steps, when Next and Back are
// enabled, the captions and titles, the server name proposed from the
// address, the port proposed by the protection, the duplicate-name check
// and the record appended on Finish. The wizard window renders it and
// forwards its events.
class AssistCore {
public:
    // The step-3 type entries: 0 "挑選" (none chosen yet), 1 POP3, 2 IMAP,
    // 3 HOTMAIL, 4 YAHOO.
    enum Type { Choose = 0, Pop3 = 1, Imap = 2, Hotmail = 3, Yahoo = 4 };

    // What the fields hold.
    struct Fields {
        std::string EdName;    // step 1: sender name
        std::string EdMail;    // step 2: address
        int CBType = Choose;   // step 3
        std::string EdPop;
        int Security = 0;      // ServerSecurity choice; SSL/TLS for a new account
        std::string PortTxt = "995";
        std::string EdLogin;   // step 4
        std::string EdPass;
        std::string EdNamCpt;  // step 5: account name
        std::string CertSha256;  // pinned during the connection test
    };

    explicit AssistCore(TAccountList& accounts);

    Fields F;

    int Step() const { return step_; }
    bool Done() const { return done_; }

    // Step 1, Next as its rule says, Back off (the window's FormShow).
    void FormShow();

    bool SuivEnabled() const;
    bool PrevEnabled() const { return step_ > 1; }
    std::string SuivCaption() const;
    std::string Title() const;    // the banner's comment
    std::string State() const;    // "3/5"
    // POP3 and IMAP accounts name and protect a server; web-mail ones do not.
    bool EdPopEnabled() const { return F.CBType == Pop3 || F.CBType == Imap; }

    // The field that takes the focus when the page shows.
    enum class Focus { EdName, EdMail, EdPop, Keep, EdLogin, EdNamCpt };
    Focus FocusField() const;

    // Next. On step 5 with a name: Finished (the account is appended and
    // Done set), Duplicate (the message is AccountTexts::Duplicate and the
    // wizard stays) or BlankName (AccountTexts::BlankName: a name of blanks
    // only, which Accounts.ini cannot keep). Otherwise the next step shows
    // (Moved), proposing the server name on the way to step 3.
    enum class Outcome { Moved, Finished, Duplicate, BlankName, Nothing };
    Outcome Suiv();
    void Prev();

    // A new protection proposes its usual port unless the user typed one.
    void SecurityChanged(int index);
    // A new type proposes its usual server name (while the field holds our
    // proposal) and port (unless the user typed one).
    void TypeChanged(int type);

    // The connection test runs on the way from step 4 to 5 for a POP3 or
    // IMAP account; this is what it tries.
    bool WantsConnectionTest() const { return EdPopEnabled(); }
    ProbeTarget Target(unsigned waitMs) const;

private:
    ServerSecurity::Service ServiceOf() const;
    void ProposeServer();
    bool Finish();

    TAccountList& accounts_;
    int step_ = 1;
    bool done_ = false;
    std::string proposed_;  // the server name last put into EdPop by us
};
