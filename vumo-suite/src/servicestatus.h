#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(serviceStatusLogging)

// What keeps the local service from working for this user, in the
// practice's words, gathered from the parts that find out (the start of the
// service, the browsers' trust). The tray shows the text; each change is
// logged once, so that an outage that lasts says nothing more.
class ServiceStatus : public QObject
{
    Q_OBJECT

public:
    explicit ServiceStatus(QObject *parent = nullptr);

    // One problem per source; a new text replaces that source's former one.
    void setProblem(const QString &source, const QString &text);
    void clearProblem(const QString &source);
    QString problem(const QString &source) const;
    // The problems in the order they arose, a line each; empty when none.
    QString text() const;

signals:
    void textChanged(const QString &text);

private:
    void changed();

    QList<QPair<QString, QString>> m_problems;
};
