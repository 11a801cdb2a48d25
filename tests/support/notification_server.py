#!/usr/bin/python3
# A notification server for tests: takes the name org.freedesktop.Notifications
# on the session bus, appends every Notify call to a file as one JSON line
# (app, replaces_id, icon, summary, body, actions, id given) and answers with
# a new id, or with the replaced one. The test presses a button through the
# extra method org.mirla.Test.Invoke(id, key), which emits ActionInvoked as a
# real server does. Prints "ready" once the name is taken. With a second
# argument "markup" it says it reads markup in bodies (body-markup).
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log, markup):
        super().__init__(bus, PATH)
        self.log = log
        self.markup = markup
        self.next_id = 0

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces_id, icon, summary, body, actions, hints, timeout):
        if replaces_id:
            nid = int(replaces_id)
        else:
            self.next_id += 1
            nid = self.next_id
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": str(app), "replaces_id": int(replaces_id), "icon": str(icon),
                                "summary": str(summary), "body": str(body),
                                "actions": [str(a) for a in actions], "id": nid},
                               ensure_ascii=False) + "\n")
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"] + (["body-markup"] if self.markup else [])

    @dbus.service.method(IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("recorder", "mirla-tests", "1", "1.2")

    @dbus.service.method(IFACE, in_signature="u")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.method("org.mirla.Test", in_signature="us")
    def Invoke(self, nid, key):
        self.ActionInvoked(nid, key)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    server = Server(bus, sys.argv[1], sys.argv[2:3] == ["markup"])
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
