/*
 * Tracks the X11 desktop's top-level windows through xcb for a caller that polls. The constructor
 * connects, interns atoms and watches the root window's properties. Each TopLevelWindows call
 * drains queued events, which mark the client list or single windows stale, rereads the list when
 * needed, then batches property reads for stale windows and returns them topmost first, with
 * visibility from map state and the hidden state. Per-window state lives in known_ across calls,
 * and requests_ counts the requests sent. HideWindow and CloseWindow ask the window manager
 * through client messages to the root.
 */
#include "platform/linux/X11DesktopWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Each listed window is watched for property changes (title, type, state) and for map, unmap and
// destroy events, all handled in HandleEvents.
constexpr std::uint32_t kWatchMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// ICCCM's IconicState, and the EWMH source indication of a pager: a
// program acting for the user.
constexpr std::uint32_t kIconicState = 3;
constexpr std::uint32_t kSourcePager = 2;
// Longest property read, in 32-bit units: a window list of 16,384 windows,
// a title of 64 KiB.
constexpr std::uint32_t kMaxLongs = 16384;

// Each Latin-1 byte is its own code point: below 0x80 it is copied, otherwise it becomes two UTF-8
// bytes. Example: 0xE9 becomes 0xC3 0xA9 (0xC0|3, 0x80|0x29).
std::string Latin1ToUtf8(const char* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Owns one property reply and frees it with free; a null reply, or one typed None because the
// property is absent, is not Ok.
struct Reply {
    xcb_get_property_reply_t* p = nullptr;
    ~Reply() { std::free(p); }
    bool Ok() const { return p && p->type != XCB_ATOM_NONE; }
    const char* Bytes() const { return static_cast<const char*>(xcb_get_property_value(p)); }
    int Length() const { return xcb_get_property_value_length(p); }
    // Reads the value as 32-bit items only when its format is 32; Length counts bytes, hence the
    // division by 4. Any other format or an absent property gives an empty list.
    std::vector<std::uint32_t> Atoms() const
    {
        std::vector<std::uint32_t> out;
        if (Ok() && p->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
            out.assign(v, v + Length() / 4);
        }
        return out;
    }
};

} // namespace

// On a failed connection connection_ stays null, and listing, hiding and closing then do nothing.
X11DesktopWindows::X11DesktopWindows(const char* display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    connection_ = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Walks to the screen the display name selected; it.rem ends the walk at the last screen.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    InternAtoms();
    // The window list changes with a property of the root window.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    ++requests_;
    // Flushed so the root's event mask takes effect now rather than with the next request.
    xcb_flush(c);
}

X11DesktopWindows::~X11DesktopWindows()
{
    if (connection_)
        xcb_disconnect(connection_);
}

// Every intern request goes out before any reply is awaited, so the table costs one round trip.
// names must stay in the order of the Atom enumerators that index atoms_; an atom that fails to
// intern is stored as None.
void X11DesktopWindows::InternAtoms()
{
    static const char* const names[AtomCount] = {
        "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_CLOSE_WINDOW",
        "WM_CHANGE_STATE"};
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    for (int i = 0; i < AtomCount; ++i) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
        atoms_[i] = r ? r->atom : std::uint32_t(XCB_ATOM_NONE);
        std::free(r);
    }
    requests_ += AtomCount;
}

void X11DesktopWindows::HandleEvents()
{
    // Takes only events already queued and never blocks; each one is freed at the end of the loop
    // body.
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
        // The high bit marks events sent by another client; masking it handles them alike.
        switch (e->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
            // On the root only the two client lists matter; any property change on a known window
            // marks it for rereading in ReadStale.
            if (p->window == root_) {
                if (p->atom == atoms_[ClientListStacking] || p->atom == atoms_[ClientList])
                    listStale_ = true;
            } else if (auto it = known_.find(p->window); it != known_.end()) {
                it->second.stale = true;
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (auto it = known_.find(m->window); it != known_.end())
                it->second.mapped = true;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
            if (auto it = known_.find(u->window); it != known_.end())
                it->second.mapped = false;
            break;
        }
        // The window is forgotten and the list marked for rereading.
        case XCB_DESTROY_NOTIFY:
            known_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
            listStale_ = true;
            break;
        default:
            // Errors for windows that went away between the list and our
            // requests end here too: the list is read again meanwhile.
            break;
        }
        std::free(e);
    }
}

