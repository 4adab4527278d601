// The chunk behaviours on a real chunk bus, with the context store, card
// service and message service they work on.
#include "behaviour/resourcemerge.h"
#include "behaviour/rpcgetfilebehaviour.h"
#include "cardservice.h"
#include "chunkbehaviourfactory.h"
#include "chunkserviceproxy.h"
#include "contextservice.h"
#include "fhir/documentreferencefromjson.h"
#include "fhir/stu3/documentreference.h"
#include "fileservice.h"
#include "messageservice.h"
#include "vumochunkservice.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

QJsonValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return document.array().at(0);
}

QJsonObject object(const char *text)
{
    return json(text).toObject();
}

Q_LOGGING_CATEGORY(overlapTestLogging, "test.overlap")

class Recorder : public ChunkUpdateListener
{
public:
    void onChunkUpdated(const QJsonValue &chunk) override { chunks.append(chunk.toObject()); }
    QList<QJsonObject> chunks;
};

class BehavioursTest : public testsupport::TempDirTest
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

    // The system-scope setting the export reads, written where QSettings looks.
    void setXmlDirectory(const QString &directory)
    {
        QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        settings.setValue("ch.orlaxe.vumo-service.context/xml.directory", directory);
        settings.sync();
    }

    void build()
    {
        store = std::make_unique<ContextService>(proxy, files);
        store->setBehaviours(ChunkBehaviourFactory(cards, proxy, *store, messages).createBehaviours());
    }

    // One chunk through the plug-in's dispatch, then the bus drained.
    QList<QJsonObject> feed(const QJsonValue &chunk)
    {
        cards.pushChunk(chunk);
        store->pushChunk(chunk);
        return published();
    }
    QList<QJsonObject> feed(const char *chunk) { return feed(json(chunk)); }

    QList<QJsonObject> published()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QList<QJsonObject> chunks = recorder.chunks;
        recorder.chunks.clear();
        return chunks;
    }

    // The replies among the chunks, i.e. those whose exchange is "replies".
    static QList<QJsonObject> replies(const QList<QJsonObject> &chunks)
    {
        QList<QJsonObject> found;
        for (const QJsonObject &chunk : chunks) {
            if (chunk.contains("properties"))
                found.append(chunk);
        }
        return found;
    }

    QJsonObject context(const QString &id) { return store->getContext(id).toObject(); }

    VumoChunkService bus;
    Recorder recorder;
    ChunkServiceProxy proxy;
    FileService files;
    CardService cards;
    MessageService messages;
    std::unique_ptr<ContextService> store;
};

// Filter against context, as the item-merging behaviours select contexts.
TEST(OverlapTest, FilterIsContainedInContext)
{
    struct Case
    {
        const char *filter;
        const char *context;
        bool fits;
    };
    const Case cases[] = {
        {R"({})", R"({"patient": "P"})", true},
        {R"({"patient": "P"})", R"({})", false},
        {R"({"patient": "P"})", R"({"patient": null})", false},
        {R"({"patient": null})", R"({"patient": null})", true},
        {R"({"patient": null})", R"({})", false},
        // A null key decides alone: the later key is not looked at.
        {R"({"a": null, "b": "x"})", R"({"a": null, "b": "y"})", true},
        {R"({"patient": {"id": "P"}})", R"({"patient": {"id": "P", "name": "N"}})", true},
        {R"({"patient": {"id": "P"}})", R"({"patient": {"id": "Q"}})", false},
        {R"({"tags": ["a"]})", R"({"tags": ["b", "a"]})", true},
        {R"({"tags": ["a", "c"]})", R"({"tags": ["b", "a"]})", false},
        {R"({"tags": []})", R"({"tags": ["b"]})", true},
        {R"({"tags": []})", R"({"tags": "b"})", false},
        {R"({"n": 12})", R"({"n": 12})", true},
        {R"({"n": 12})", R"({"n": "12"})", false},
        {R"({"b": true})", R"({"b": false})", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resourcemerge::overlap(object(c.filter), object(c.context), overlapTestLogging()), c.fits)
            << c.filter << " against " << c.context;
    }
    testsupport::LogCapture log;
    EXPECT_FALSE(resourcemerge::overlap(object(R"({"n": 12})"), object(R"({"n": "12"})"), overlapTestLogging()));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Value type comparison not defined.")) << log.dump().toStdString();
}

