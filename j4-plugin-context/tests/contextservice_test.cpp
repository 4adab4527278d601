#include "chunkserviceproxy.h"
#include "contextservice.h"
#include "fileservice.h"
#include "vumochunkservice.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

QJsonObject object(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Everything the bus carried, in order.
class Recorder : public ChunkUpdateListener
{
public:
    void onChunkUpdated(const QJsonValue &chunk) override { chunks.append(chunk.toObject()); }
    QList<QJsonObject> chunks;
};

struct Change
{
    QString id;
    QJsonValue context;
};

// A context store on a real chunk bus, with settings in a private directory.
class ContextServiceTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        bus.registerChunkUpdateListener(&recorder);
        proxy.setChunkService(&bus);
    }

    void TearDown() override
    {
        store.reset();
        TempDirTest::TearDown();
    }

    void makeStore(const QByteArray &settings = QByteArray())
    {
        if (!settings.isEmpty())
            env->setEnv("OX_SETTINGS_INI_FILE", env->writeFile("service.ini", settings).toLocal8Bit());
        store = std::make_unique<ContextService>(proxy, files);
        QObject::connect(store.get(), &ContextService::contextChanged,
                         [this](const QString &id, const QJsonValue &context) { changes.append({id, context}); });
    }

    // The chunks published since the last call.
    QList<QJsonObject> published()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QList<QJsonObject> chunks = recorder.chunks;
        recorder.chunks.clear();
        return chunks;
    }

    static QJsonObject contextChanged(const QString &id, const QJsonObject &update, const QJsonObject &context)
    {
        return QJsonObject{{"source", "j4-plugin-context"},
                           {"version", "1.1.2"},
                           {"data", QJsonObject{{"event", "context-changed"},
                                                {"id", id},
                                                {"data", update},
                                                {"context", context}}}};
    }

    static QJsonObject exchange(const QString &name, const QString &id)
    {
        return QJsonObject{{"exchange", name}, {"data", QJsonObject{{"contextId", id}}}};
    }

    VumoChunkService bus;
    Recorder recorder;
    ChunkServiceProxy proxy;
    FileService files;
    std::unique_ptr<ContextService> store;
    QList<Change> changes;
};

} // namespace

TEST_F(ContextServiceTest, SetAnnouncesOnlyWhatChanged)
{
    makeStore();
    const QJsonObject first = object(R"({"patient": {"id": "P"}, "matchingItems": [{"id": "M"}]})");
    store->setContext("c1", first);
    EXPECT_EQ(published(), QList<QJsonObject>{contextChanged("c1", first, first)});
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).context, QJsonValue(first));

    // The same value again: nothing at all.
    store->setContext("c1", first);
    EXPECT_TRUE(published().isEmpty());
    EXPECT_EQ(changes.size(), 1);

    // Only matching items changed: stored and signalled, not published.
    const QJsonObject moreItems = object(R"({"patient": {"id": "P"}, "matchingItems": [{"id": "M"}, {"id": "N"}]})");
    store->setContext("c1", moreItems);
    EXPECT_TRUE(published().isEmpty());
    EXPECT_EQ(store->getContext("c1"), QJsonValue(moreItems));
    EXPECT_EQ(changes.size(), 2);

    // Another patient empties the matching items; the chunk carries the change only.
    store->setContext("c1", object(R"({"patient": {"id": "Q"}, "matchingItems": [{"id": "M"}], "input": null})"));
    const QJsonObject stored = object(R"({"patient": {"id": "Q"}, "matchingItems": [], "input": null})");
    EXPECT_EQ(store->getContext("c1"), QJsonValue(stored));
    EXPECT_EQ(published(), QList<QJsonObject>{contextChanged("c1", object(R"({"patient": {"id": "Q"}})"), stored)});

    // Set replaces: keys left out are gone, which alone publishes nothing.
    store->setContext("c1", object(R"({"patient": {"id": "Q"}})"));
    EXPECT_EQ(store->getContext("c1"), QJsonValue(object(R"({"patient": {"id": "Q"}})")));
    EXPECT_TRUE(published().isEmpty());
    EXPECT_EQ(changes.size(), 4);
}

TEST_F(ContextServiceTest, UpdateMergesTopLevelMembers)
{
    makeStore();
    const QJsonObject patient = object(R"({"patient": {"id": "P"}})");
    EXPECT_EQ(store->updateContext("c2", patient), QJsonValue(patient));
    EXPECT_EQ(published(), QList<QJsonObject>{contextChanged("c2", patient, patient)});

    const QJsonObject merged = object(R"({"patient": {"id": "P"}, "input": "Muster", "matchingItems": []})");
    EXPECT_EQ(store->updateContext("c2", object(R"({"input": "Muster"})")),
              QJsonValue(object(R"({"patient": {"id": "P"}, "input": "Muster"})")));
    EXPECT_EQ(store->getContext("c2"), QJsonValue(merged));
    EXPECT_EQ(published(), QList<QJsonObject>{contextChanged("c2", object(R"({"input": "Muster"})"), merged)});

    // An array cannot be merged into an object.
    EXPECT_TRUE(store->updateContext("c2", QJsonArray{1}).isNull());
    EXPECT_EQ(store->getContext("c2"), QJsonValue(merged));
    EXPECT_TRUE(published().isEmpty());
}

