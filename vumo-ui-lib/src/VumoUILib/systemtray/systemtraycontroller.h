#pragma once

#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(systemTrayControllerLogging)

// Operations of the tray that QML may invoke; exposed as "sysTrayController".
class SystemTrayController : public QObject
{
    Q_OBJECT

public:
    explicit SystemTrayController(QObject *parent = nullptr);

    Q_INVOKABLE void showHelp();
    Q_INVOKABLE void showVumo();
    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void quit();
};
