#!/usr/bin/env python3
"""atspi_probe.py COMMAND ...: what an assistive technology sees of the client, over AT-SPI.

  find ROLE NAME [APP]   waits (20 s) for an object of that role and name; exit 1 if none shows
  activate ROLE NAME     finds it as `find` does, then runs its first action (a button's "click")
  focused                prints "role|name" of the object that has the keyboard focus
  page ROLE NAME         waits (30 s) for an object of that role and name in the page's own tree
  dump [APP]             prints the tree, for a failing test's output

GTK before 4.14 cannot embed another process's tree in a widget's, so the page's tree (kept by
WebKit's web process, under /org/a11y/webkit/accessible/) is not below the web view's object:
`page` reads it from the web process's connection on the accessibility bus.

ROLE is AT-SPI's role name ("push button", "heading", "dialog"...), as AT-SPI before 2.56 names
them: 2.56 calls a push button "button", which the probe reads as "push button". APP, when given, limits the
search to applications whose name contains it (the client registers under its program name;
the page's own tree comes from WebKit's web process)."""
import sys
import time

import pyatspi


# Role names that AT-SPI renamed, to the names the tests use.
RENAMED_ROLES = {"button": "push button"}


def role_of(node):
    name = node.getRoleName()
    return RENAMED_ROLES.get(name, name)


def applications(app):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        child = desktop.getChildAtIndex(index)
        if child is not None and (app is None or app in (child.name or "")):
            yield child


def walk(node, depth=0, limit=40):
    if node is None or depth > limit:
        return
    yield node, depth
    try:
        count = node.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def visible(node):
    state = states(node)
    return state is not None and state.contains(pyatspi.STATE_VISIBLE)


def find(role, name, app=None):
    for application in applications(app):
        for node, _ in walk(application):
            try:
                if role_of(node) == role and (node.name or "") == name and visible(node):
                    return node
            except Exception:
                continue
    return None


def active_windows():
    """The active top-level windows of every application, or all of them if none is active."""
    tops = [child for application in applications(None) for child, depth in walk(application, limit=1) if depth == 1]
    active = [top for top in tops if (states(top) is not None and states(top).contains(pyatspi.STATE_ACTIVE))]
    return active or tops


def wait_for(role, name, app=None, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        node = find(role, name, app)
        if node is not None:
            return node
        time.sleep(0.25)
    return None


ACCESSIBLE = "org.a11y.atspi.Accessible"
WEBKIT_ROOT = "/org/a11y/webkit/accessible"


def accessibility_bus():
    from gi.repository import Gio, GLib

    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(reply.unpack()[0], flags, None, None)


def page_roots(bus):
    """(connection name, path) of every web page's root object on the bus."""
    from gi.repository import Gio, GLib

    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                          None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            xml = bus.call_sync(name, WEBKIT_ROOT, "org.freedesktop.DBus.Introspectable", "Introspect", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
        except GLib.Error:
            continue
        for node in Gio.DBusNodeInfo.new_for_xml(xml).nodes:
            yield name, f"{WEBKIT_ROOT}/{node.path}"


def role_name(number):
    from gi.repository import Atspi

    name = Atspi.role_get_name(Atspi.Role(number))
    return RENAMED_ROLES.get(name, name)


def page_find(bus, name, path, role, wanted, depth=0):
    from gi.repository import Gio, GLib

    def call(method, signature, args=None):
        return bus.call_sync(name, path, ACCESSIBLE, method, args, GLib.VariantType(signature),
                             Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]

    try:
        # WebKit answers GetRole, not always GetRoleName: the role's number, named as pyatspi does.
        here_role = role_name(call("GetRole", "(u)"))
        here_name = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", (ACCESSIBLE, "Name")), GLib.VariantType("(v)"),
                                  Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
        if here_role == role and here_name == wanted:
            return True
        if depth > 30:
            return False
        return any(page_find(bus, child_name, child_path, role, wanted, depth + 1)
                   for child_name, child_path in call("GetChildren", "(a(so))"))
    except GLib.Error:
        return False


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "find":
        node = wait_for(args[0], args[1], args[2] if len(args) > 2 else None)
        if node is None:
            print(f"no {args[0]} named {args[1]!r}", file=sys.stderr)
            return 1
        print(f"{role_of(node)}|{node.name}")
        return 0
    if command == "activate":
        node = wait_for(args[0], args[1])
        if node is None:
            print(f"no {args[0]} named {args[1]!r}", file=sys.stderr)
            return 1
        action = node.queryAction()
        if action.nActions < 1 or not action.doAction(0):
            print(f"{args[1]!r} has no action that ran", file=sys.stderr)
            return 1
        return 0
    if command == "focused":
        # Only the active window has the keyboard focus: since GTK 4.14 a page's tree sits in its
        # window's, and keeps its focused object while a dialog above has the focus.
        for top in active_windows():
            for node, _ in walk(top):
                state = states(node)
                if state is not None and state.contains(pyatspi.STATE_FOCUSED) and visible(node):
                    print(f"{role_of(node)}|{node.name or ''}")
                    return 0
        print("|")
        return 0
    if command == "page":
        bus = accessibility_bus()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if any(page_find(bus, name, path, args[0], args[1]) for name, path in page_roots(bus)):
                print(f"{args[0]}|{args[1]}")
                return 0
            time.sleep(0.5)
        print(f"no {args[0]} named {args[1]!r} in any page's tree", file=sys.stderr)
        return 1
    if command == "dump":
        for application in applications(args[0] if args else None):
            for node, depth in walk(application):
                try:
                    state = states(node)
                    flags = [pyatspi.stateToString(s) for s in state.getStates()] if state else []
                    print("  " * depth + f"{role_of(node)} {node.name!r} {' '.join(flags)}")
                except Exception:
                    pass
        return 0
    print(__doc__, file=sys.stderr)
    return 2


sys.exit(main())