TEST_F(ContextServiceTest, CreateAndDeleteAreAnnounced)
{
    makeStore();
    const QString id = store->createContext();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{16}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_TRUE(store->getContextKeys().isEmpty()); // nothing stored yet
    EXPECT_EQ(published(), QList<QJsonObject>{exchange("context-created", id)});

    store->setContext(id, object(R"({"_id": "x"})"));
    published();
    const int signalled = changes.size();
    store->setContext(id, QJsonValue());
    EXPECT_TRUE(store->getContext(id).isNull());
    EXPECT_EQ(published(), QList<QJsonObject>{exchange("context-removed", id)});
    EXPECT_EQ(changes.size(), signalled);

    // Reading an unknown id adds nothing.
    EXPECT_TRUE(store->getContext("unknown").isNull());
    EXPECT_TRUE(store->getContextKeys().isEmpty());
}

TEST_F(ContextServiceTest, IdsAreDistinctInATightLoop)
{
    QLoggingCategory::setFilterRules("ch.orlaxe.vumo-service.context.contextservice.debug=false");
    makeStore();
    QSet<QString> ids;
    for (int i = 0; i < 10000; ++i) {
        const QString id = store->createContext();
        store->setContext(id, QJsonObject{{"n", i}});
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 10000);
    EXPECT_EQ(store->getContextKeys().size(), 10000);
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(ContextServiceTest, ExpirySetting)
{
    const struct
    {
        const char *ttl;
        int interval;
    } cases[] = {{"", 0}, {"ttl=soon\n", 0}, {"ttl=0\n", 60000}, {"ttl=-3\n", 60000}, {"ttl=2\n", 120000}};
    for (const auto &c : cases) {
        makeStore(QByteArray("[ch.orlaxe.vumo-service.context]\nx=1\n") + c.ttl);
        EXPECT_EQ(store->expiryInterval(), c.interval) << c.ttl;
    }
}

TEST_F(ContextServiceTest, UnusedContextsExpireAtTheSecondPass)
{
    testsupport::LogCapture log;
    makeStore("[ch.orlaxe.vumo-service.context]\nttl=1\n");
    ASSERT_EQ(store->expiryInterval(), 60000);
    store->setContext("used", object(R"({"a": 1})"));
    store->setContext("idle", object(R"({"b": 1})"));
    store->addFile("idle", "f.txt", "bytes", domain::Coding());
    published();

    store->expireUnusedContexts(); // both were used since the start
    EXPECT_EQ(store->getContextKeys(), (QList<QString>{"idle", "used"}));
    EXPECT_TRUE(published().isEmpty());

    store->getContext("used");
    store->expireUnusedContexts();
    EXPECT_EQ(store->getContextKeys(), QList<QString>{"used"});
    EXPECT_EQ(published(), QList<QJsonObject>{exchange("context-removed", "idle")});
    EXPECT_TRUE(store->getFile("idle", "f.txt").isEmpty());
    EXPECT_TRUE(log.contains(QtWarningMsg, "Deleting context that was not used in more than 60000 miliseconds: idle",
                             "ch.orlaxe.vumo-service.context.contextservice"))
        << log.dump().toStdString();

    store->expireUnusedContexts();
    EXPECT_TRUE(store->getContextKeys().isEmpty());
    EXPECT_EQ(published(), QList<QJsonObject>{exchange("context-removed", "used")});
}

TEST_F(ContextServiceTest, FilesAreListedAsAttachments)
{
    makeStore();
    domain::Coding type;
    type.setSystem("urn:t");
    type.setCode("report");
    store->addFile("c3", "scan 1.pdf", "first", type);
    const QJsonObject expected = object(R"({"_id": "c3", "attachments": [{
        "resourceType": "DocumentReference", "status": "superseded",
        "type": {"coding": [{"system": "urn:t", "code": "report"}]},
        "content": {"attachment": {"url": "/context/c3/file/scan 1.pdf"}}}]})");
    EXPECT_EQ(store->getContext("c3"), QJsonValue(expected));
    EXPECT_EQ(published(), QList<QJsonObject>{contextChanged("c3", expected, expected)});

    // The same name again replaces the bytes only.
    store->addFile("c3", "scan 1.pdf", "second", type);
    EXPECT_EQ(store->getFile("c3", "scan 1.pdf"), QByteArray("second"));
    EXPECT_EQ(store->getContext("c3"), QJsonValue(expected));

    store->addFile("c3", "b.txt", "b", domain::Coding());
    EXPECT_EQ(store->getContext("c3").toObject().value("attachments").toArray().size(), 2);
    EXPECT_TRUE(published().isEmpty()); // attachments alone are not published

    store->removeFile("c3", "none.txt");
    EXPECT_EQ(store->getContext("c3").toObject().value("attachments").toArray().size(), 2);
    store->removeFile("c3", "scan 1.pdf");
    const QJsonArray left = store->getContext("c3").toObject().value("attachments").toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0)["content"]["attachment"]["url"].toString(), "/context/c3/file/b.txt");
    EXPECT_TRUE(store->getFile("c3", "scan 1.pdf").isEmpty());
    EXPECT_EQ(store->getFile("c3", "b.txt"), QByteArray("b"));
}

TEST_F(ContextServiceTest, FilesGoWithTheirContext)
{
    makeStore();
    store->addFile("c4", "a.txt", "old", domain::Coding());
    store->deleteContext("c4");
    EXPECT_TRUE(store->getFile("c4", "a.txt").isEmpty());

    // The same id again starts without the old files.
    store->setContext("c4", object(R"({"_id": "c4"})"));
    EXPECT_TRUE(store->getFile("c4", "a.txt").isEmpty());
    store->addFile("c4", "a.txt", "new", domain::Coding());
    EXPECT_EQ(store->getFile("c4", "a.txt"), QByteArray("new"));
    EXPECT_EQ(store->getContext("c4").toObject().value("attachments").toArray().size(), 1);

    // Removing a file of an unknown context creates nothing.
    store->removeFile("ghost", "a.txt");
    EXPECT_EQ(store->getContextKeys(), QList<QString>{"c4"});
}
