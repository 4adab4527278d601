#pragma once

// Credential reminders. Only the signal the inbox listens to, until the
// watcher itself joins (its owner completes this header).

#include <structure/content/message.h>

#include <QObject>

class ConfigurationWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void sendMessageUpdate(structure::content::MessageUpdate messageUpdate);
};
