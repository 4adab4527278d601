#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The application on the session bus as desktops start and reach it: the
// well-known name "ch.orlaxe.vumo" with org.freedesktop.Application at
// "/ch/orlaxe/vumo". Links handed over by Open never show on a command line.
class ApplicationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static QString serviceName();
    static QString objectPath();

    explicit ApplicationService(QObject *parent = nullptr);
    ~ApplicationService() override;

    // Serves the object, then takes the name: a call queued while the bus
    // started us is delivered only once both are there.
    bool registerOn(const QDBusConnection &connection);

public slots:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &platformData);

signals:
    // A link to open, as it was given.
    void received(const QString &text);

private:
    QDBusConnection m_connection;
};