// Rebuilds order_ and known_ from the root's list: windows still listed keep their state, new ones
// get an event mask and a fresh entry, and unlisted ones are forgotten.
void X11DesktopWindows::ReadClientList()
{
    listStale_ = false;
    // Bottom to top. A window manager without the stacking list gives the
    // plain one, oldest first, which is the best order there is then.
    std::vector<std::uint32_t> stacking;
    // The first list the root has wins; if neither exists, the list is empty and every known
    // window is dropped.
    for (Atom property : {ClientListStacking, ClientList}) {
        Reply list{xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, atoms_[property], XCB_ATOM_WINDOW, 0, kMaxLongs),
            nullptr)};
        ++requests_;
        if (list.Ok()) {
            stacking = list.Atoms();
            break;
        }
    }
    // Reversed so order_ runs topmost first. Example: stacking 10, 11, 12 with 12 on top gives
    // order_ 12, 11, 10.
    order_.assign(stacking.rbegin(), stacking.rend());
    std::map<std::uint32_t, Known> next;
    for (std::uint32_t w : order_) {
        if (auto it = known_.find(w); it != known_.end()) {
            // Moved rather than reread: its events keep it current.
            next.emplace(w, std::move(it->second));
            continue;
        }
        // Watch first, then read: a change between the two is not lost.
        xcb_change_window_attributes(connection_, w, XCB_CW_EVENT_MASK, &kWatchMask);
        ++requests_;
        // A new window starts here with only its id set.
        Known k;
        k.window.id = w;
        next.emplace(w, std::move(k));
    }
    known_ = std::move(next);
}

// Rereads attributes and six properties of each window marked stale, clearing the mark first, and
// fills its title, class names, tool and owned flags, mapped and hidden.
void X11DesktopWindows::ReadStale()
{
    struct Pending {
        std::uint32_t id;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t netName, name, wmClass, type, state, transient;
    };
    std::vector<Pending> pending;
    xcb_connection_t* c = connection_;
    for (auto& [id, k] : known_) {
        if (!k.stale)
            continue;
        k.stale = false;
        // Every request first, then every reply: one round trip however
        // many windows changed.
        pending.push_back({id, xcb_get_window_attributes(c, id),
                           xcb_get_property(c, 0, id, atoms_[NetWmName], atoms_[Utf8String], 0, kMaxLongs),
                           xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxLongs),
                           xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024),
                           xcb_get_property(c, 0, id, atoms_[NetWmWindowType], XCB_ATOM_ATOM, 0, 64),
                           xcb_get_property(c, 0, id, atoms_[NetWmState], XCB_ATOM_ATOM, 0, 64),
                           xcb_get_property(c, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1)});
        // One attribute request and six property reads per window.
        requests_ += 7;
    }
    for (const Pending& p : pending) {
        // Replies are taken in the order the requests went out; a null reply, for a window gone or
        // an error, makes its Reply not Ok.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, p.attributes, nullptr);
        Reply netName{xcb_get_property_reply(c, p.netName, nullptr)};
        Reply name{xcb_get_property_reply(c, p.name, nullptr)};
        Reply wmClass{xcb_get_property_reply(c, p.wmClass, nullptr)};
        Reply type{xcb_get_property_reply(c, p.type, nullptr)};
        Reply state{xcb_get_property_reply(c, p.state, nullptr)};
        Reply transient{xcb_get_property_reply(c, p.transient, nullptr)};
        auto it = known_.find(p.id);
        if (!attributes) {
            // Gone already; its DestroyNotify is on the way.
            if (it != known_.end())
                known_.erase(it);
            continue;
        }
        // Always found: the id is in known_ and only a null attributes reply erases it between the
        // two loops.
        Known& k = it->second;
        // Viewable and unviewable both count as mapped; unviewable means mapped under an unmapped
        // ancestor.
        k.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);

        DesktopWindow& w = k.window;
        // Title preference: UTF-8 _NET_WM_NAME, then WM_NAME converted from Latin-1 when typed
        // STRING, then WM_NAME bytes as they are, else empty.
        if (netName.Ok())
            w.title.assign(netName.Bytes(), std::size_t(netName.Length()));
        else if (name.Ok() && name.p->type == XCB_ATOM_STRING)
            w.title = Latin1ToUtf8(name.Bytes(), name.Length());
        else if (name.Ok())
            w.title.assign(name.Bytes(), std::size_t(name.Length()));
        else
            w.title.clear();
        w.instanceName.clear();
        w.className.clear();
        if (wmClass.Ok()) {
            // WM_CLASS holds instance then class, each NUL-terminated. Example: "xterm\0XTerm\0"
            // gives instanceName xterm and className XTerm; with no NUL the whole value is the
            // instance name.
            const std::string both(wmClass.Bytes(), std::size_t(wmClass.Length()));
            const std::size_t nul = both.find('\0');
            w.instanceName = both.substr(0, nul);
            if (nul != std::string::npos)
                w.className = both.substr(nul + 1, both.find('\0', nul + 1) - nul - 1);
        }
        const std::vector<std::uint32_t> types = type.Atoms();
        // A window with no type counts as normal; one with types is a tool window only when none
        // of them is NORMAL, so a window typed only as a dialog is one.
        w.toolWindow = !types.empty() &&
                       std::find(types.begin(), types.end(), atoms_[NetWmWindowTypeNormal]) == types.end();
        const std::vector<std::uint32_t> states = state.Atoms();
        k.hidden = std::find(states.begin(), states.end(), atoms_[NetWmStateHidden]) != states.end();
        // Owned when WM_TRANSIENT_FOR names a window other than None.
        w.owned = transient.Ok() && transient.Length() >= 4 && transient.Atoms().front() != XCB_WINDOW_NONE;
    }
}

