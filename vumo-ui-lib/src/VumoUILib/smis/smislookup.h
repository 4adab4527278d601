#pragma once

// What the two SMIS registry lookups share: the registry's address from the
// user settings, the request with its own network manager and the normal
// verification of the server, the transfer time-out and the answer rules up
// to the list of entries.

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

namespace smis {

// Base URL of the registry; a stored value, even an empty one, is used as it
// stands.
inline QString urlKey() { return QStringLiteral("SMIS/url"); }
QString defaultUrl();

class Lookup
{
public:
    // The manager is a child of the lookup object.
    Lookup(QObject *owner, const QLoggingCategory &category);

    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // GET of the configured URL with its query replaced by "findBy" and
    // "search"; the reply's end goes to the handler. Returns the URL.
    template<typename Request>
    QUrl send(const QString &findBy, const QString &search, void (Request::*requestDone)())
    {
        const QUrl url = lookupUrl(findBy, search);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        m_call.watch(m_manager->get(request), requestDone);
        return url;
    }

    // First step of the answer handler: the time-out stops, the answer is
    // read and the reply is released.
    void finish();
    const webservice::request::Received &received() const { return m_call.received(); }
    const webservice::request::Received &answerToRead() const { return m_call.answerToRead(); }

    // What an answer holds: the "data" entries (none when the body holds no
    // such array), or the failure text: the network layer's text,
    // "Unexpected response %1." for a status other than 200, "Unexpected
    // response format %1." without "application/json". Texts translated in
    // the context (the request's class name), logged in the category.
    struct Answer
    {
        bool ok = false;
        QString message;
        QJsonArray entries;
    };
    static Answer read(const webservice::request::Received &received, const char *context,
                       const QLoggingCategory &category);

private:
    static QUrl lookupUrl(const QString &findBy, const QString &search);

    QObject *m_owner;
    const QLoggingCategory &m_category;
    QNetworkAccessManager *m_manager;
    webservice::request::LocalServiceCall m_call;
};

} // namespace smis
