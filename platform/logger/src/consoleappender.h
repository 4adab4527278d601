#pragma once

#include "abstractstringappender.h"

// Writes formatted records to standard error.
class ConsoleAppender : public AbstractStringAppender
{
protected:
    void append(const LogRecord &record) override;
};
