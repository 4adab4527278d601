/*
 * Records what the library announces as plain lines of text, drives the service from outside over
 * HTTP, and tells when the library has come to rest. A Library wires one log to both the local
 * provider's answers and the repository's signals, so the order of lines is the order of events.
 * The settling and changing helpers put something into the context, wait for its "context " line
 * in that log, then wait until just the long poll is open. They search for these lines by their
 * text, so the wording here and the searches must change together.
 */
#include "contexttest.h"

#include <VumoUILib/buildconstants.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>

namespace contexttest {

namespace {

// Gives "[a,b]" for two resources and "[]" for none; the pointers are dereferenced unchecked, so
// none may be null.
QString idsOf(const QVector<domain::Resource *> &items)
{
    QStringList ids;
    for (const domain::Resource *item : items)
        ids << item->id();
    return QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

// Each answer is logged under the "input" member of its context, which is how a test recognises
// its own put; a context without one gives "context " with nothing after it. The connections end
// with the local provider, but the log must live as long as that provider can still emit.
void SignalLog::follow(webservice::LocalContextProvider &local)
{
    using webservice::LocalContextProvider;
    QObject::connect(&local, &LocalContextProvider::getContextSuccess, &local, [this](const QJsonObject &context) {
        lines << QStringLiteral("context ") + context.value(QStringLiteral("input")).toString();
    });
    QObject::connect(&local, &LocalContextProvider::setContextSuccess, &local,
                     [this] { lines << QStringLiteral("published"); });
}

void SignalLog::follow(context::Provider &provider)
{
    using context::Provider;
    // Captured by value below: the copy holds just the log's address, so it stays usable after
    // this function has returned, as long as the log itself exists.
    const auto line = [this](const QString &text) { lines << text; };
    QObject::connect(&provider, &Provider::itemDeleted, [line](const QString &id) { line("itemDeleted " + id); });
    // Both the announced id and the resource's own id are written, so a mismatch between them
    // shows in the line.
    QObject::connect(&provider, &Provider::itemUpdated,
                     [line](const QString &id, domain::Resource *item) { line("itemUpdated " + id + ' ' + item->id()); });
    QObject::connect(&provider, &Provider::itemAdded,
                     [line](const QString &id, domain::Resource *item) { line("itemAdded " + id + ' ' + item->id()); });
    QObject::connect(&provider, &Provider::itemsAdded,
                     [line](const QVector<domain::Resource *> &items) { line("itemsAdded " + idsOf(items)); });
    QObject::connect(&provider, &Provider::itemsCleared, [line] { line("itemsCleared"); });
    QObject::connect(&provider, &Provider::cardContentChanged,
                     [line](const domain::Patient &patient) { line("cardContentChanged " + patient.id()); });
    QObject::connect(&provider, &Provider::patientCoverageFound,
                     [line](const domain::Coverage &coverage) { line("patientCoverageFound " + coverage.id()); });
    QObject::connect(&provider, &Provider::patientDetailsFound,
                     [line](const domain::Patient &patient) { line("patientDetailsFound " + patient.id()); });
    QObject::connect(&provider, &Provider::patientInsurerFound, [line](const domain::Organization &organization) {
        line("patientInsurerFound " + organization.id());
    });
    QObject::connect(&provider, &Provider::patientConsentFound,
                     [line](const domain::Consent &consent) { line("patientConsentFound " + consent.id()); });
    QObject::connect(&provider, &Provider::patientImmunizationRecommendationFound,
                     [line](const domain::ImmunizationRecommendation &recommendation) {
                         line("patientImmunizationRecommendationFound " + recommendation.id());
                     });
    // Both values go into one arg() call, so a "%1" inside the message is not replaced in turn. An
    // available service with the message "Available." gives "serviceAvailableChanged true
    // Available.".
    QObject::connect(&provider, &Provider::serviceAvailableChanged, [line](bool available, const QString &message) {
        line(QStringLiteral("serviceAvailableChanged %1 %2").arg(available ? "true" : "false", message));
    });
    QObject::connect(&provider, &Provider::actionsChanged, [line](const QVector<ActionRequest> &actions) {
        QStringList types;
        for (const ActionRequest &action : actions)
            types << QString::number(action.type());
        line("actionsChanged [" + types.join(',') + ']');
    });
}

int openRequests(QNetworkAccessManager *manager, const QString &kind)
{
    int count = 0;
    // Relies on replies being children of their manager. A finished reply remains one until it is
    // deleted, hence the check that skips it.
    for (const QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
        if (reply->isFinished())
            continue;
        QString replyKind;
        switch (reply->operation()) {
        case QNetworkAccessManager::GetOperation:
            // The long poll is told from other GETs by the end of its path, so "GET" never counts
            // a poll.
            replyKind = reply->url().path().endsWith(QLatin1String("/event/")) ? QStringLiteral("GET event")
                                                                               : QStringLiteral("GET");
            break;
        case QNetworkAccessManager::PutOperation: replyKind = QStringLiteral("PUT"); break;
        case QNetworkAccessManager::PostOperation: replyKind = QStringLiteral("POST"); break;
        default: break;
        }
        // An operation not listed above leaves replyKind empty and so matches none of the kinds
        // asked for.
        count += replyKind == kind ? 1 : 0;
    }
    return count;
}

Library::Library(const QString &base) : provider(base)
{
    local.reset(factory.createLocalContextProvider(base, QString()));
    // The log sees each answer before the repository handles it.
    log.follow(*local);
    log.follow(service.provider());
    // Comes after the log's connections because Qt calls directly connected slots in the order
    // they were connected.
    service.reconnectToLocalContextProvider(local.get());
}

// Exactly one poll must be open, with no PUT or POST beside it; an open plain GET does not count
// against it.
bool Library::waiting()
{
    QNetworkAccessManager *manager = provider.networkAccessManager();
    return openRequests(manager, QStringLiteral("GET event")) == 1 && openRequests(manager, QStringLiteral("PUT")) == 0
           && openRequests(manager, QStringLiteral("POST")) == 0;
}

void Follower::start()
{
    // The same file is read and written, so cookies set by one answer go out with the next
    // request.
    const QString jar = m_jar.filePath(QStringLiteral("cookies"));
    QStringList arguments{QStringLiteral("-b"), jar, QStringLiteral("-c"), jar};
    if (m_service.url(QString()).startsWith(QLatin1String("https"))) {
        // Over https, curl trusts the service's own authority and resolves the host name to this
        // machine without a name lookup.
        arguments << QStringLiteral("--cacert") << m_service.authorityFile() << QStringLiteral("--resolve")
                  << QStringLiteral("local.vumo.orlaxe.ch:%1:127.0.0.1").arg(m_service.port());
    }
    m_pending.reset(new testsupport::PendingCurl(arguments << m_service.url(QStringLiteral("/context/%1/event").arg(m_id))));
}

// Empty when nothing was started, on a time-out or on a status other than 200. After a time-out
// the request stays pending, so another call goes on waiting for it; m_last changes on a 200 only.
QJsonObject Follower::next(int timeoutMs)
{
    if (!m_pending || !m_pending->finished(timeoutMs))
        return QJsonObject();
    const testsupport::HttpReply reply = m_pending->reply();
    m_pending.reset();
    EXPECT_EQ(reply.status, 200) << reply.output.standardError.constData() << reply.body.constData();
    if (reply.status != 200)
        return QJsonObject();
    m_last = QJsonDocument::fromJson(reply.body).object();
    return m_last;
}

// Intermediate contexts may arrive first, so it polls up to ten times. If the last context already
// carries the input, no request is sent.
bool Follower::catchUp(const QString &input)
{
    for (int i = 0; i < 10 && m_last.value(QStringLiteral("input")).toString() != input; ++i) {
        start();
        next();
    }
    return m_last.value(QStringLiteral("input")).toString() == input;
}

QJsonObject ContextTest::put(const QString &id, const QJsonObject &members)
{
    const testsupport::HttpReply reply =
        service.request(QStringLiteral("PUT"), QStringLiteral("/context/") + id, QJsonDocument(members).toJson());
    EXPECT_TRUE(reply.status == 200 || reply.status == 201) << reply.status << reply.body.constData();
    return QJsonDocument::fromJson(reply.body).object();
}

// An empty object stands for any status but 200, which lets tests use isEmpty() to show that a
// context is gone.
QJsonObject ContextTest::serviceContext(const QString &id)
{
    const testsupport::HttpReply reply = service.request(QStringLiteral("GET"), QStringLiteral("/context/") + id);
    return reply.status == 200 ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
}

namespace {

// The library waits, and still does after the events that were due (its
// timer's run among them) have been handled.
bool settled(Library &library)
{
    return requesttest::waitUntil([&] {
        if (!library.waiting())
            return false;
        QCoreApplication::processEvents();
        return library.waiting();
    });
}

} // namespace

int ContextTest::settle(Library &library)
{
    if (!settled(library))
        return -1;
    ++m_settled;
    const QString mark = lastMark();
    put(library.id(), {{QStringLiteral("input"), mark}});
    const QString line = QStringLiteral("context ") + mark;
    // The line is logged before the repository handles the answer, so seeing it is not enough: the
    // library must settle once more.
    if (!requesttest::waitUntil([&] { return library.log.lines.contains(line); }) || !settled(library))
        return -1;
    return library.log.lines.indexOf(line);
}

// Follows "patient/id" by taking "patient", then "id" within it. A missing step or a value that is
// no object ends in an undefined value, whose toString() is empty.
QJsonValue member(const QJsonObject &object, const QString &path)
{
    QJsonValue value = object;
    for (const QString &name : path.split(QLatin1Char('/')))
        value = value.toObject().value(name);
    return value;
}

bool ContextTest::change(Library &library, const QJsonObject &members, int after)
{
    put(library.id(), members);
    // Waiting for a new context line comes first, since the library may still look settled before
    // the put has reached it. Any context logged beyond the given index counts, whatever it
    // contains.
    return requesttest::waitUntil([&] {
        const QStringList later = library.log.lines.mid(after + 1);
        return !later.filter(QRegularExpression(QStringLiteral("^context "))).isEmpty();
    }) && settled(library);
}

// Placeholders are replaced in the text before parsing, so they may stand inside longer strings. A
// file that cannot be opened or parsed gives an empty object, without a test failure here.
QJsonObject readFixture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("${myvPatientSystem}"), VumoUILib::buildconstants::myvPatientSystem());
    text.replace(QStringLiteral("${actionRequestPrefix}"), VumoUILib::buildconstants::actionRequestPrefix());
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace contexttest
