#pragma once

// The application's view model. The store only keeps a reference to it; the
// model's own unit completes its properties.

#include <QObject>

class ApplicationModel : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationModel(QObject *parent = nullptr) : QObject(parent) {}
};
