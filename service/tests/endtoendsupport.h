#pragma once

#include <testsupport/curl.h>
#include <testsupport/serviceprocess.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace endtoend {

// The service with both plug-ins, reading only the first virtual reader.
class Service : public testsupport::ServiceProcess
{
public:
    Service();

    // A new context holding the given members; its id.
    QString createContext(const QByteArray &json = "{}");
    QJsonObject context(const QString &id);
};

// A client following one context over its event long poll, with a cookie
// jar of its own, as a web application would.
class Follower
{
public:
    Follower(const Service &service, const QString &id);

    // Polls until a version of the context that fits arrives; empty when the
    // wait ran out.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &fits, int timeoutMs = 30000);

private:
    const Service &m_service;
    QString m_id;
    QTemporaryDir m_jar;
};

// The resource types of the context's current card content, in order.
QStringList cardContentTypes(const QJsonObject &context);

// What an insurance card puts into a context.
extern const QStringList insuranceCardTypes;

// A started service and an empty first reader.
class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override;

    Service service;
};

} // namespace endtoend
