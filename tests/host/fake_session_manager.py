"""A stand-in for the desktop's session manager on a private bus: answers the idle inhibition
calls GtkApplication makes (org.gnome.SessionManager Inhibit/Uninhibit) and writes each call as
one line to the file named by the first argument."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.gnome.SessionManager"


class SessionManager(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/gnome/SessionManager")
        self.record = record
        self.next_cookie = 41
        self.held = set()

    def note(self, line):
        with open(self.record, "a") as out:
            out.write(line + "\n")

    @dbus.service.method(NAME, in_signature="susu", out_signature="u")
    def Inhibit(self, app_id, toplevel, reason, flags):
        self.next_cookie += 1
        self.held.add(self.next_cookie)
        self.note(f"inhibit cookie={self.next_cookie} flags={int(flags)} app={app_id} reason={reason}")
        return self.next_cookie

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def Uninhibit(self, cookie):
        self.held.discard(int(cookie))
        self.note(f"uninhibit cookie={int(cookie)}")

    @dbus.service.method(NAME, in_signature="u", out_signature="b")
    def IsInhibited(self, flags):
        return bool(self.held)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    SessionManager(bus, sys.argv[1])
    open(sys.argv[1] + ".ready", "w").close()
    GLib.MainLoop().run()
    del name


main()
