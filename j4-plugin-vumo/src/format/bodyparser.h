#pragma once

#include <QByteArray>

// Fills a message, set beforehand, from a request body.
class BodyParser
{
public:
    virtual ~BodyParser() = default;
    virtual void parse(QByteArray &body) = 0;
};
