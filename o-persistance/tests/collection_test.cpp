#include <orlaxe/persistance/collection.h>
#include <orlaxe/persistance/containerfactory.h>
#include <orlaxe/persistance/directorycontainer.h>
#include <orlaxe/persistance/simplecontainer.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orlaxe::persistance;

namespace {

const QString factoryCategory = QStringLiteral("ch.orlaxe.persistance.containerfactory");

QJsonDocument document(int n)
{
    return QJsonDocument(QJsonArray{QJsonObject{{"id", QString::number(n)}, {"title", "Message"}}});
}

// Reads a document, checking that the callback runs exactly once.
QJsonDocument read(const Collection &collection, const QString &id)
{
    int calls = 0;
    QJsonDocument result;
    collection.get(id, [&](const QJsonDocument &doc) {
        ++calls;
        result = doc;
    });
    EXPECT_EQ(calls, 1);
    return result;
}

QVector<QString> listed(const Collection &collection)
{
    int calls = 0;
    QVector<QString> result;
    collection.list([&](const QVector<QString> &ids) {
        ++calls;
        result = ids;
    });
    EXPECT_EQ(calls, 1);
    std::sort(result.begin(), result.end());
    return result;
}

QUrl directoryUrl(const QString &path)
{
    return QUrl::fromLocalFile(path + "/");
}

TEST(ContainerFactoryTest, ChoosesByUrl)
{
    enum Kind { None, Memory, Directory };
    const struct
    {
        QUrl url;
        Kind kind;
        QtMsgType type;
        const char *message;
    } cases[] = {
        {QUrl("memory:"), Memory, QtDebugMsg, nullptr},
        {QUrl("memory://anything/at/all"), Memory, QtDebugMsg, nullptr},
        {QUrl("simple:whatever"), Memory, QtDebugMsg, nullptr},
        {QUrl("file:///tmp/store/"), Directory, QtDebugMsg, nullptr},
        {QUrl("file:///tmp/store"), None, QtWarningMsg, "File container not supported."},
        {QUrl("file:"), None, QtWarningMsg, "File container not supported."},
        {QUrl("http://example.org/"), None, QtInfoMsg, "No implementation found for url."},
        {QUrl(), None, QtWarningMsg, "Invalid container url given for creation."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        testsupport::LogCapture log;
        ContainerPointer container = ContainerFactory::instance().createContainer(c.url);
        EXPECT_EQ(container == nullptr, c.kind == None);
        EXPECT_EQ(dynamic_cast<SimpleContainer *>(container.get()) != nullptr, c.kind == Memory);
        auto *directory = dynamic_cast<DirectoryContainer *>(container.get());
        EXPECT_EQ(directory != nullptr, c.kind == Directory);
        if (directory) {
            EXPECT_EQ(directory->directory(), "/tmp/store");
        }
        if (c.message) {
            EXPECT_TRUE(log.contains(c.type, c.message, factoryCategory)) << log.dump().toStdString();
        }
    }
}

class DirectoryCollectionTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        storePath = env->path("store");
        ASSERT_TRUE(QDir().mkpath(storePath));
        collection = Collection::createCollection(directoryUrl(storePath));
    }

