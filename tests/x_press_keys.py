#!/usr/bin/python3
"""Presses keys by their X key code with XTest, whatever the layout prints on
them. Each argument is a key code, optionally "shift+" before it; each key is
pressed and released after a pause (Shift around it).
Usage: x_press_keys.py [shift+]CODE ..."""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

SHIFT_L = 50  # the left Shift key's code on every evdev keyboard

dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit("no display")


def key(code, down):
    xtst.XTestFakeKeyEvent(dpy, code, 1 if down else 0, 0)
    x11.XFlush(dpy)
    time.sleep(0.08)


for arg in sys.argv[1:]:
    shift = arg.startswith("shift+")
    code = int(arg[6:] if shift else arg)
    if shift:
        key(SHIFT_L, True)
    key(code, True)
    time.sleep(0.1)
    key(code, False)
    if shift:
        key(SHIFT_L, False)
x11.XCloseDisplay(dpy)
