"""Prints the text of an open message box of a running program, as a screen reader hears it.

usage: box_text.py PROGRAM CAPTION

The text is every non-empty label of the box whose caption is CAPTION, one per line, in the
box's own order. Exit code 1 when the program has no such box (yet), so a caller can poll.
"""

import sys

import pyatspi

BOX_ROLES = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)


def boxes(program, caption):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != program:
            continue
        for window in app:
            if window is not None and window.getRole() in BOX_ROLES and window.name == caption:
                yield window


def labels(node):
    for child in node:
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_LABEL and child.name:
            yield child.name
        yield from labels(child)


def main():
    program, caption = sys.argv[1:3]
    for box in boxes(program, caption):
        for text in labels(box):
            print(text)
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
