#include "hotkeypress.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

ControlSpacePresser::ControlSpacePresser()
    : m_display(XOpenDisplay(nullptr))
{
    if (m_display) {
        m_control = XKeysymToKeycode(m_display, XK_Control_L);
        m_space = XKeysymToKeycode(m_display, XK_space);
    }
}

ControlSpacePresser::~ControlSpacePresser()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool ControlSpacePresser::isValid() const
{
    return m_display && m_control && m_space;
}

void ControlSpacePresser::press()
{
    XTestFakeKeyEvent(m_display, m_control, True, CurrentTime);
    XTestFakeKeyEvent(m_display, m_space, True, CurrentTime);
    XTestFakeKeyEvent(m_display, m_space, False, CurrentTime);
    XTestFakeKeyEvent(m_display, m_control, False, CurrentTime);
    XFlush(m_display);
}
