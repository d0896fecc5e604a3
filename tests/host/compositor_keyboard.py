"""A keyboard for the test's headless compositor: a remote-desktop session of GNOME's compositor
(on the session bus this runs on) whose virtual keyboard makes the seat have one, so that windows
get the keyboard focus and with it GTK's active state, as on a desktop. Prints "ready" once the
session runs; the session lasts while this process does."""
import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
remote = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
path = dbus.Interface(remote, "org.gnome.Mutter.RemoteDesktop").CreateSession()
session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                         "org.gnome.Mutter.RemoteDesktop.Session")
session.Start()
# A key pressed and released: the virtual keyboard exists once it has been used.
shift = 42  # evdev KEY_LEFTSHIFT
session.NotifyKeyboardKeycode(dbus.UInt32(shift), True)
session.NotifyKeyboardKeycode(dbus.UInt32(shift), False)
print("ready", flush=True)
GLib.MainLoop().run()