TEST_F(BehavioursTest, MatchingItemsMergeIntoSelectedContexts)
{
    build();
    store->setContext("p", object(R"({"patient": "P", "matchingItems": [{"id": "1", "v": "old"}, {"id": "2"},
                                      {"id": "2", "v": "twin"}, {"v": "no id"}]})"));
    store->setContext("q", object(R"({"patient": "Q", "matchingItems": [{"id": "9"}]})"));
    published();

    testsupport::LogCapture log;
    feed(R"({"source": "S", "exchange": "vumo-context-add-matching-items",
             "body": {"filter": {"patient": "P"}, "matchingItems": {"entry": [
                 {"resource": {"id": "1", "v": "new"}}, {"resource": {"id": "5"}}, {"resource": {"id": "5", "v": "b"}},
                 {"resource": {}}, {"no": "resource"}, 7]}}})");
    // Incoming first (twins among them kept), then the older ones whose id
    // did not occur yet, the id-less one included.
    EXPECT_EQ(context("p").value("matchingItems").toArray(),
              json(R"([{"id": "1", "v": "new"}, {"id": "5"}, {"id": "5", "v": "b"}, {"id": "2"}, {"v": "no id"}])")
                  .toArray());
    EXPECT_EQ(context("q").value("matchingItems").toArray(), json(R"([{"id": "9"}])").toArray());

    // An incoming resource without id: merged with a warning, and the
    // id-less ones already there are then taken for it.
    feed(R"({"source": "S", "exchange": "vumo-context-add-matching-items",
             "body": {"filter": "not an object", "matchingItems": {"entry": [{"resource": {"v": "anon"}}]}}})");
    EXPECT_TRUE(log.contains(QtWarningMsg, "Chunk sent by S contained an entry for matchingItem with an undefined"))
        << log.dump().toStdString();
    EXPECT_EQ(context("p").value("matchingItems").toArray(),
              json(R"([{"v": "anon"}, {"id": "1", "v": "new"}, {"id": "5"}, {"id": "2"}])").toArray());
    EXPECT_EQ(context("q").value("matchingItems").toArray(), json(R"([{"v": "anon"}, {"id": "9"}])").toArray());

    // No filter: nothing changes, one warning for the chunk, not per context.
    log.clear();
    const QJsonObject before = context("p");
    feed(R"({"exchange": "vumo-context-add-matching-items", "body": {"matchingItems": {"entry": [{"resource": {"id": "x"}}]}}})");
    EXPECT_EQ(context("p"), before);
    EXPECT_EQ(log.count("Invalid chunk received, chunk has no filter."), 1);
}

TEST_F(BehavioursTest, ActionRequestsAndAttachmentRemoval)
{
    build();
    store->setContext("p", object(R"({"patient": "P", "actionRequests": [{"id": "1"}]})"));
    published();
    const QList<QJsonObject> out = feed(R"({"exchange": "vumo-context-add-action-requests",
        "body": {"filter": {}, "actionRequests": {"entry": [{"resource": {"id": "2"}}, {"resource": {"id": "1", "v": 1}}]}}})");
    EXPECT_EQ(context("p").value("actionRequests").toArray(), json(R"([{"id": "2"}, {"id": "1", "v": 1}])").toArray());
    // Action requests are no announced change.
    EXPECT_TRUE(out.isEmpty()) << out.size();

    feed(R"({"exchange": "vumo-context-add-file", "body": {"context": "p", "filename": "a.txt", "content": "QQ=="}})");
    feed(R"({"exchange": "vumo-context-add-file", "body": {"context": "p", "filename": "b.txt", "content": "Qg=="}})");
    EXPECT_EQ(store->getFile("p", "a.txt"), "A");
    ASSERT_EQ(context("p").value("attachments").toArray().size(), 2);

    feed(R"({"exchange": "vumo-context-attachments-remove", "body": {"context": "p", "attachments": ["a.txt", 3]}})");
    const QJsonArray attachments = context("p").value("attachments").toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.at(0)["content"]["attachment"]["url"].toString(), "/context/p/file/b.txt");
    EXPECT_TRUE(store->getFile("p", "a.txt").isEmpty());
    EXPECT_EQ(store->getFile("p", "b.txt"), "B");

    // Not Base64: whatever the lenient decoder makes of it is attached.
    feed(R"({"exchange": "vumo-context-add-file", "body": {"context": "p", "filename": "c.txt", "content": "Q*Q=="}})");
    EXPECT_EQ(store->getFile("p", "c.txt"), "A");
}

