#!/usr/bin/python3
"""The built program on a real X11 server (Xvfb, started by xvfb-run) against the simulator.

Starts the program the README's way, through scripts/run-built (the simulator of the build with a
state folder of the test's own), and waits for its window; keeps a screenshot of the login page;
switches the language to English and back to Italian from the login page's gear menu, keeping a
picture of each; signs in by typing into the window as a user would (XTest key and pointer events).
Then signs a PDF with the keys alone, from the empty workspace to the saved file (Tab to the drop
zone, Space, the path typed into Qt's file dialog and Enter, Tab to PAdES and Space, Tab to
Complete and Enter, the OTP the simulator wrote to its log typed and Enter, the name typed into the
save dialog and Enter), keeping a picture of each step with the ring where the keys are
(x11-keys-it-*.png). Then opens a second PDF the way the system's "open with" does (a second start
that hands the file to the running program), keeps a screenshot of the workspace with that document
shown, and signs it with the pointer: PAdES, the new field dragged higher on the page, Complete,
the OTP, Confirm, and the save dialog's file name (its picture, x11-save-dialog.png, in Italian,
Qt's own texts included); the saved file (kept as x11-signed.pdf) is the handed-over document and,
as every signed file here, must pass `pdfsig` and `qpdf --check`. It closes the window as a window
manager would and checks that the program ended on its own, with exit code 0 and no warning from
Qt's platform layer ("qt.qpa"). Then it runs the program again with the same home and simulator
state, as a second scripts/run does, signs in once more and answers the sign-out question with the
keys; and a third time, switched to English, walks the road of the keys again (x11-keys-en-*.png)
and reaches the signature of the file it saved, and its details, with the keys alone
(x11-signatures-en-*.png).

  x11_program_test.py --run-built SCRIPT --build BUILD --program QUILLORA --out DIR

Exits 77 (skipped) only when no X server can be started.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from x11_signatures import signatures_by_keys
from x11_screen import (Failure, Screen, colour_box, fail, numbered_pictures, pixel, ring_box, ring_in, save_png, varied,
                        wait_for)

SKIP = 77
SCREEN = "1280x900x24"


def outer(args):
    """Starts an X server with xvfb-run and runs the test inside it."""
    if not shutil.which("xvfb-run"):
        print("SKIPPED: no X server can be started here: xvfb-run is not installed (scripts/setup installs it)")
        return SKIP
    started = os.path.join(args.out, "x11-program-started")
    if os.path.exists(started):
        os.remove(started)
    command = ["xvfb-run", "-a", "-s", "-screen 0 %s -nolisten tcp" % SCREEN, sys.executable,
               os.path.abspath(__file__), "--inside", "--started", started] + sys.argv[1:]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(result.stdout, end="", flush=True)
    if result.returncode != 0 and not os.path.exists(started):
        print("SKIPPED: no X server can be started here: xvfb-run ended with %d before the test began"
              % result.returncode)
        return SKIP
    return result.returncode


def one_page_pdf(path, line=b"Contratto di prova"):
    """A small PDF of one A4 page with a line of text."""
    text = b"BT /F1 24 Tf 72 760 Td (" + line + b") Tj ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def report(output_path, log_dir=None):
    """Prints what the program wrote, and the end of its log when asked; returns the output."""
    with open(output_path, errors="replace") as f:
        said = f.read()
    print("--- program output ---\n" + said + "--- end ---")
    for name in sorted(os.listdir(log_dir)) if log_dir and os.path.isdir(log_dir) else []:
        with open(os.path.join(log_dir, name), errors="replace") as f:
            print("--- log %s (end) ---\n%s" % (name, "".join(f.readlines()[-40:])))
    return said


ACCENT = (0x1E, 0x8B, 0x3C)  # the Complete button's green
# Points of the 1200 x 800 window: the middle of the Complete button at the header's right and a
# point of its green beside the text; the same for the confirmation dialog's Confirm, with one
# field to sign.
COMPLETE, COMPLETE_GREEN = (955, 30), (870, 15)
# The frame of the field last added, on the page below the header and left of the scroll thumb.
FIELD_FRAME, FIELD_AREA = (0x2E, 0x7D, 0x32), (60, 1150)
CONFIRM, CONFIRM_GREEN = (792, 426), (756, 426)


def last_otp(simulator_log, user):
    """The digits of the last OTP the simulator wrote to its log for user ("otp: USER ABC 123456")."""
    found = None
    with open(simulator_log, errors="replace") as f:
        for line in f:
            words = line.split()
            if len(words) == 4 and words[0] == "otp:" and words[1] == user:
                found = words[3]
    return found


def new_otp(simulator_log, before):
    """The last OTP of the simulator's log when it is not before, or None."""
    otp = last_otp(simulator_log, "mrossi")
    return otp if otp != before else None


