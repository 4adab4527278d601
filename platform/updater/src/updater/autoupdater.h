#pragma once

// The application's update checks.
class AutoUpdater
{
public:
    virtual ~AutoUpdater() = default;

    // A check the user asked for: tells the outcome, whatever it is.
    virtual void checkForUpdates() = 0;
    // Seconds between automatic checks; 0 or less: none.
    virtual void setCheckInterval(int seconds) = 0;
};
