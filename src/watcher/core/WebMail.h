#pragma once

#include <functional>
#include <string>
#include <string_view>

class CheckCycleHost;
class TAccountList;
class THTTPGet;
struct Settings;
struct TPOPAcc;
struct WatcherState;

// Web-mail accounts (Hotmail, Yahoo): checked by fetching the service's
// login page with the user's name and password in the query string and
// reading the number of new messages out of the page; the double click on
// the flag opens the same address in the user's browser.
//
// The name and password are the account's, the name without what follows
// an "@". They are percent-encoded in the address, so no character of
// theirs can change the request; the address itself is never shown, logged
// or put in an error, since it carries the password.
//
// A check only starts the download: its count arrives later, on the
// caller's thread, through the download component's Post (or before
// CheckWebMail returns when that component has none).
class WebMail {
public:
    static constexpr int NoCount = -99;
    enum Kind { Hotmail = 1, Yahoo = 2 };

    // Takes GetNews's OnDoneString and OnError.
    WebMail(const Settings& settings, THTTPGet& getNews);
    WebMail(const WebMail&) = delete;
    WebMail& operator=(const WebMail&) = delete;

    // Reads the count of new messages of `account` (a web-mail account) and
    // hands it to `done`: the count, or a negative value when none could be
    // read (LastError says why). Called once for every check, also for one
    // refused because another still runs.
    void CheckWebMail(const TPOPAcc& account, std::function<void(int count)> done);

    // The login address of the account's kind for its name and password;
    // empty for a kind that is neither service.
    std::string LoginAddress(const TPOPAcc& account) const;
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
    void PageArrived(const std::string& text);
    void FetchFailed(const std::string& msg);
    // Hands WebCount to the check under way, and forgets it.
    void Deliver();

    const Settings& settings_;
    THTTPGet& getNews_;
    // Of the check under way: its kind for the page's reading, its password
    // to keep out of any reason given, where its count goes.
    int kind_ = 0;
    std::string password_;
    std::function<void(int)> done_;
};