def sign(screen, window, pid, simulator_log, target, out, logged):
    """PAdES, the field dragged higher, Complete, the OTP, Confirm, and the file saved as target."""
    fields = logged("BLC.OMN.ADD.FIELD")
    screen.click(window, 159, 28)  # PAdES
    wait_for("the PAdES field", lambda: logged("BLC.OMN.ADD.FIELD") > fields, 30)
    # Shown at once, without the field being touched first.
    wait_for("the Complete button", lambda: pixel(screen.grab(window), *COMPLETE_GREEN) == ACCENT, 30)
    # The viewer zooms out as the field comes: the field is found by its frame.
    placed = screen.settled(window, "the page with its field")
    box = colour_box(placed, FIELD_FRAME, *FIELD_AREA)
    if box is None:
        fail("no field appeared on the page")
    # Taken by its middle (a new field is not selected yet: no resize handle widens the box).
    start = ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
    screen.drag(window, start, (start[0] - 120, start[1] - 300))
    moved = screen.settled(window, "the moved field")
    save_png(os.path.join(out, "x11-field.png"), moved)
    box_now = colour_box(moved, FIELD_FRAME, *FIELD_AREA)
    if box_now is None or box_now[1] > box[1] - 200:
        fail("the field did not follow the drag: %s, placed at %s" % (box_now, box))

    before = last_otp(simulator_log, "mrossi")
    screen.click(window, *COMPLETE)
    otp = wait_for("a new OTP", lambda: new_otp(simulator_log, before), 30)
    # The OTP field has the keyboard; its blinking caret keeps the picture from settling.
    wait_for("the confirmation dialog", lambda: pixel(screen.grab(window), *CONFIRM_GREEN) == ACCENT, 30)
    time.sleep(0.5)
    screen.type(otp)
    time.sleep(0.5)
    save_png(os.path.join(out, "x11-otp.png"), screen.grab(window))
    screen.click(window, *CONFIRM)

    dialog = wait_for("the save dialog", lambda: screen.dialog_of(pid, window), 60)
    # Its name field's blinking caret keeps the picture from settling: drawn is enough.
    wait_for("the save dialog's picture", lambda: varied(screen.grab(dialog)), 30)
    time.sleep(0.5)
    # The program speaks Italian here, and Qt's texts of the dialog with it.
    save_png(os.path.join(out, "x11-save-dialog.png"), screen.grab(dialog))
    if logged("QT.TRANSLATIONS.MISSING"):
        fail("Qt's translations were not found: the save dialog keeps Qt's English")
    # The name field holds the proposed name, selected: the typed path replaces it.
    dialog.set_input_focus(screen.X.RevertToParent, screen.X.CurrentTime)
    screen.display.sync()
    time.sleep(0.3)
    screen.type(target)
    screen.key("Return")
    wait_for("the saved file", lambda: os.path.exists(target) and screen.dialog_of(pid, window) is None, 60)
    save_png(os.path.join(out, "x11-saved.png"), screen.settled(window, "the workspace after the save"))


