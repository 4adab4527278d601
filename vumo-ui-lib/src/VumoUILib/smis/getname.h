#pragma once

#include <VumoUILib/smis/smislookup.h>

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(getNameLogging)

// Finds the names the SMIS registry holds for a ZSR number: one entry per
// registry entry, "descr2 descr1". One lookup per object; exactly one of
// `done` and `error` follows, and the object deletes itself after it.
class GetName : public QObject
{
    Q_OBJECT

public:
    explicit GetName(QObject *parent);

    void findByZsr(const QString &zsr);
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_lookup.setTransferTimeout(msecs); }

    // The entries' names of an answer, or the failure's text.
    static webservice::request::Reading<QStringList> readAnswer(const webservice::request::Received &received);

signals:
    void done(const QStringList &zsrList);
    void error(QString message);

private slots:
    void requestDone();

private:
    smis::Lookup m_lookup;
};
