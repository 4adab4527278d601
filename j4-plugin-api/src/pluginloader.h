#pragma once

#include <QPluginLoader>
#include <QString>

// Loads a plug-in file and hands out its root object as the interface T.
template <class T>
class PluginLoader : public QPluginLoader
{
public:
    PluginLoader(const QString &fileName, QObject *parent = nullptr)
        : QPluginLoader(fileName, parent)
    {
    }

    // Null when the file has no plug-in or its root object does not
    // implement T; errorString() then tells why, where Qt knows.
    T *getPlugin() { return qobject_cast<T *>(instance()); }
};
