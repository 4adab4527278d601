#pragma once

#include <QByteArray>
#include <QString>

// Writes a message, set beforehand, into a response body.
class BodyFormatter
{
public:
    virtual ~BodyFormatter() = default;
    virtual QString getContentType() = 0;
    virtual void format(QByteArray &body) = 0;
};
