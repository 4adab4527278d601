#pragma once

// The daemon as a process for the request tests, trusted the way the library
// trusts it (its generated authority found under OX_SYSTEM_ROOT), and a
// recorder of what a request reports.

#include <testsupport/logcapture.h>
#include <testsupport/scriptedroutes.h>
#include <testsupport/serviceprocess.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace requesttest {

// Turns this thread's event loop until the condition holds or the wait ran out.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

// What a request reported, in order: "done" with its JSON, "error" with its
// message, "expired".
struct Event
{
    QString kind;
    QVariant value;
};

class Recorder
{
public:
    template<typename Request>
    explicit Recorder(Request *request) : m_request(request)
    {
        QObject::connect(request, &Request::done, request, [this](const auto &json) {
            m_events.append({QStringLiteral("done"), QVariant::fromValue(QJsonValue(json))});
        });
        QObject::connect(request, &Request::error, request,
                         [this](const QString &message) { m_events.append({QStringLiteral("error"), message}); });
    }

    template<typename Request>
    void recordExpiry(Request *request)
    {
        QObject::connect(request, &Request::expired, request,
                         [this] { m_events.append({QStringLiteral("expired"), QVariant()}); });
    }

    // Until the request has deleted itself, as it does after its answer.
    bool waitForEnd(int timeoutMs = 20000) const
    {
        return waitUntil([this] { return m_request.isNull(); }, timeoutMs);
    }
    bool ended() const { return m_request.isNull(); }
    const QList<Event> &events() const { return m_events; }
    // The events as text lines, for comparisons and failure output.
    QStringList lines() const;

private:
    QPointer<QObject> m_request;
    QList<Event> m_events;
};

// Fixture: a temporary environment (user settings, OX_SYSTEM_ROOT at the
// daemon's root) and the daemon with the given plug-ins.
class ServiceTest : public ::testing::Test
{
protected:
    explicit ServiceTest(int plugins, const QByteArray &protocol = "https");

    void SetUp() override;

    // "https://localhost:<port>"; the service's certificate also names
    // 127.0.0.1, its own alias and nothing else.
    QString base(const QString &host = QStringLiteral("localhost")) const;
    void setUserSetting(const QString &key, const QVariant &value);

    testsupport::TempEnvironment env;
    testsupport::ServiceProcess service;
    testsupport::ScriptedRoutes routes{service};
    QNetworkAccessManager manager;

private:
    QByteArray m_protocol;
};

} // namespace requesttest
