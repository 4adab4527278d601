#pragma once

// Presses and releases Control+Space through XTest on DISPLAY, as a keyboard
// (or xdotool) would, over a connection of its own.
class ControlSpacePresser
{
public:
    ControlSpacePresser();
    ~ControlSpacePresser();
    ControlSpacePresser(const ControlSpacePresser &) = delete;
    ControlSpacePresser &operator=(const ControlSpacePresser &) = delete;

    bool isValid() const;
    // Returns once the events are on their way to the server.
    void press();

private:
    struct _XDisplay *m_display;
    unsigned char m_control = 0;
    unsigned char m_space = 0;
};