TEST_F(BehavioursTest, ExchangesReplyUnderTheirCorrelationId)
{
    build();
    // Create without body; the reply-to prefix of nine characters goes.
    QList<QJsonObject> out = replies(feed(R"({"exchange": "vumo-context-rpc-create",
        "properties": {"reply-to": "123456789replies", "correlation-id": {"any": [1]}}})"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.at(0).value("exchange").toString(), "replies");
    EXPECT_EQ(out.at(0).value("properties").toObject(), object(R"({"correlation-id": {"any": [1]}})"));
    const QString id = out.at(0)["body"]["_id"].toString();
    EXPECT_EQ(context(id), object(("{\"_id\": \"" + id + "\"}").toUtf8().constData()));

    // No properties: empty exchange and properties; nine characters: empty exchange.
    out = replies(feed(R"({"exchange": "vumo-context-rpc-delete", "body": {"context": "unknown"}})"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.at(0), object(R"({"exchange": "", "properties": {}, "body": {"context": "unknown"}})"));
    out = replies(feed(R"({"exchange": "vumo-context-rpc-update", "body": {"_id": "new", "x": 1},
                           "properties": {"reply-to": "123456789", "correlation-id": 4}})"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.at(0), object(R"({"exchange": "", "properties": {"correlation-id": 4}, "body": {"x": 1}})"));
    EXPECT_EQ(context("new"), object(R"({"x": 1})"));

    // Set replaces; "*" in a set is just an id.
    feed(R"({"exchange": "vumo-context-rpc-set", "body": {"_id": "new", "y": 2}})");
    EXPECT_EQ(context("new"), object(R"({"y": 2, "matchingItems": []})"));

    // Without an id nothing changes, yet the requester hears back.
    testsupport::LogCapture log;
    for (const char *chunk : {R"({"exchange": "vumo-context-rpc-set", "body": {"_id": "", "z": 3},
                                  "properties": {"correlation-id": 8}})",
                              R"({"exchange": "vumo-context-rpc-update", "body": {"_id": 5, "z": 3},
                                  "properties": {"correlation-id": 9}})"}) {
        out = replies(feed(chunk));
        ASSERT_EQ(out.size(), 1) << chunk;
        EXPECT_EQ(out.at(0).value("body").toObject(), object(R"({"z": 3})"));
    }
    EXPECT_TRUE(log.contains(QtWarningMsg, "Set context with empty _id ignored."));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Update context with empty _id ignored."));
    QList<QString> ids = store->getContextKeys();
    std::sort(ids.begin(), ids.end());
    QList<QString> expected{id, "new"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);

    // Without a bus: the effects still happen, nothing is answered.
    proxy.setChunkService(nullptr);
    feed(R"({"exchange": "vumo-context-rpc-update", "body": {"_id": "*", "card": "C"}})");
    feed(R"({"exchange": "vumo-context-rpc-delete", "body": {"context": "new"}})");
    EXPECT_EQ(store->getContextKeys(), QList<QString>{id});
    EXPECT_EQ(context(id).value("card").toString(), "C");
    EXPECT_TRUE(published().isEmpty());
}

