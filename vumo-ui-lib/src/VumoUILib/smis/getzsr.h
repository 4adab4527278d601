#pragma once

#include <VumoUILib/smis/smislookup.h>

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(getZsrLogging)

// Finds the ZSR numbers the SMIS registry holds for a GLN or a name: every
// reference number coded "ZSRNR" of every entry, in order. One lookup per
// object; exactly one of `done` and `error` follows, and the object deletes
// itself after it.
class GetZsr : public QObject
{
    Q_OBJECT

public:
    explicit GetZsr(QObject *parent);

    void findByGln(const QString &gln);
    void findByName(const QString &name);
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_lookup.setTransferTimeout(msecs); }

    // The entries' ZSR numbers of an answer, or the failure's text.
    static webservice::request::Reading<QStringList> readAnswer(const webservice::request::Received &received);

signals:
    void done(const QStringList &zsrList);
    void error(QString message);

private slots:
    void requestDone();

private:
    smis::Lookup m_lookup;
};
