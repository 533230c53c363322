"""The X server of the X11 test as a user meets it: its windows, their pictures, and key and
pointer events sent as the system sends them (XTest), through python3-xlib; and what a picture shows."""

import os
import struct
import time
import zlib


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def wait_for(what, check, limit_s, step_s=0.1):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        found = check()
        if found:
            return found
        time.sleep(step_s)
    fail("timed out after %g s waiting for %s" % (limit_s, what))


class Screen:
    """The X server of DISPLAY: windows, pictures and input, through python3-xlib."""

    def __init__(self):
        from Xlib import X, XK, display
        from Xlib.ext import xtest
        self.X, self.XK, self.xtest = X, XK, xtest
        self.display = display.Display()
        self.root = self.display.screen().root
        self.pid_atom = self.display.intern_atom("_NET_WM_PID")

    def program_window(self, title):
        """The visible top-level window with that title and the id of its process, or None."""
        for w in self.root.query_tree().children:
            try:
                if w.get_attributes().map_state != self.X.IsViewable or w.get_wm_name() != title:
                    continue
                prop = w.get_full_property(self.pid_atom, self.X.AnyPropertyType)
                if prop:
                    return w, prop.value[0]
            except Exception:  # a window gone meanwhile
                continue
        return None

    def viewable_of(self, pid):
        """The viewable top-level windows of a process."""
        found = []
        for w in self.root.query_tree().children:
            try:
                prop = w.get_full_property(self.pid_atom, self.X.AnyPropertyType)
                if prop and prop.value[0] == pid and w.get_attributes().map_state == self.X.IsViewable:
                    found.append(w)
            except Exception:  # a window gone meanwhile
                continue
        return found

    def grab(self, window):
        """The window's pixels as (width, height, RGB bytes)."""
        g = window.get_geometry()
        at = window.translate_coords(self.root, 0, 0)
        image = self.root.get_image(-at.x, -at.y, g.width, g.height, self.X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        if len(data) != g.width * g.height * 4:
            fail("unexpected picture format: %d bytes for %dx%d" % (len(data), g.width, g.height))
        rgb = bytearray(g.width * g.height * 3)
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return g.width, g.height, bytes(rgb)

    def settled(self, window, what, limit_s=30):
        """The window's picture once two grabs half a second apart agree and it is not one colour."""
        last = [None]

        def same():
            shot = self.grab(window)
            if shot == last[0] and varied(shot):
                return shot
            last[0] = shot
            return None

        return wait_for(what, same, limit_s, 0.5)

    def click(self, window, x, y):
        """A left click at (x, y) of the window; the window takes the keyboard, as a window manager would give it."""
        at = window.translate_coords(self.root, 0, 0)
        window.set_input_focus(self.X.RevertToParent, self.X.CurrentTime)
        self.xtest.fake_input(self.display, self.X.MotionNotify, x=x - at.x, y=y - at.y)
        self.display.sync()
        time.sleep(0.1)
        self.xtest.fake_input(self.display, self.X.ButtonPress, 1)
        self.xtest.fake_input(self.display, self.X.ButtonRelease, 1)
        self.display.sync()
        time.sleep(0.3)

    def drag(self, window, start, end):
        """The left button pressed at start, moved in steps to end and released there."""
        at = window.translate_coords(self.root, 0, 0)

        def move(x, y):
            self.xtest.fake_input(self.display, self.X.MotionNotify, x=x - at.x, y=y - at.y)
            self.display.sync()
            time.sleep(0.05)

        move(*start)
        time.sleep(0.2)
        self.xtest.fake_input(self.display, self.X.ButtonPress, 1)
        for step in range(1, 21):
            move(start[0] + (end[0] - start[0]) * step // 20, start[1] + (end[1] - start[1]) * step // 20)
        time.sleep(0.2)
        self.xtest.fake_input(self.display, self.X.ButtonRelease, 1)
        self.display.sync()
        time.sleep(0.3)

    KEY_NAMES = {"/": "slash", ".": "period", "-": "minus", "_": "underscore", " ": "space"}

    def key(self, name):
        keysym = self.XK.string_to_keysym(self.KEY_NAMES.get(name, name))
        codes = list(self.display.keysym_to_keycodes(keysym))
        if not codes:
            fail("no key gives " + name)
        code, index = codes[0]
        shift = self.display.keysym_to_keycode(self.XK.XK_Shift_L)
        if index % 2:
            self.xtest.fake_input(self.display, self.X.KeyPress, shift)
        self.xtest.fake_input(self.display, self.X.KeyPress, code)
        self.xtest.fake_input(self.display, self.X.KeyRelease, code)
        if index % 2:
            self.xtest.fake_input(self.display, self.X.KeyRelease, shift)
        self.display.sync()
        time.sleep(0.05)

    def select_all(self):
        """Control+A: the focused field's text selected, so that typing replaces it."""
        control = self.display.keysym_to_keycode(self.XK.XK_Control_L)
        code = self.display.keysym_to_keycode(self.XK.string_to_keysym("a"))
        self.xtest.fake_input(self.display, self.X.KeyPress, control)
        self.xtest.fake_input(self.display, self.X.KeyPress, code)
        self.xtest.fake_input(self.display, self.X.KeyRelease, code)
        self.xtest.fake_input(self.display, self.X.KeyRelease, control)
        self.display.sync()
        time.sleep(0.05)

    def type(self, text):
        for ch in text:
            self.key(ch)

    def dialog_of(self, pid, main):
        """A visible top-level window of the process besides its main window, of a dialog's size
        (a tooltip is a top-level window too), or None."""
        for w in self.viewable_of(pid):
            try:
                g = w.get_geometry()
                if w.id != main.id and g.width >= 400 and g.height >= 300:
                    return w
            except Exception:  # a window gone meanwhile
                continue
        return None

    def close(self, window):
        """What a window manager sends when the user closes the window."""
        from Xlib import protocol
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, self.X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.display.sync()


def varied(shot):
    """Whether a picture has more than two colours (a window not drawn yet has one)."""
    rgb = shot[2]
    return len(set(rgb[i:i + 3] for i in range(0, len(rgb), 3 * 997))) > 2


def pixel(shot, x, y):
    width, _, rgb = shot
    return tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3])