// A client that comes after the card still finds it: every context stored
// anew starts with the card that the last update of every context carried.
TEST_F(BehavioursTest, TheCardInTheReaderReachesContextsCreatedAfterIt)
{
    build();
    const char *card = R"([{"resourceType": "Patient", "id": "vumocard_1"}, {"resourceType": "Organization"}])";
    const QByteArray inserted = R"({"source": "j4-plugin-vumo", "exchange": "vumo-context-rpc-update",
                                    "body": {"_id": "*", "currentCardContent": )" + QByteArray(card) + "}}";
    feed(inserted.constData());
    EXPECT_TRUE(store->getContextKeys().isEmpty());

    // The library's creation document, as the create route stores it: the
    // card is part of what is announced.
    ASSERT_TRUE(store->setContext("lib", json(R"({"_id": "lib", "patient": null, "input": ""})")));
    EXPECT_EQ(context("lib").value("currentCardContent"), json(card));
    const QList<QJsonObject> announced = published();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0)["data"]["data"]["currentCardContent"], json(card));
    // Through another plug-in's exchange, too.
    const QList<QJsonObject> out = replies(feed(R"({"exchange": "vumo-context-rpc-create", "body": {"patient": "P"},
        "properties": {"reply-to": "123456789replies", "correlation-id": 1}})"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.at(0)["body"]["currentCardContent"], json(card));

    // A context's own card content is kept, and a context stored again does
    // not get the card back once it dropped it.
    store->setContext("own", json(R"({"currentCardContent": []})"));
    EXPECT_EQ(context("own").value("currentCardContent"), json("[]"));
    store->setContext("lib", json(R"({"patient": null})"));
    EXPECT_FALSE(context("lib").contains("currentCardContent"));

    // Updates of one context, or other keys for all, leave the card as it is.
    feed(R"({"exchange": "vumo-context-rpc-update", "body": {"_id": "own", "currentCardContent": []}})");
    feed(R"({"exchange": "vumo-context-rpc-update", "body": {"_id": "*", "input": "x"}})");
    store->setContext("later", json("{}"));
    EXPECT_EQ(context("later").value("currentCardContent"), json(card));

    // Once the card is out, new contexts start without one.
    feed(R"({"source": "j4-plugin-vumo", "exchange": "vumo-context-rpc-update",
             "body": {"_id": "*", "currentCardContent": []}})");
    EXPECT_EQ(context("later").value("currentCardContent"), json("[]"));
    store->setContext("after", json("{}"));
    EXPECT_EQ(context("after"), object("{}"));
}

TEST_F(BehavioursTest, GetFilesPicksEntriesByPattern)
{
    build();
    store->addFile("c", "a.txt", "alpha", domain::Coding());
    domain::Coding letter;
    letter.setSystem("urn:doc");
    letter.setCode("letter");
    store->addFile("c", "b.txt", "beta", letter);
    // An entry whose file went away comes back with empty data.
    QJsonObject stored = context("c");
    QJsonArray attachments = stored.value("attachments").toArray();
    QJsonObject gone = attachments.at(0).toObject();
    gone.insert("status", "current");
    QJsonObject content = gone["content"].toObject();
    QJsonObject attachment = content["attachment"].toObject();
    attachment.insert("url", "/context/c/file/gone.txt");
    content.insert("attachment", attachment);
    gone.insert("content", content);
    attachments.append(gone);
    stored.insert("attachments", attachments);
    store->setContext("c", stored);
    published();

    const auto ask = [this](const char *body) {
        const QJsonObject request{{"exchange", "vumo-context-rpc-get-files"}, {"body", object(body)}};
        const QList<QJsonObject> out = replies(feed(request));
        return out.size() == 1 ? out.at(0).value("body").toArray() : QJsonArray{"no single reply"};
    };
    const auto names = [](const QJsonArray &entries) {
        QStringList found;
        for (const QJsonValue &entry : entries)
            found << entry["content"]["attachment"]["url"].toString().section('/', -1) + "="
                         + QByteArray::fromBase64(entry["content"]["attachment"]["data"].toString().toLatin1());
        return found.join(',');
    };
    EXPECT_EQ(names(ask(R"({"context": "c"})")), "a.txt=alpha,b.txt=beta,gone.txt=");
    EXPECT_EQ(names(ask(R"({"context": "c", "reference": {}})")), "a.txt=alpha,b.txt=beta,gone.txt=");
    EXPECT_EQ(names(ask(R"({"context": "c", "reference": {"status": "current"}})")), "gone.txt=");
    EXPECT_EQ(names(ask(R"({"context": "c", "reference": {"content": [{"attachment": {"url": "/context/c/file/b.txt"}}]}})")),
              "b.txt=beta");
    EXPECT_EQ(names(ask(R"({"context": "c", "reference": {"type": {"coding": [{"code": "letter"}]}}})")), "b.txt=beta");
    EXPECT_EQ(names(ask(R"({"context": "unknown"})")), "");
    // The stored entry itself stays without data.
    EXPECT_FALSE(context("c")["attachments"].toArray().at(0)["content"]["attachment"].toObject().contains("data"));

    proxy.setChunkService(nullptr);
    EXPECT_EQ(ask(R"({"context": "c"})"), QJsonArray{"no single reply"});
}

