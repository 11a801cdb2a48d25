// A small X client for the pop-up killer's tests and benchmark: it opens
// top-level windows with the WM_CLASS and titles given, and reports each
// close request it receives on stdout ("close <title>"). A window marked
// "ignore" stays open when asked to close, as a hung program's would.
//
//   mirla-test-popup-windows 'class|instance|title[|ignore]'...
//   mirla-test-popup-windows --count N     N windows, half of them browsers
//                                          with titles nobody lists
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One window to open; `ignore` makes it report a close request but stay open.
struct WindowWanted {
    std::string className, instance, title;
    bool ignore = false;
};

// Interns the atom, creating it if needed (only_if_exists is 0); gives XCB_ATOM_NONE when no reply
// comes, and frees the reply either way.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Splits at every '|' and pads to four fields, so "a|b" gives class a, instance b, an empty title
// and no ignore; fields past the fourth are dropped, and only an exact fourth field "ignore" sets
// it.
WindowWanted Parse(const std::string& arg)
{
    WindowWanted s;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = arg.find('|', start);
        // For the last field bar is npos, and npos - start still reaches the end of the string, so
        // the rest is taken whole.
        parts.push_back(arg.substr(start, bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    parts.resize(4);
    s.className = parts[0];
    s.instance = parts[1];
    s.title = parts[2];
    s.ignore = parts[3] == "ignore";
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<WindowWanted> wanted;
    for (int i = 1; i < argc; ++i) {
        // A trailing "--count" with no number after it is parsed as a window argument instead.
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            const int n = std::atoi(argv[++i]);
            // Even k are browser windows, odd k editors: --count 3 gives News page 0, notes 1,
            // News page 2.
            for (int k = 0; k < n; ++k)
                wanted.push_back(k % 2 ? WindowWanted{"Gedit", "gedit", "notes " + std::to_string(k)}
                                      : WindowWanted{"firefox", "Navigator", "News page " + std::to_string(k) + " - Mozilla Firefox"});
        } else {
            wanted.push_back(Parse(argv[i]));
        }
    }
    // Uses the display named by DISPLAY; exit code 2 when it cannot be opened.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS"), deleteWindow = Atom(c, "WM_DELETE_WINDOW"),
                     netName = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING"),
                     type = Atom(c, "_NET_WM_WINDOW_TYPE"), normal = Atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    std::map<xcb_window_t, WindowWanted> windows;
    int n = 0;
    for (const WindowWanted& s : wanted) {
        const xcb_window_t w = xcb_generate_id(c);
        // Values follow the bit order of the mask below: background pixel first, then event mask.
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        // Positions repeat every ten windows: window 12 sits at (100, 90), like window 2.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(40 + (n % 10) * 30),
                          int16_t(40 + (n % 10) * 25), 240, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // WM_CLASS holds the instance, then the class, each ended by a NUL.
        const std::string wmClass = s.instance + '\0' + s.className + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.data());
        // The title goes both into the Latin-1 WM_NAME and into the UTF-8 _NET_WM_NAME.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(s.title.size()), s.title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netName, utf8, 8, uint32_t(s.title.size()), s.title.data());
        // Listing WM_DELETE_WINDOW makes a close arrive as a client message this loop can answer
        // or ignore.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, type, XCB_ATOM_ATOM, 32, 1, &normal);
        xcb_map_window(c, w);
        windows[w] = s;
        ++n;
    }
    xcb_flush(c);
    // Printed only after the flush, so "ready N" follows the requests that create all N windows.
    std::printf("ready %d\n", n);
    std::fflush(stdout);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        // The mask clears the high bit that marks events delivered through SendEvent, as close
        // requests are.
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            auto it = windows.find(m->window);
            // Requests for windows this client did not make are not reported.
            if (m->type == protocols && m->data.data32[0] == deleteWindow && it != windows.end()) {
                std::printf("close %s\n", it->second.title.c_str());
                std::fflush(stdout);
                if (!it->second.ignore) {
                    xcb_destroy_window(c, m->window);
                    xcb_flush(c);
                }
            }
        }
        std::free(e);
    }
    return 0;
}
