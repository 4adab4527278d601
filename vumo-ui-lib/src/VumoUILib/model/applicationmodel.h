#pragma once

// Application-wide view state: whether the search-bar window is shown and
// where, whether it hides when it loses focus, the debug switch, the local
// service's synchronisation, the version, the enabled services and the
// platform. The composition root writes it; QML writes visible and
// searchTextEdit.

#include <QObject>
#include <QQuickTextDocument>
#include <QString>
#include <QStringList>

class ApplicationModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool debug READ debug WRITE setDebug NOTIFY debugChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(int screenNr READ screenNr WRITE setScreenNr NOTIFY screenNrChanged)
    Q_PROPERTY(bool hideOnDeactivation READ hideOnDeactivation WRITE setHideOnDeactivation NOTIFY
                   hideOnDeactivationChanged)
    Q_PROPERTY(QQuickTextDocument *searchTextEdit READ searchTextEdit WRITE setSearchTextEdit NOTIFY
                   searchTextEditChanged)
    Q_PROPERTY(bool isSynchronizing READ isSynchronizing WRITE setIsSynchronizing NOTIFY isSynchronizingChanged)
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(QStringList availableServices READ availableServices WRITE setAvailableServices NOTIFY
                   availableServicesChanged)
    // Fixed for the run: constant, so QML bindings on them are evaluated once
    // without the engine's warning about properties that never notify.
    Q_PROPERTY(bool isWinOS READ isWinOS CONSTANT)
    Q_PROPERTY(bool isMacOS READ isMacOS CONSTANT)
    Q_PROPERTY(QString qtVersion READ qtVersion CONSTANT)

public:
    explicit ApplicationModel(QObject *parent = nullptr);

    bool debug() const;
    void setDebug(bool debug);
    bool isVisible() const;
    void setVisible(bool visible);
    int screenNr() const;
    void setScreenNr(int screen);
    bool hideOnDeactivation() const;
    void setHideOnDeactivation(bool hide);
    // Not owned: the QML input line that hands it over keeps it.
    QQuickTextDocument *searchTextEdit() const;
    void setSearchTextEdit(QQuickTextDocument *document);
    bool isSynchronizing() const;
    void setIsSynchronizing(bool synchronizing);
    QString version() const;
    void setVersion(const QString &version);
    QStringList availableServices() const;
    void setAvailableServices(const QStringList &availableServices);

    bool isWinOS() const;
    bool isMacOS() const;
    // The Qt library's version at run time.
    QString qtVersion() const;

signals:
    void visibleChanged(bool visible);
    void screenNrChanged(int screen);
    void hideOnDeactivationChanged(bool stayOnTop);
    void searchTextEditChanged(QQuickTextDocument *document);
    // Declared for the QML surface; nothing emits it.
    void networkAccessibleChanged(bool);
    void debugChanged(bool);
    void isSynchronizingChanged(bool);
    void versionChanged(QString);
    void availableServicesChanged(QStringList availableServices);

private:
    bool m_debug = false;
    bool m_visible = false;
    int m_screenNr = 0;
    bool m_hideOnDeactivation = true;
    QQuickTextDocument *m_searchTextEdit = nullptr;
    bool m_isSynchronizing = false;
    QString m_version;
    QStringList m_availableServices;
};