TEST(FitsReferenceTest, EmptyPatternFieldsConstrainNothing)
{
    const auto reference = [](const char *text) {
        domain::DocumentReference value;
        const QJsonObject source = object(text);
        domain::DocumentReferenceFromJson(value, source).parse();
        return value;
    };
    const domain::DocumentReference candidate = reference(
        R"({"status": "current", "type": {"coding": {"system": "s", "code": "c"}},
            "content": [{"attachment": {"url": "u1"}}]})");
    struct Case
    {
        const char *pattern;
        bool fits;
    };
    const Case cases[] = {
        {R"({})", true},
        {R"({"status": "current"})", true},
        {R"({"status": "superseded"})", false},
        {R"({"content": [{"attachment": {"url": "u1"}}]})", true},
        {R"({"content": [{"attachment": {}}]})", true},
        {R"({"content": [{"attachment": {"url": "u2"}}]})", false},
        {R"({"content": [{"attachment": {"url": "u1"}}, {"attachment": {}}]})", false},
        {R"({"type": {"coding": {"system": "s"}}})", true},
        {R"({"type": {"coding": {"system": "s", "code": "d"}}})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RpcGetFileBehaviour::fitsReference(candidate, reference(c.pattern)), c.fits) << c.pattern;
}

TEST_F(BehavioursTest, NewContextIsStoredUnderANewId)
{
    build();
    QList<QJsonObject> out = feed(R"({"source": "x", "data": {"event": "new-context", "data": {"_id": "theirs", "p": 1}}})");
    const QList<QString> ids = store->getContextKeys();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_NE(ids.at(0), "theirs");
    EXPECT_EQ(context(ids.at(0)), QJsonObject({{"_id", ids.at(0)}, {"p", 1}}));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.at(0).value("exchange").toString(), "context-created");

    feed(R"({"source": "x", "data": {"event": "new-context", "data": [1]}})");
    feed(R"({"source": "x", "data": {"event": "other", "data": {}}})");
    EXPECT_EQ(store->getContextKeys().size(), 1);
}

const char cardData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vk-adm:card><vk-adm:cardholderIdentifier>80756001</"
    "vk-adm:cardholderIdentifier><vk-adm:name>M\xc3\xbcller</vk-adm:name><vk-adm:insuredPersonNumber>7561234</"
    "vk-adm:insuredPersonNumber></vk-adm:card>";

