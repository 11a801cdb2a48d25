/*
 * Checks web-mail accounts by building a login address that holds the percent-encoded name and
 * password, handing it to the shared HTTP download, and reading the count of new messages out of
 * the page that comes back. CheckWebMail sets the state of one check (its kind, password and
 * callback) and starts the fetch. The download's done or error handler, hooked in the constructor,
 * fills WebCount or LastError, and Deliver hands the result on and clears the password. The flag's
 * double click reuses the same address for the browser.
 */
#include "watcher/core/WebMail.h"

#include "config/Settings.h"
#include "config/StringLists.h"
#include "config/TPOPAcc.h"
#include "platform/THTTPGet.h"
#include "text/AsciiText.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/WatcherState.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The Hotmail count is looked for only from this marker on; a page without it gives NoCount.
constexpr std::string_view kHotmailMarker = "<!-- FILE: title.asp-->";

// The login server as configured, without the trailing "/" that would
// double the path's own.
std::string Server(const std::string& configured)
{
    std::string s = ascii::Trim(configured);
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

// ASCII case-insensitive search that returns the first match; a needle longer than the text finds
// nothing.
std::size_t FindNoCase(std::string_view text, std::string_view what)
{
    if (what.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
        if (ascii::EqualsNoCase(text.substr(i, what.size()), what))
            return i;
    return std::string_view::npos;
}

// A decimal integer and nothing else (an optional sign, then digits).
int ReadDecimal(std::string_view s)
{
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        i = 1;
    // An empty string or a bare sign is no number.
    if (i == s.size())
        return WebMail::NoCount;
    // The 64-bit value stops once it passes INT_MAX + 1, so it never overflows, yet "-2147483648"
    // still gets through while "2147483648" fails the range test below.
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return WebMail::NoCount;
        value = value * 10 + (s[i] - '0');
        if (value > std::int64_t(INT_MAX) + 1)
            return WebMail::NoCount;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return WebMail::NoCount;
    return int(value);
}

int HotmailCount(std::string_view page)
{
    const std::size_t marker = page.find(kHotmailMarker);
    if (marker == std::string_view::npos)
        return WebMail::NoCount;
    const std::string_view tail = page.substr(marker);
    // The English "new)" matches in any case; the French "nouveaux)" matches only exactly.
    std::size_t p = FindNoCase(tail, "new)");
    if (p == std::string_view::npos)
        p = tail.find("nouveaux)");
    if (p == std::string_view::npos)
        return ReadDecimal(tail);  // the whole tail, marker included: never a number
    const std::string_view before = tail.substr(0, p);
    // The count is the text between the last "(" before the word and the word itself: "Inbox (3
    // new)" gives "3". With no "(", all the text before the word is tried.
    const std::size_t open = before.rfind('(');
    std::string candidate = ascii::Trim(open == std::string_view::npos ? before : before.substr(open + 1));
    // "(3&nbsp;new)": the blank is an entity, which trimming does not see.
    if (const std::size_t nb = candidate.find("&nb"); nb != std::string::npos)
        candidate.erase(nb);
    return ReadDecimal(candidate);
}

int YahooCount(std::string_view page)
{
    const std::size_t open = page.find('(');
    if (open == std::string_view::npos)
        return WebMail::NoCount;
    const std::size_t close = page.find(')', open + 1);
    // An unclosed "(" reads an empty string, which gives NoCount.
    if (close == std::string_view::npos)
        return ReadDecimal({});
    // Yahoo's count is the first parenthesised text of the page, trimmed: "Inbox (12)" gives 12.
    return ReadDecimal(ascii::TrimmedView(page.substr(open + 1, close - open - 1)));
}

} // namespace

WebMail::WebMail(const Settings& settings, THTTPGet& getNews) : settings_(settings), getNews_(getNews)
{
    // The captured this ties both handlers to this object.
    getNews_.OnDoneString = [this](THTTPGet&, const std::string& text) { PageArrived(text); };
    getNews_.OnError = [this](THTTPGet&, const std::string& msg) { FetchFailed(msg); };
}

const char* WebMail::UserAgent(int kind)
{
    switch (kind) {
    case Hotmail: return "Mozilla/4.0";
    case Yahoo: return "Mozilla";
    default: return "";
    }
}

std::string WebMail::LoginAddress(const TPOPAcc& account) const
{
    const std::string& name = account.user_name;
    // Only the part before the first "@" is sent; with no "@", find gives npos and the whole name
    // is used.
    const std::string user = ascii::PercentEncode(name.substr(0, name.find('@')));
    const std::string password = ascii::PercentEncode(account.password);
    switch (account.web) {
    case Hotmail:
        return Server(settings_.hotmail_url) + "/cgi-bin/dologin?&login=" + user + "&passwd=" + password;
    case Yahoo: {
        // The address carries its own return address in .done; the name and
        // password follow that inner address.
        const std::string server = Server(settings_.yahoo_url);
        return server + "/config/login" + "?.tries=1&.src=ym&.last=&promo=&.intl=&.bypass=&.chkP=Y&.done=" + server +
               "/config/mail?&login=" + user + "&passwd=" + password;
    }
    default:
        return {};
    }
}

int WebMail::CountInPage(int kind, std::string_view page)
{
    switch (kind) {
    case Hotmail: return HotmailCount(page);
    case Yahoo: return YahooCount(page);
    default: return NoCount;
    }
}

void WebMail::CheckWebMail(const TPOPAcc& account, std::function<void(int count)> done)
{
    // A refused check still calls done with NoCount, and leaves WebCount and the running check's
    // state untouched.
    if (getNews_.Busy()) {
        LastError = "a download is already running";
        if (done)
            done(NoCount);
        return;
    }
    WebCount = NoCount;
    LastError.clear();
    kind_ = account.web;
    done_ = std::move(done);
    const std::string address = LoginAddress(account);
    // An unknown kind is answered at once: Deliver calls done with NoCount.
    if (address.empty()) {
        LastError = "web = " + std::to_string(kind_) + " is neither 1 (Hotmail) nor 2 (Yahoo)";
        return Deliver();
    }
    // Kept only until Deliver, to screen the error reasons.
    password_ = account.password;
    getNews_.Agent = UserAgent(kind_);
    getNews_.UseCache = false;
    getNews_.URL = address;
    // Bounded as a POP3 check is: the connection by one wait of the timeout
    // setting, the whole page by a few of them.
    const int wait = WaitLimitMs(settings_.timeout);
    getNews_.ConnectTimeoutMs = wait;
    // The product is computed in 64 bits and capped at INT_MAX, so a large timeout cannot wrap to
    // a negative limit.
    getNews_.TotalTimeoutMs = int(std::min<std::int64_t>(std::int64_t(wait) * CheckCycle::kCheckWaits, INT_MAX));
    // Without a Post the handlers can run inside this call, so Deliver may already have run when
    // it returns.
    getNews_.GetString();
    // The address held the password: it does not stay around.
    getNews_.URL.clear();
}

void WebMail::PageArrived(const std::string& text)
{
    WebCount = CountInPage(kind_, text);
    // Any negative count is taken as no count, including a negative number actually read from the
    // page.
    if (WebCount < 0)
        LastError = "no count of new messages in the page";
    Deliver();
}

void WebMail::FetchFailed(const std::string& msg)
{
    // The download's reasons name hosts, not queries; should one ever
    // quote the address, the password must still not get out.
    const bool quotes = !password_.empty() && (msg.find(password_) != std::string::npos ||
                                               msg.find(ascii::PercentEncode(password_)) != std::string::npos);
    LastError = quotes ? "the page could not be fetched" : msg;
    Deliver();
}

void WebMail::Deliver()
{
    // done_ is moved out and cleared before the call, so a callback that starts a new check sets
    // its own done_ and the old one is never called twice.
    std::function<void(int)> done = std::move(done_);
    done_ = nullptr;
    password_.clear();
    if (done)
        done(WebCount);
}

bool WebMail::FLAGDblClick(const WatcherState& state, const TAccountList& accounts, CheckCycleHost& host,
                           const std::function<void(const std::string& address)>& open)
{
    // CurAccount is NoAccount (-1) before any check, so this range test also covers that case.
    if (state.CurAccount < 0 || state.CurAccount >= accounts.Count())
        return false;
    const TPOPAcc* acc = accounts.ObjectAt(state.CurAccount);
    // A web value of 0 is a POP3 account; returning false leaves the click to the POP3 reading.
    if (!acc || acc->web == 0 || state.NbMsg <= 0 || !state.NetOnline)
        return false;
    // The buttons are off only while open runs; an unknown kind still returns true without opening
    // anything.
    host.EnableButtons(false);
    host.PaintStatus(state.Line.StatusText);
    if (const std::string address = LoginAddress(*acc); !address.empty() && open)
        open(address);
    host.EnableButtons(true);
    return true;
}
