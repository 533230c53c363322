"""The signatures of a signed file reached with the keys alone, in the real program's window.

From the workspace with the signed document in view: Tab to the signature on the page and Return
(the details open with the keys on their close icon), Tab to the report (a stop of its own, which
the arrows and the page keys scroll), Escape (the details go and the ring is back on the
signature); then Tab to the right pane's fields tab, Space, and Tab to the signature's row. A picture at each
step (x11-signatures-LANGUAGE-*.png), the ring where the keys are.
"""

from x11_screen import fail, numbered_pictures, ring_box

# Where things stand in the 1200 x 800 window.
FIELDS_TAB = (1070, 60, 1135, 100)  # the right pane's second tab
SIGNATURE_ROWS = (1002, 150, 1200, 800)  # the rows of the fields tab, below its title
PAGE = (0, 60, 1000, 800)
DETAILS_CLOSE = (990, 95, 1055, 150)  # the close icon of the 900 x 600 card
REPORT = (360, 140, 1055, 705)  # the report beside or under the list


def signatures_by_keys(screen, window, out, language):
    picture = numbered_pictures(out, "x11-signatures-%s" % language)

    def middle_in(box, area):
        x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        return area[0] <= x <= area[2] and area[1] <= y <= area[3]

    def tab_to(name, found, keys=30):
        shot = screen.settled(window, "the window before Tab to " + name, 30)
        for _ in range(keys):
            box = ring_box(shot)
            if box is not None and found(box):
                return picture(name, shot)
            screen.key("Tab")
            shot = screen.settled(window, "the window after Tab", 10)
        fail("Tab did not bring the ring to %s: it is at %s (picture: x11-failure.png)" % (name, ring_box(shot)))

    def small(area):
        # A control's ring, not the ring round the whole document view.
        return lambda box: middle_in(box, area) and box[2] - box[0] < 400 and box[3] - box[1] < 200

    tab_to("signature-on-page", small(PAGE))
    screen.key("Return")
    shot = screen.settled(window, "the signature details", 30)
    box = ring_box(shot)
    if box is None or not middle_in(box, DETAILS_CLOSE):
        picture("no-details", shot)
        fail("Return on the signature did not open its details with the keys on their close icon: the ring is "
             "at %s" % (box,))
    picture("details", shot)
    tab_to("report", lambda box: middle_in(box, REPORT) and box[3] - box[1] > 200, 6)
    screen.key("Escape")
    shot = picture("closed", screen.settled(window, "the details closed", 10))
    box = ring_box(shot)
    if box is None or not small(PAGE)(box):
        fail("after Escape the ring is not on the signature on the page: it is at %s" % (box,))
    # The same signature in the right pane's list.
    tab_to("fields-tab", small(FIELDS_TAB))
    screen.key("space")
    tab_to("signature-row", small(SIGNATURE_ROWS))