QJsonObject cardChunk(const QString &data, const QString &source = "Vumo")
{
    return QJsonObject{{"source", source}, {"event", "inserted"}, {"data", data}};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(BehavioursTest, CardDataAreExportedWhole)
{
    const QString dir = env->path("export");
    ASSERT_TRUE(QDir().mkpath(dir));
    setXmlDirectory(dir);
    build();

    feed(cardChunk(QString::fromUtf8(cardData)));
    EXPECT_EQ(readFile(dir + "/adm_7561234.xml"), QByteArray(cardData));
    // The same card again overwrites with the newer data.
    const QString newer = QString::fromUtf8(cardData).replace("card>", "card >");
    feed(cardChunk(newer));
    EXPECT_EQ(readFile(dir + "/adm_7561234.xml"), newer.toUtf8());

    // The insurance card data are named by the number of the card seen before.
    const QString veka = "<veka><unique_id>80756001</unique_id></veka>";
    feed(cardChunk(veka, "veka"));
    EXPECT_EQ(readFile(dir + "/vkc_7561234.xml"), veka.toUtf8());
    feed(cardChunk("<veka><unique_id>999</unique_id></veka>", "veka"));
    EXPECT_EQ(readFile(dir + "/vkc_.xml"), "<veka><unique_id>999</unique_id></veka>");

    // No number, other source, empty data: nothing more; no temporary file left.
    feed(cardChunk("<vk-adm:insuredPersonNumber>x</vk-adm:insuredPersonNumber>"));
    feed(cardChunk(QString::fromUtf8(cardData).replace("7561234", "111"), "Other"));
    feed(cardChunk(""));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"adm_7561234.xml", "vkc_.xml", "vkc_7561234.xml"}));

    // A directory that is not there is not created.
    setXmlDirectory(dir + "/missing");
    feed(cardChunk(QString::fromUtf8(cardData)));
    EXPECT_FALSE(QDir(dir + "/missing").exists());
}

TEST_F(BehavioursTest, ExportReplacesALinkUnderItsNameInsteadOfWritingThroughIt)
{
    const QString dir = env->path("export");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Somebody who may write into the directory plants a link to a file of
    // the system under the name the next card will be exported as.
    const QString outside = env->writeFile("outside/passwd", "root:x:0:0\n");
    ASSERT_TRUE(QFile::link(outside, dir + "/adm_7561234.xml"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    setXmlDirectory(dir);
    build();

    testsupport::LogCapture log;
    feed(cardChunk(QString::fromUtf8(cardData)));
    EXPECT_EQ(readFile(outside), "root:x:0:0\n");
    const QFileInfo exported(dir + "/adm_7561234.xml");
    EXPECT_FALSE(exported.isSymLink());
    EXPECT_TRUE(exported.isFile());
    EXPECT_EQ(readFile(exported.filePath()), QByteArray(cardData));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"adm_7561234.xml"});
    EXPECT_TRUE(log.contains(QtWarningMsg, "is writable by others")) << log.dump().toStdString();
}

unsigned int fileMode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(BehavioursTest, ExportedFilesAreReadableByTheFoldersGroupAloneWhateverTheUmask)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder another group";
    // The practice's folder: set-group-ID, its group the practice users'.
    const QString dir = env->path("export");
    ASSERT_TRUE(QDir().mkpath(dir));
    constexpr gid_t practiceGroup = 4242;
    ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), 0, practiceGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 02750), 0);
    setXmlDirectory(dir);
    build();

    const mode_t before = ::umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        feed(cardChunk(QString::fromUtf8(cardData)));
        feed(cardChunk("<veka><unique_id>80756001</unique_id></veka>", "veka"));
        for (const QString name : {"adm_7561234.xml", "vkc_7561234.xml"}) {
            EXPECT_EQ(fileMode(dir + "/" + name), 0640u) << name.toStdString();
            EXPECT_EQ(QFileInfo(dir + "/" + name).groupId(), practiceGroup) << name.toStdString();
        }
        EXPECT_EQ(readFile(dir + "/adm_7561234.xml"), QByteArray(cardData));
        QFile::remove(dir + "/adm_7561234.xml");
        QFile::remove(dir + "/vkc_7561234.xml");
    }
    ::umask(before);
}

