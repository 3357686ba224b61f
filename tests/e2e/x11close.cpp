/*
 * Opens its own connection to the given display, sends the window a WM_PROTOCOLS client message
 * carrying WM_DELETE_WINDOW, then flushes and closes.
 */
#include "x11close.h"

#include <X11/Xlib.h>

bool askX11WindowToClose(const char *display, unsigned long window)
{
    Display *connection = XOpenDisplay(display);
    if (!connection)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // True means the event was sent, not that the window closed.
    const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
    XFlush(connection);
    XCloseDisplay(connection);
    return sent;
}
