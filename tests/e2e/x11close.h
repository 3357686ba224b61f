#pragma once

// Asks an X window to close as a window manager's close button does
// (WM_DELETE_WINDOW): the program decides what closing means. Kept apart from
// Qt's headers, which Xlib's macros would clash with.
bool askX11WindowToClose(const char *display, unsigned long window);