// The service's situation: root's identity without the capabilities that
// override file permissions. Capabilities belong to the thread, which is
// the one the behaviours run on.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride() { ::syscall(SYS_capset, &m_header, m_saved); }
    bool dropped() const { return m_dropped; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

TEST_F(BehavioursTest, AFolderTheServiceCannotWriteIsLoggedOnceWithTheSettingThatAllowsIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own folders of another user";
    const QByteArray other = env->path("other").toLocal8Bit();
    struct Case
    {
        const char *name;
        QString dir;
        bool logged;
    };
    const Case cases[] = {
        // Somebody else's folder, or a read-only one as outside the unit's ReadWritePaths.
        {"not writable", env->path("other/export"), true},
        // Inside a folder it may not enter, as under ProtectHome.
        {"hidden", env->path("other/closed/export"), true},
        {"missing", env->path("missing"), false},
    };
    ASSERT_TRUE(QDir().mkpath(env->path("other/closed/export")));
    ASSERT_TRUE(QDir().mkpath(env->path("other/export")));
    ASSERT_EQ(::chown(other.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(other + "/export", 65534, 65534), 0);
    ASSERT_EQ(::chown(other + "/closed", 65534, 65534), 0);
    ASSERT_EQ(::chmod(other + "/closed", 0700), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setXmlDirectory(c.dir);
        build();
        testsupport::LogCapture log;
        {
            WithoutPermissionOverride service;
            ASSERT_TRUE(service.dropped());
            feed(cardChunk(QString::fromUtf8(cardData)));
            feed(cardChunk("<veka><unique_id>80756001</unique_id></veka>", "veka"));
            feed(cardChunk(QString::fromUtf8(cardData)));
        }
        const int expected = c.logged ? 1 : 0;
        EXPECT_EQ(log.count("The service cannot write into the export directory " + c.dir + ": "), expected)
            << log.dump().toStdString();
        EXPECT_EQ(log.count("ReadWritePaths=" + c.dir + " in a drop-in made with \"systemctl edit "
                            "ch.orlaxe.vumo.j4.launchd.service\""),
                  expected);
        EXPECT_EQ(QDir(c.dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Once it could write there, a new failure is reported again.
    setXmlDirectory(env->path("other/export"));
    build();
    feed(cardChunk(QString::fromUtf8(cardData)));
    EXPECT_EQ(fileMode(env->path("other/export/adm_7561234.xml")), 0640u);
    testsupport::LogCapture log;
    {
        WithoutPermissionOverride service;
        feed(cardChunk(QString::fromUtf8(cardData)));
    }
    EXPECT_EQ(log.count("The service cannot write into the export directory"), 1) << log.dump().toStdString();
}

// A write or a rename that fails: the warning names the folder and the
// failed call's error, never the file, whose name holds the card holder's
// number; nothing is left behind.
TEST_F(BehavioursTest, AFailedExportIsLoggedWithItsFolderNeverTheFileName)
{
    const QString dir = env->path("export");
    ASSERT_TRUE(QDir().mkpath(dir));
    setXmlDirectory(dir);
    build();
    struct Case
    {
        const char *name;
        QString line;
    };
    const Case cases[] = {
        // The file grows past the process's limit: write() fails with EFBIG.
        {"write", "Cannot write a card file into " + dir + " : " + QString::fromLocal8Bit(std::strerror(EFBIG))},
        // A folder where the file goes: rename() fails with EISDIR.
        {"rename", "Cannot put a card file in place in " + dir + " : " + QString::fromLocal8Bit(std::strerror(EISDIR))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool write = std::strcmp(c.name, "write") == 0;
        ASSERT_TRUE(write || QDir().mkpath(dir + "/adm_7561234.xml"));
        testsupport::LogCapture log;
        {
            rlimit saved {};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            const rlimit small {write ? 16 : saved.rlim_cur, saved.rlim_max};
            const auto previous = ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            feed(cardChunk(QString::fromUtf8(cardData)));
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::signal(SIGXFSZ, previous);
        }
        EXPECT_TRUE(log.contains(QtWarningMsg, c.line)) << log.dump().toStdString();
        for (const auto &message : log.messages())
            EXPECT_FALSE(message.text.contains("7561234")) << message.text.toStdString();
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(BehavioursTest, NoExportWithoutADirectory)
{
    // Absent at start-up: the export does not exist.
    build();
    feed(cardChunk(QString::fromUtf8(cardData)));
    // Present but empty: the working directory is no export directory.
    setXmlDirectory("");
    build();
    feed(cardChunk(QString::fromUtf8(cardData)));
    feed(cardChunk("<veka><unique_id>80756001</unique_id></veka>", "veka"));
    EXPECT_EQ(QDir::current().entryList({"adm_*", "vkc_*"}, QDir::Files), QStringList());
    EXPECT_EQ(QDir(env->path()).entryList({"adm_*", "vkc_*"}, QDir::Files), QStringList());
}

} // namespace
