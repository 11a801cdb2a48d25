#pragma once

#include "platform/GlobalHotkeys.h"

#include <QAbstractNativeEventFilter>

#include <map>

struct _XDisplay;
struct xcb_connection_t;

// Global hotkeys as passive key grabs on the X root window. The grab is made
// once per lock-key combination (none, NumLock, CapsLock, both), because X
// matches modifier states exactly; the key presses reach us through Qt's
// native event filter.
class X11GlobalHotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    X11GlobalHotkeys(_XDisplay* display, xcb_connection_t* connection, QObject* parent = nullptr);
    ~X11GlobalHotkeys() override;

    bool RegisterTextHotKey(int id, const std::string& text) override;
    void UnregisterHotKey(int id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool Grab(unsigned keycode, bool grab);

    _XDisplay* display_;
    xcb_connection_t* connection_;
    unsigned root_ = 0;
    unsigned numLockMask_ = 0;
    std::map<int, unsigned> keycodes_; // id -> keycode
};

// X keysym of a hotkey key as HotkeyKeyFromText gives it (letters map to
// their lower-case keysym, which is the one keyboards carry unshifted).
unsigned long KeysymForHotkeyKey(char key);
