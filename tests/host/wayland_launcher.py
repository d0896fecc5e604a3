"""A launcher on the test's compositor, as a desktop's dock or app grid is: a GTK window that, once
the compositor has made it the active one, starts the command in argv through GIO with its
display's launch context, which asks the compositor for an activation token and hands it to the
command (XDG_ACTIVATION_TOKEN). Prints "active" and then "launched" on stdout."""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

command = GLib.shell_quote(sys.argv[1]) + "".join(" " + GLib.shell_quote(a) for a in sys.argv[2:])
app = Gtk.Application(application_id="test.velquin.Launcher", flags=Gio.ApplicationFlags.NON_UNIQUE)


def activate(application):
    window = Gtk.ApplicationWindow(application=application, title="Launcher")
    launched = False

    def on_active(*_):
        nonlocal launched
        if not window.is_active() or launched:
            return
        launched = True
        print("active", flush=True)
        info = Gio.AppInfo.create_from_commandline(
            command, "launched", Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
        info.launch([], window.get_display().get_app_launch_context())
        print("launched", flush=True)

    window.connect("notify::is-active", on_active)
    window.present()


app.connect("activate", activate)
app.run([])
