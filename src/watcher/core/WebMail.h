#pragma once

#include <functional>
#include <string>
#include <string_view>

class CheckCycleHost;
class TAccountList;
class THTTPGet;
class TOrnPOP;
struct Settings;
struct WatcherState;

// Web-mail accounts (Hotmail, Yahoo): checked by fetching the service's
// login page with the user's name and password in the query string and
// reading the number of new messages out of the page; the double click on
// the flag opens the same address in the user's browser.
//
// The name and password are the POP3 client's UserId and UserPasswd, which
// the check sets from the account. They are percent-encoded in the address,
// so no character of theirs can change the request; the address itself is
// never shown, logged or put in an error, since it carries the password.
class WebMail {
public:
    static constexpr int NoCount = -99;
    enum Kind { Hotmail = 1, Yahoo = 2 };

    // Takes GetNews's OnDoneString and OnError.
    WebMail(TOrnPOP& pop, const Settings& settings, THTTPGet& getNews);
    WebMail(const WebMail&) = delete;
    WebMail& operator=(const WebMail&) = delete;

    // The count of new messages, or a negative value when none could be
    // read. A UserId of the form name@domain is cut to the name, and stays
    // cut for the login that may follow.
    int CheckWebMail(int kind);
    // GetNews's OnDoneString: reads the page's count into WebCount.
    void GetNewsDoneString(THTTPGet& sender, const std::string& text);

    // The login address of `kind` for the client's current name and
    // password; empty for a kind that is neither service.
    std::string LoginAddress(int kind) const;
    // The user agent each service is asked with; empty for another kind.
    static const char* UserAgent(int kind);
    // The count a page of `kind` shows, or NoCount.
    static int CountInPage(int kind, std::string_view page);

    // The double click on FLAG. When the account checked last is a
    // web-mail account with mail waiting and the watcher is online, hands
    // its login address to `open` and returns true; otherwise does nothing
    // and returns false (the double click is then the POP3 reading's).
    bool FLAGDblClick(const WatcherState& state, const TAccountList& accounts, CheckCycleHost& host,
                      const std::function<void(const std::string& address)>& open);

    // The result slot of one check: NoCount until a page gives a count.
    int WebCount = NoCount;
    // Why the last check found no page (never the address or the
    // password); empty when a page arrived.
    std::string LastError;

private:
    TOrnPOP& pop_;
    const Settings& settings_;
    THTTPGet& getNews_;
    int kind_ = 0;  // of the account being checked, for the page's reading
};
