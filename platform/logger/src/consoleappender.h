#pragma once

#include "abstractstringappender.h"

#include <QByteArray>

// Writes formatted records to standard error, the records of one write
// together.
class ConsoleAppender : public AbstractStringAppender
{
protected:
    void append(const LogRecord &record) override;
    void flushPending() override;

private:
    QByteArray m_pending;
};
