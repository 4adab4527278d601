#pragma once

#include <QObject>

// Ends the application on the library's request.
class QuitPropagationHandler : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    // Leaves the application's event loop; the application then shuts down
    // as after any other end of its loop.
    void propagateQuit();
};
