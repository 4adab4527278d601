#pragma once

#include <servicestartretry.h>

// The retry's clock, due when the test says.
class TestRetryTimer : public RetryTimer
{
public:
    void start(int intervalMs) override
    {
        interval = intervalMs;
        running = true;
    }
    void stop() override { running = false; }
    void fire()
    {
        running = false;
        emit due();
    }

    int interval = 0;
    bool running = false;
};