def check_signed(path):
    """The independent tools' word on a signed PDF: one valid signature over the whole file."""
    sig = subprocess.run(["pdfsig", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if ("Signature is Valid." not in sig.stdout or "Total document signed" not in sig.stdout
            or "Signer Certificate Common Name: Mario Rossi" not in sig.stdout):
        fail("pdfsig does not accept %s:\n%s" % (path, sig.stdout))
    check = subprocess.run(["qpdf", "--check", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check.returncode != 0:
        fail("qpdf --check ended with %d on %s:\n%s" % (check.returncode, path, check.stdout))


# Points of the login page in the 1200 x 800 window of a first start: the gear of the settings
# menu, with the menu's language entries (at the window's foot whichever the start).
GEAR = (855, 578)
MENU_ENTRY = {"English": (760, 491), "Italiano": (762, 541)}
# A later start fills in the last user and shows no realm row: the fields sit a little lower, the
# gear higher.
USER_ID_AGAIN, PASSWORD_AGAIN, GEAR_AGAIN = (600, 345), (600, 427), (855, 555)


# The header's menu button and the global menu's Sign out entry, in the 1200 x 800 window.
GLOBAL_MENU, SIGN_OUT = (31, 28), (98, 336)


def sign_out_question(screen, window, pid, simulator_log, out, logged):
    """Signs the open document with the save cancelled, then asks to sign out: the question that
    comes up holds the keyboard. Tab and Shift+Tab go round its three answers only, each marked in
    turn; Escape is Stay."""
    fields = logged("BLC.OMN.ADD.FIELD")
    screen.click(window, 159, 28)  # PAdES
    wait_for("the PAdES field", lambda: logged("BLC.OMN.ADD.FIELD") > fields, 30)
    wait_for("the Complete button", lambda: pixel(screen.grab(window), *COMPLETE_GREEN) == ACCENT, 30)
    before = last_otp(simulator_log, "mrossi")
    screen.click(window, *COMPLETE)
    otp = wait_for("a new OTP", lambda: new_otp(simulator_log, before), 30)
    wait_for("the confirmation dialog", lambda: pixel(screen.grab(window), *CONFIRM_GREEN) == ACCENT, 30)
    time.sleep(0.5)
    # The OTP field has the keyboard; Enter in it confirms.
    screen.type(otp)
    screen.key("Return")
    dialog = wait_for("the save dialog", lambda: screen.dialog_of(pid, window), 60)
    time.sleep(0.5)
    dialog.set_input_focus(screen.X.RevertToParent, screen.X.CurrentTime)
    screen.display.sync()
    time.sleep(0.3)
    screen.key("Escape")
    wait_for("the save dialog to go", lambda: screen.dialog_of(pid, window) is None, 30)
    window.set_input_focus(screen.X.RevertToParent, screen.X.CurrentTime)
    screen.display.sync()
    # The dialog stays to say the document is signed and not saved; its Close has the keyboard.
    time.sleep(1.5)
    closing = screen.grab(window)
    save_png(os.path.join(out, "x11-signed-not-saved.png"), closing)
    screen.key("Return")
    wait_for("the dialog to close", lambda: screen.grab(window) != closing, 10)
    time.sleep(1)

    screen.click(window, *GLOBAL_MENU)
    time.sleep(1)
    menu = screen.grab(window)
    screen.click(window, *SIGN_OUT)
    # Away from the answers: no hover, no tooltip in the pictures.
    at = window.translate_coords(screen.root, 0, 0)
    screen.xtest.fake_input(screen.display, screen.X.MotionNotify, x=5 - at.x, y=790 - at.y)
    screen.display.sync()
    wait_for("the sign-out question", lambda: screen.grab(window) != menu, 10)
    time.sleep(0.5)
    first = screen.settled(window, "the question")
    save_png(os.path.join(out, "x11-sign-out-question.png"), first)
    # Opened by taps, the question's first answer holds the keys unmarked; the keys mark it.
    shots = [first]
    for step in range(4):
        screen.key("Tab")
        time.sleep(0.4)
        shots.append(screen.settled(window, "the question after Tab %d" % (step + 1), 10))
        save_png(os.path.join(out, "x11-sign-out-tab-%d.png" % (step + 1)), shots[-1])
    if len({shot[2] for shot in shots[:4]}) != 4:
        fail("Tab did not move the mark from answer to answer, or the first answer was marked before a key")
    if shots[4] != shots[1]:
        fail("four Tabs did not come round to the second answer again (x11-sign-out-tab-4.png)")
    shift = screen.display.keysym_to_keycode(screen.XK.XK_Shift_L)
    screen.xtest.fake_input(screen.display, screen.X.KeyPress, shift)
    screen.key("Tab")
    screen.xtest.fake_input(screen.display, screen.X.KeyRelease, shift)
    screen.display.sync()
    time.sleep(0.4)
    if screen.settled(window, "the question after Shift+Tab", 10) != shots[3]:
        fail("Shift+Tab did not go back one answer")
    stayed = logged("|STAYED")
    screen.key("Escape")
    wait_for("Escape to answer Stay", lambda: logged("|STAYED") > stayed, 10)


# Where the ring is around the controls of the road, as boxes (left, top, right, bottom) its
# middle lies in: the empty workspace's drop zone, PAdES and Complete in the header.
DROP_ZONE, PADES, COMPLETE_BOX = (300, 300, 900, 600), (124, 0, 188, 58), (852, 0, 1050, 58)


def keyboard_road(screen, run, simulator_log, document, target, out, logged, language):
    """The keys alone from the empty workspace to a saved file: Tab to the drop zone, Space for
    the file dialog, the path typed and Enter, Tab to PAdES and Space, Tab to Complete and Enter,
    the OTP typed and Enter, the name typed into the save dialog and Enter. A picture at each
    step (x11-keys-LANGUAGE-*.png), the ring where the keys are."""
    window, pid = run.window, run.pid
    picture = numbered_pictures(out, "x11-keys-%s" % language)

    def tab_to(area, name):
        shot = screen.settled(window, "the workspace before Tab to " + name, 30)
        for _ in range(12):
            if ring_in(shot, area):
                return picture(name, shot)
            screen.key("Tab")
            shot = screen.settled(window, "the workspace after Tab", 10)
        fail("Tab did not bring the ring to %s: it is at %s (picture: x11-failure.png)" % (name, ring_box(shot)))

    # Signed in with the keys and every tour seen, the drop zone has them before any Tab.
    first = picture("signed-in", screen.settled(window, "the workspace after the sign-in", 30))
    if not ring_in(first, DROP_ZONE):
        fail("after the sign-in the keys are not on the drop zone: the ring is at %s" % (ring_box(first),))
    tab_to(DROP_ZONE, "drop-zone")
    screen.key("space")
    dialog = wait_for("the file dialog", lambda: screen.dialog_of(pid, window), 30)
    wait_for("the file dialog's picture", lambda: varied(screen.grab(dialog)), 30)
    time.sleep(0.5)
    picture("file-dialog", screen.grab(dialog))
    loaded = logged("BLC.OMN.INITIALISE.DOCS.LOADED")
    screen.type(document)
    screen.key("Return")
    wait_for("the document", lambda: logged("BLC.OMN.INITIALISE.DOCS.LOADED") > loaded, 60)
    wait_for("the file dialog to go", lambda: screen.dialog_of(pid, window) is None, 30)
    # Back from the dialog after a key, the window shows where the keys are.
    shown = screen.settled(window, "the document", 30)
    picture("document", shown)
    if ring_box(shown) is None:
        fail("no ring after the file dialog closed")

    fields = logged("BLC.OMN.ADD.FIELD")
    tab_to(PADES, "pades")
    screen.key("space")
    wait_for("the PAdES field", lambda: logged("BLC.OMN.ADD.FIELD") > fields, 30)
    wait_for("the Complete button", lambda: pixel(screen.grab(window), *COMPLETE_GREEN) == ACCENT, 30)
    tab_to(COMPLETE_BOX, "complete")

    before = last_otp(simulator_log, "mrossi")
    screen.key("Return")
    otp = wait_for("a new OTP", lambda: new_otp(simulator_log, before), 30)
    wait_for("the confirmation dialog", lambda: pixel(screen.grab(window), *CONFIRM_GREEN) == ACCENT, 30)
    time.sleep(0.5)
    # The OTP field has the keys; Enter in it confirms.
    screen.type(otp)
    time.sleep(0.5)
    picture("otp", screen.grab(window))
    screen.key("Return")

    dialog = wait_for("the save dialog", lambda: screen.dialog_of(pid, window), 60)
    wait_for("the save dialog's picture", lambda: varied(screen.grab(dialog)), 30)
    time.sleep(0.5)
    picture("save-dialog", screen.grab(dialog))
    # The name field holds the proposed name, selected: the typed path replaces it.
    screen.type(target)
    screen.key("Return")
    wait_for("the saved file", lambda: os.path.exists(target) and screen.dialog_of(pid, window) is None, 60)
    picture("saved", screen.settled(window, "the workspace after the save"))
    check_signed(target)


class Run:
    """One start of the program through scripts/run-built, with the test's home and simulator state."""

    def __init__(self, args, screen, env, output):
        self.process = subprocess.Popen([args.run_built, args.build], env=env, stdout=output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        found = wait_for("the program's window", lambda: screen.program_window("Quillora"), 60)
        self.window, self.pid = found

    def end(self, screen):
        """Closes the window as a window manager would; the program and its simulator end on their own."""
        screen.close(self.window)
        try:
            code = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the program did not end after its window was closed")
        if code != 0:
            fail("the program ended with %d" % code)

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()


def sign_in(screen, window, logged, signed_in_before, by_keys):
    """Types the simulator's user into the login page; returns once the workspace's machine started.
    With the keys alone, as the window came up: the user ID has the keyboard, filled in or not, Tab
    goes to the password and Enter signs in. Else with clicks into the fields."""
    if not by_keys:
        for field, text in ((USER_ID_AGAIN, "mrossi"), (PASSWORD_AGAIN, "Password1")):
            screen.click(window, *field)
            screen.select_all()
            screen.type(text)
        screen.key("Return")
    else:
        screen.select_all()
        screen.type("mrossi")
        screen.key("Tab")
        screen.type("Password1")
        screen.key("Return")
    # The workspace's machine starts once the sign-in succeeded.
    wait_for("the sign-in", lambda: logged("OB.INIT.END") > signed_in_before, 60)


def switch_language(screen, window, entry, logged, out, picture, gear=GEAR):
    """The gear menu's language entry tapped: the page is drawn again in that language."""
    before = screen.grab(window)
    changes = logged("ON.CHANGE.LANG")
    screen.click(window, *gear)

    def menu_shown():
        shot = screen.grab(window)
        return shot if shot != before else None

    opened = wait_for("the gear menu", menu_shown, 10)
    save_png(os.path.join(out, picture.replace(".png", "-menu.png")), opened)
    screen.click(window, *MENU_ENTRY[entry])
    wait_for("the language change to " + entry, lambda: logged("ON.CHANGE.LANG") > changes, 10)
    shot = screen.settled(window, "the login page in " + entry)
    save_png(os.path.join(out, picture), shot)
    return shot


def inside(args):
    open(args.started, "w").close()
    work = tempfile.mkdtemp(prefix="quillora-x11-")
    home, runtime, state = (os.path.join(work, d) for d in ("home", "runtime", "simulator"))
    for d in (home, runtime, state):
        os.makedirs(d)
    os.chmod(runtime, 0o700)
    # The guided tours of a first start would cover the screens and take the typed keys.
    os.makedirs(os.path.join(home, ".quillora"))
    with open(os.path.join(home, ".quillora", "quillora-settings.json"), "w") as f:
        f.write('{"show.tutorial": "0", "tutorial.login": true, "tutorial.omni.empty": true,'
                ' "tutorial.omni.doc": true, "tutorial.setting": true}')
    run = screen = None
    output_path = os.path.join(work, "program-output.txt")
    log_dir = os.path.join(home, ".quillora", "logs")

    def logged(text):
        """How many lines of the program's logs hold text."""
        count = 0
        for name in os.listdir(log_dir) if os.path.isdir(log_dir) else []:
            with open(os.path.join(log_dir, name), errors="replace") as f:
                count += sum(text in line for line in f)
        return count

    try:
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                   QUILLORA_SIMULATOR_STATE=state)
        env.pop("QT_LOGGING_RULES", None)
        env.pop("QUILLORA_ENVIRONMENT", None)
        output = open(output_path, "w")
        screen = Screen()
        run = Run(args, screen, env, output)
        window = run.window
        login = screen.settled(window, "the login page")
        save_png(os.path.join(args.out, "x11-login.png"), login)
        # The launcher shows the splash and the program takes it away once its window is drawn.
        wait_for("the splash to go", lambda: [w.id for w in screen.viewable_of(run.pid)] == [window.id], 10)
        geometry = window.get_geometry()
        if (geometry.width, geometry.height) != (1200, 800):
            fail("the window is %dx%d, not 1200x800" % (geometry.width, geometry.height))

        # Whichever language the start chose, the page is drawn in English, then in Italian.
        english = switch_language(screen, window, "English", logged, args.out, "x11-login-en.png")
        italian = switch_language(screen, window, "Italiano", logged, args.out, "x11-login-it.png")
        if italian == english:
            fail("the login page did not change when Italiano was chosen")

        sign_in(screen, window, logged, 0, True)
        simulator_log = os.path.join(state, "simulator.log")
        folder = os.path.join(work, "signed")
        os.makedirs(folder)
        minutes = os.path.join(work, "Verbale.pdf")
        one_page_pdf(minutes, b"Verbale di prova")
        keyboard_road(screen, run, simulator_log, minutes, os.path.join(folder, "Verbale-firmato.pdf"), args.out,
                      logged, "it")

        # A second start hands a file to the running program, as "open with" does: it is the one
        # shown, and the one signed.
        document = os.path.join(work, "Contratto.pdf")
        one_page_pdf(document)
        with open(document, "rb") as f:
            source = f.read()
        loaded = logged("BLC.OMN.INITIALISE.DOCS.LOADED")
        handed = subprocess.run([args.program, document], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        output.write(handed.stdout)
        output.flush()  # a failure report reads the file
        if handed.returncode != 0:
            fail("the second start ended with %d" % handed.returncode)
        wait_for("the document", lambda: logged("BLC.OMN.INITIALISE.DOCS.LOADED") > loaded, 60)
        workspace = screen.settled(window, "the workspace with the document", 60)
        if workspace == login:
            fail("the window did not change after the sign-in")
        save_png(os.path.join(args.out, "x11-workspace.png"), workspace)

        signed = os.path.join(folder, "Contratto-signed.pdf")
        sign(screen, window, run.pid, simulator_log, signed, args.out, logged)
        shutil.copyfile(signed, os.path.join(args.out, "x11-signed.pdf"))
        check_signed(signed)
        with open(signed, "rb") as f:
            if b"(Contratto di prova)" not in f.read():
                fail("the signed file is not the handed-over document")
        with open(document, "rb") as f:
            if f.read() != source:
                fail("the source file changed")
        run.end(screen)

        # As a second scripts/run: the same home, the stored service address of the first sign-in.
        run = Run(args, screen, env, output)
        window = run.window
        save_png(os.path.join(args.out, "x11-login-again.png"), screen.settled(window, "the login page again"))
        sign_in(screen, window, logged, 1, False)
        save_png(os.path.join(args.out, "x11-workspace-again.png"),
                 screen.settled(window, "the workspace of the second run", 60))
        loaded = logged("BLC.OMN.INITIALISE.DOCS.LOADED")
        handed = subprocess.run([args.program, document], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        output.write(handed.stdout)
        output.flush()
        wait_for("the document again", lambda: logged("BLC.OMN.INITIALISE.DOCS.LOADED") > loaded, 60)
        screen.settled(window, "the workspace with the document again", 60)
        sign_out_question(screen, window, run.pid, simulator_log, args.out, logged)
        run.end(screen)

        # A third start, in English: the keys alone from the sign-in to a saved file.
        run = Run(args, screen, env, output)
        window = run.window
        screen.settled(window, "the login page a third time")
        switch_language(screen, window, "English", logged, args.out, "x11-login-again-en.png", GEAR_AGAIN)
        sign_in(screen, window, logged, 2, True)
        keyboard_road(screen, run, simulator_log, minutes, os.path.join(folder, "Minutes-signed.pdf"), args.out,
                      logged, "en")
        signatures_by_keys(screen, window, args.out, "en")
        run.end(screen)
    except Failure as failure:
        if run is not None:
            try:
                save_png(os.path.join(args.out, "x11-failure.png"), screen.grab(run.window))
            except Exception:
                pass
        print("FAILED: %s (picture: x11-failure.png)" % failure)
        report(output_path, log_dir)
        return 1
    finally:
        if run is not None:
            run.kill()
    said = report(output_path)
    warnings = [line for line in said.splitlines() if "qt.qpa" in line]
    if warnings:
        print("FAILED: Qt's platform layer warned:\n" + "\n".join(warnings))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("PASSED: screenshots in " + args.out)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run-built", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--started")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    return inside(args) if args.inside else outer(args)


if __name__ == "__main__":
    sys.exit(main())
