"""A stand-in for the desktop's notification server on a private bus: records each Notify call
as one JSON line in the file named by the first argument, and plays the user's clicks when the
test asks (org.velquin.Test.Click with the notification's id and "default" for its body or a
button's label), by emitting ActionInvoked as a real server does."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record
        self.next_id = 0
        self.actions = {}

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "velquin-tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        pairs = [(str(actions[i]), str(actions[i + 1])) for i in range(0, len(actions) - 1, 2)]
        self.actions[self.next_id] = pairs
        line = {"id": self.next_id, "summary": str(summary), "body": str(body),
                "actions": [label for key, label in pairs if key != "default"],
                "default": any(key == "default" for key, _ in pairs),
                "urgency": int(hints.get("urgency", 1))}
        with open(self.record, "a") as out:
            out.write(json.dumps(line) + "\n")
        return self.next_id

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification):
        self.NotificationClosed(notification, 3)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification, key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification, reason):
        pass

    @dbus.service.method("org.velquin.Test", in_signature="us", out_signature="b")
    def Click(self, notification, which):
        for key, label in self.actions.get(int(notification), []):
            if (which == "default" and key == "default") or (which != "default" and label == which):
                self.ActionInvoked(notification, key)
                return True
        return False


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    Server(bus, sys.argv[1])
    open(sys.argv[1] + ".ready", "w").close()
    GLib.MainLoop().run()
    del name


main()
