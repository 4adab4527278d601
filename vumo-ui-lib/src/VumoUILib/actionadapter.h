#pragma once

#include <QObject>
#include <QString>

namespace VumoUILib {

// Keyboard emulation served by the application.
class ActionAdapter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // Type the text into the application that has the keyboard focus.
    void emulateKeyboard(QString text);
};

} // namespace VumoUILib