// Returns windows_, rebuilt on each call, so its contents change with the next call.
const std::vector<DesktopWindow>& X11DesktopWindows::TopLevelWindows()
{
    if (!connection_)
        return windows_;
    if (xcb_connection_has_error(connection_)) {
        // The display went away: nothing to list from now on.
        xcb_disconnect(connection_);
        // Null from now on, so later calls return the empty list at once.
        connection_ = nullptr;
        known_.clear();
        windows_.clear();
        return windows_;
    }
    // Events first so stale marks are current, then the list so new windows have entries, then the
    // batched reads.
    HandleEvents();
    if (listStale_)
        ReadClientList();
    ReadStale();
    // The events that arrived during the reads belong to this tick too.
    HandleEvents();
    // A list change seen in the second drain is read at once; anything later waits for the next
    // call.
    if (listStale_) {
        ReadClientList();
        ReadStale();
    }
    windows_.clear();
    for (std::uint32_t id : order_) {
        auto it = known_.find(id);
        if (it == known_.end())
            continue;
        DesktopWindow w = it->second.window;
        // Visible only when mapped and not in the hidden state, which HideWindow sets ahead of the
        // window manager.
        w.visible = it->second.mapped && !it->second.hidden;
        windows_.push_back(std::move(w));
    }
    return windows_;
}

// Per EWMH, client messages reach the window manager by going to the root with the substructure
// redirect and notify masks; the flush sends it now.
void X11DesktopWindows::SendToRoot(std::uint32_t window, std::uint32_t type, std::uint32_t data0, std::uint32_t data1)
{
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = type;
    m.data.data32[0] = data0;
    m.data.data32[1] = data1;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    ++requests_;
    xcb_flush(connection_);
}

void X11DesktopWindows::HideWindow(std::uint32_t id)
{
    if (!connection_)
        return;
    // WM_CHANGE_STATE with IconicState asks the window manager to iconify the window.
    SendToRoot(id, atoms_[WmChangeState], kIconicState, 0);
    // Hidden from now on, as a hidden window is at once: the window manager
    // may take longer than a tick, and the next must not close it again.
    if (auto it = known_.find(id); it != known_.end())
        it->second.hidden = true;
}

void X11DesktopWindows::CloseWindow(std::uint32_t id)
{
    // _NET_CLOSE_WINDOW carries a timestamp of CurrentTime and the pager source indication.
    if (connection_)
        SendToRoot(id, atoms_[NetCloseWindow], XCB_CURRENT_TIME, kSourcePager);
}

std::unique_ptr<DesktopWindows> CreateDesktopWindows()
{
    // Returns an object even when no display can be reached; it then lists nothing.
    return std::make_unique<X11DesktopWindows>();
}
