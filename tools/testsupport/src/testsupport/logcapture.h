#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "qtprinters.h"

namespace testsupport {

struct CapturedMessage
{
    QtMsgType type;
    QString category;
    QString text;
};

// Records every Qt log message while it lives, then restores the previous
// handler. Messages still reach the previous handler, so a failing test
// shows its log. Not nestable across threads; one per test.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<CapturedMessage> messages() const;
    // True when a message of the category (any when empty) contains the text.
    bool contains(const QString &text, const QString &category = QString()) const;
    bool contains(QtMsgType type, const QString &text, const QString &category = QString()) const;
    int count(const QString &text, const QString &category = QString()) const;
    void clear();
    // Joined for failure output.
    QString dump() const;
};

} // namespace testsupport
