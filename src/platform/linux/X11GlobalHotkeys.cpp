/*
 * Registers Ctrl+Shift hotkeys as passive key grabs on the X root window and reports their presses
 * through Qt's native event filter. keycodes_ maps each id to a keycode, and several ids may share
 * one keycode, so a grab is released only when no id still uses it. The constructor finds the
 * NumLock bit before any grab is made, because Grab and nativeEventFilter both rely on it.
 * CreateGlobalHotkeys picks this class only when Qt runs on X11 with both a display and a
 * connection.
 */
#include "platform/linux/X11GlobalHotkeys.h"

#include <QCoreApplication>
#include <QGuiApplication>

// Xlib's macros (None, Bool, KeyPress...) clash with Qt names: include last.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

constexpr unsigned kHotkeyMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

// Looks through the eight modifier rows for the NumLock keycode, and the row index becomes the
// mask bit: a match in row 4 gives 1 << 4, which is Mod2Mask. Mod2Mask is also the result when no
// key or mapping is found.
unsigned FindNumLockMask(Display* display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    if (map && numLock != 0) {
        for (int mod = 0; mod < 8 && mask == 0; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) {
                    mask = 1u << mod;
                    break;
                }
    }
    if (map)
        XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

// Used when the session has no X11 display (offscreen, Wayland without
// XWayland): hotkeys simply do not exist there.
class NoGlobalHotkeys final : public GlobalHotkeys {
public:
    using GlobalHotkeys::GlobalHotkeys;
    bool RegisterTextHotKey(int, const std::string&) override { return false; }
    void UnregisterHotKey(int) override {}
};

} // namespace

// A letter gives its lower-case keysym, so 'C' gives XK_a + 2, which is XK_c.
unsigned long KeysymForHotkeyKey(char key)
{
    if (key >= 'A' && key <= 'Z')
        return XK_a + (key - 'A');
    // Printable ASCII keysyms are the character codes themselves.
    return static_cast<unsigned char>(key);
}

X11GlobalHotkeys::X11GlobalHotkeys(Display* display, xcb_connection_t* connection, QObject* parent)
    : GlobalHotkeys(parent), display_(display), connection_(connection)
{
    root_ = static_cast<unsigned>(DefaultRootWindow(display_));
    numLockMask_ = FindNumLockMask(display_);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    while (!keycodes_.empty())
        UnregisterHotKey(keycodes_.begin()->first);
}

// Each of the four lock combinations is a checked request, and xcb_request_check waits for its
// reply. The result is false if any one of them failed, while the others keep their new state.
bool X11GlobalHotkeys::Grab(unsigned keycode, bool grab)
{
    const unsigned locks[] = {0u, numLockMask_, unsigned(XCB_MOD_MASK_LOCK), numLockMask_ | XCB_MOD_MASK_LOCK};
    bool ok = true;
    for (unsigned lock : locks) {
        const auto mods = static_cast<uint16_t>(kHotkeyMods | lock);
        xcb_void_cookie_t cookie = grab
            ? xcb_grab_key_checked(connection_, 1, root_, mods, xcb_keycode_t(keycode),
                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
            : xcb_ungrab_key_checked(connection_, xcb_keycode_t(keycode), root_, mods);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            ok = false; // BadAccess: another program holds this combination
            free(error);
        }
    }
    return ok;
}

// Registering an id again first drops its old key. When the grab fails, the combinations that did
// succeed are released again, unless another id already holds that keycode.
bool X11GlobalHotkeys::RegisterTextHotKey(int id, const std::string& text)
{
    UnregisterHotKey(id);
    const std::optional<char> key = HotkeyKeyFromText(text);
    if (!key)
        return false;
    const KeyCode keycode = XKeysymToKeycode(display_, KeysymForHotkeyKey(*key));
    if (keycode == 0)
        return false;
    if (!Grab(keycode, true)) {
        bool shared = false;
        for (const auto& [other, code] : keycodes_)
            shared = shared || code == keycode;
        if (!shared)
            Grab(keycode, false);
        return false;
    }
    keycodes_[id] = keycode;
    return true;
}

// The keycode is ungrabbed only after the last id that uses it is gone.
void X11GlobalHotkeys::UnregisterHotKey(int id)
{
    auto it = keycodes_.find(id);
    if (it == keycodes_.end())
        return;
    const unsigned keycode = it->second;
    keycodes_.erase(it);
    for (const auto& [other, code] : keycodes_)
        if (code == keycode)
            return; // still wanted by the other id
    Grab(keycode, false);
}

bool X11GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The 0x7f mask clears the bit X sets on events that come from SendEvent.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // The lock bits are cleared and & 0xff drops the mouse-button bits, so Ctrl+Shift with NumLock
    // or CapsLock on still equals kHotkeyMods.
    const unsigned state = press->state & ~(numLockMask_ | XCB_MOD_MASK_LOCK) & 0xff;
    if (state != kHotkeyMods)
        return false;
    bool handled = false;
    // The loop runs over a copy, so a slot connected to Activated may register or unregister
    // hotkeys without invalidating it.
    for (const auto& [id, code] : std::map<int, unsigned>(keycodes_)) {
        if (code == press->detail) {
            handled = true;
            emit Activated(id);
        }
    }
    return handled;
}

std::unique_ptr<GlobalHotkeys> CreateGlobalHotkeys(QObject* parent)
{
    // In any other case a NoGlobalHotkeys is returned, and its registrations always fail.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>())
            if (x11->display() && x11->connection())
                return std::make_unique<X11GlobalHotkeys>(x11->display(), x11->connection(), parent);
    return std::make_unique<NoGlobalHotkeys>(parent);
}
