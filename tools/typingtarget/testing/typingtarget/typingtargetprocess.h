#pragma once

#include <notificationserver/childprocess.h>

#include <QByteArray>
#include <QObject>
#include <QStringList>

namespace typingtarget {

// tools/typingtarget started on an X display, with the texts its line edit
// reported read back.
class TypingTargetProcess : public QObject
{
    Q_OBJECT

public:
    explicit TypingTargetProcess(const QByteArray &displayName, QObject *parent = nullptr);
    ~TypingTargetProcess() override;

    // Starts the program and waits until its line edit has the keyboard focus.
    bool start();
    QString error() const { return m_error; }

    // Every text reported so far, oldest first.
    QStringList texts() const { return m_texts; }
    // Waits until at least `count` texts were reported.
    bool waitForTexts(int count, int timeoutMs = 10000);

signals:
    void textChanged(const QString &text);

private:
    void readLines();

    QByteArray m_displayName;
    notificationserver::ChildProcess m_process;
    QByteArray m_pending;
    bool m_ready = false;
    QStringList m_texts;
    QString m_error;
};

} // namespace typingtarget