def colour_box(shot, colour, top, right):
    """The box (left, top, right, bottom) of the pixels of that colour below row top and left of
    column right, or None."""
    _, height, _ = shot
    xs, ys = [], []
    for y in range(top, height, 2):
        for x in range(0, right, 2):
            if pixel(shot, x, y) == colour:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def save_png(path, shot):
    width, height, rgb = shot
    stride = width * 3
    raw = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def numbered_pictures(out, prefix):
    """A function that saves each picture it is given as OUT/PREFIX-N-NAME.png, N counting from 1."""
    step = [0]

    def picture(name, shot):
        step[0] += 1
        save_png(os.path.join(out, "%s-%d-%s.png" % (prefix, step[0], name)), shot)
        return shot

    return picture


# The keyboard's ring, drawn around the control that has the keys: the colour of its straight edges.
RING = bytes((0x00, 0x67, 0x7F))


def ring_box(shot):
    """The box (left, top, right, bottom) of the ring's pixels in a picture, or None."""
    width, height, rgb = shot
    stride = width * 3
    xs, ys = [], []
    for y in range(height):
        start = y * stride
        at = rgb.find(RING, start, start + stride)
        while at != -1:
            if (at - start) % 3 == 0:
                xs.append((at - start) // 3)
                ys.append(y)
            at = rgb.find(RING, at + 1, start + stride)
    return (min(xs), min(ys), max(xs), max(ys)) if len(xs) >= 20 else None


def ring_in(shot, area):
    """Whether the ring's middle lies in area (left, top, right, bottom)."""
    box = ring_box(shot)
    if box is None:
        return False
    x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
    return area[0] <= x <= area[2] and area[1] <= y <= area[3]