    QStringList storeEntries() const
    {
        return QDir(storePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString storePath;
    CollectionPointer collection;
};

TEST_F(DirectoryCollectionTest, DocumentsPersistAcrossCollections)
{
    ASSERT_TRUE(collection->set("inbox", document(1)));
    ASSERT_TRUE(collection->set("reminders", document(2)));
    ASSERT_TRUE(collection->set("inbox", document(3)));

    QFile file(storePath + "/inbox.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), document(3).toJson());
    EXPECT_EQ(storeEntries(), QStringList({"inbox.bin", "reminders.bin"}));
    collection.reset();

    CollectionPointer reopened = Collection::createCollection(directoryUrl(storePath));
    EXPECT_EQ(read(*reopened, "inbox"), document(3));
    EXPECT_EQ(read(*reopened, "reminders"), document(2));
    // The listed ids are paths that address the same documents.
    EXPECT_EQ(read(*reopened, storePath + "/inbox"), document(3));
    EXPECT_EQ(listed(*reopened), QVector<QString>({storePath + "/inbox", storePath + "/reminders"}));
}

TEST_F(DirectoryCollectionTest, MissingOrMalformedDocumentsReadAsNull)
{
    EXPECT_TRUE(read(*collection, "never").isNull());
    env->writeFile("store/broken.bin", "{not json");
    EXPECT_TRUE(read(*collection, "broken").isNull());
    env->writeFile("store/empty.bin", "");
    EXPECT_TRUE(read(*collection, "empty").isNull());
    ASSERT_TRUE(QDir().mkpath(storePath + "/folder.bin"));
    testsupport::LogCapture log;
    EXPECT_TRUE(read(*collection, "folder").isNull());
    EXPECT_TRUE(log.contains(QtWarningMsg, "for read."));
}

TEST_F(DirectoryCollectionTest, FailedWritesAreReportedAndKeepThePreviousDocument)
{
    enum Obstacle { ReadOnlyDirectory, DirectoryInTheWay, StoreIsAFile, StoreMissing };
    for (const Obstacle obstacle : {ReadOnlyDirectory, DirectoryInTheWay, StoreIsAFile, StoreMissing}) {
        SCOPED_TRACE(obstacle);
        const QString path = env->path(QStringLiteral("case%1").arg(obstacle));
        ASSERT_TRUE(QDir().mkpath(path));
        CollectionPointer store = Collection::createCollection(directoryUrl(path));
        ASSERT_TRUE(store->set("inbox", document(1)));

        switch (obstacle) {
        case ReadOnlyDirectory:
            if (geteuid() == 0)
                continue; // root writes anyway; the other obstacles cover the path
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
            break;
        case DirectoryInTheWay:
            ASSERT_TRUE(QDir().mkpath(path + "/reminders.bin"));
            break;
        case StoreIsAFile:
            ASSERT_TRUE(QDir(path).removeRecursively());
            env->writeFile(QStringLiteral("case%1").arg(obstacle), "a file, not a directory");
            break;
        case StoreMissing:
            ASSERT_TRUE(QDir(path).removeRecursively());
            break;
        }

        testsupport::LogCapture log;
        const QString id = obstacle == DirectoryInTheWay ? QStringLiteral("reminders") : QStringLiteral("inbox");
        EXPECT_FALSE(store->set(id, document(2)));
        EXPECT_TRUE(log.contains(QtWarningMsg, "Impossible to", "ch.orlaxe.persistance.directorycontainer"));

        if (obstacle != DirectoryInTheWay) {
            // A new document cannot be stored either, and create says so.
            QString createdId = "unset";
            EXPECT_FALSE(store->create(document(3), [&](const QString &newId) { createdId = newId; }));
            EXPECT_TRUE(createdId.isEmpty());
        }

        if (obstacle == ReadOnlyDirectory || obstacle == DirectoryInTheWay) {
            EXPECT_EQ(read(*store, "inbox"), document(1));
            // Nothing left behind: neither a temporary file nor a new document.
            const QStringList expected = obstacle == DirectoryInTheWay ? QStringList{"inbox.bin", "reminders.bin"}
                                                                       : QStringList{"inbox.bin"};
            EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      expected);
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST_F(DirectoryCollectionTest, IdsThatCouldLeaveTheDirectoryAreRefused)
{
    const QString outside = env->path("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    env->writeFile("outside/victim.bin", document(9).toJson());
    const QString ids[] = {"../escape", "../outside/victim", "a/b", "..", ".", "", outside + "/victim",
                           storePath + "/../outside/victim", storePath + "/sub/x", "a\\b"};
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        testsupport::LogCapture log;
        EXPECT_FALSE(collection->set(id, document(1)));
        EXPECT_TRUE(read(*collection, id).isNull());
        EXPECT_FALSE(collection->remove(id));
        EXPECT_TRUE(log.contains(QtWarningMsg, "Refused document id"));
    }
    EXPECT_TRUE(storeEntries().isEmpty());
    EXPECT_FALSE(QFile::exists(env->path("escape.bin")));
    EXPECT_EQ(read(*Collection::createCollection(directoryUrl(outside)), "victim"), document(9));

    // Names that merely contain dots stay inside.
    EXPECT_TRUE(collection->set("..dots", document(1)));
    EXPECT_TRUE(QFile::exists(storePath + "/..dots.bin"));
}

TEST_F(DirectoryCollectionTest, CreateDrawsFreshIds)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        int calls = 0;
        ASSERT_TRUE(collection->create(document(i), [&](const QString &id) {
            ++calls;
            ids << id;
        }));
        EXPECT_EQ(calls, 1);
    }
    const QRegularExpression form("^[a-zA-Z0-9]{32}$");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(form.match(ids.at(i)).hasMatch()) << ids.at(i).toStdString();
        EXPECT_EQ(read(*collection, ids.at(i)), document(i));
    }
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
}

TEST_F(DirectoryCollectionTest, ListAndClearTakeOnlyDotBinEntries)
{
    env->writeFile("store/a.bin", "[]");
    env->writeFile("store/b.BIN", "[]");
    env->writeFile("store/.c.bin", "[]");
    env->writeFile("store/notes.txt", "[]");
    ASSERT_TRUE(QDir().mkpath(storePath + "/d.bin"));

    EXPECT_EQ(listed(*collection), QVector<QString>({storePath + "/a", storePath + "/d"}));
    // The subdirectory cannot be removed as a document, so clear reports it.
    EXPECT_FALSE(collection->clear());
    EXPECT_EQ(storeEntries(), QStringList({".c.bin", "b.BIN", "d.bin", "notes.txt"}));
}

// A container in which every id is taken.
class FullContainer : public Container
{
public:
    bool set(const QString &, const QByteArray &) override
    {
        ++sets;
        return true;
    }
    bool remove(const QString &) override { return true; }
    void get(const QString &, const ContentCallback &callback) override
    {
        ++gets;
        callback("taken");
    }
    void list(const ListCallback &callback) override { callback({}); }
    int gets = 0;
    int sets = 0;
};

TEST(CollectionTest, CreateGivesUpWhenNoIdIsFree)
{
    auto *full = new FullContainer;
    CollectionPointer collection(new Collection(ContainerPointer(full)));
    testsupport::LogCapture log;
    int calls = 0;
    QString id = "unset";
    EXPECT_FALSE(collection->create(document(1), [&](const QString &newId) {
        ++calls;
        id = newId;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(id.isEmpty());
    EXPECT_EQ(full->gets, Collection::maximumIdAttempts);
    EXPECT_EQ(full->sets, 0);
    EXPECT_EQ(log.count("Random string collision."), Collection::maximumIdAttempts);
}

TEST(CollectionTest, InMemoryCollection)
{
    CollectionPointer collection = Collection::createCollection(QUrl("memory:"));
    EXPECT_TRUE(collection->set("b", document(2)));
    EXPECT_TRUE(collection->set("a", document(1)));
    EXPECT_TRUE(read(*collection, "never").isNull());
    // Reading an unknown id adds it, empty.
    EXPECT_EQ(listed(*collection), QVector<QString>({"a", "b", "never"}));
    EXPECT_EQ(read(*collection, "a"), document(1));
    EXPECT_TRUE(collection->remove("a"));
    EXPECT_TRUE(read(*collection, "a").isNull());
    EXPECT_TRUE(collection->clear());
    EXPECT_TRUE(listed(*collection).isEmpty());

    // Content ends with the collection.
    collection = Collection::createCollection(QUrl("memory:"));
    EXPECT_TRUE(listed(*collection).isEmpty());
}

TEST(CollectionTest, WithoutContainerNothingIsStored)
{
    CollectionPointer collection = Collection::createCollection(QUrl("ftp://example.org/"));
    ASSERT_NE(collection, nullptr);
    EXPECT_FALSE(collection->set("inbox", document(1)));
    EXPECT_TRUE(read(*collection, "inbox").isNull());
    EXPECT_TRUE(listed(*collection).isEmpty());
    EXPECT_FALSE(collection->clear());
    QString id = "unset";
    EXPECT_FALSE(collection->create(document(1), [&](const QString &newId) { id = newId; }));
    EXPECT_TRUE(id.isEmpty());
}

} // namespace
