// The repository's item map: what each operation announces, and that a
// resource leaving the map (or not taken) lives until the announcement has
// returned and is freed then.
#include <VumoUILib/context/repository.h>

#include <gtest/gtest.h>

#include <QStringList>

namespace {

int destroyed = 0;

// A patient that counts its destruction.
class CountedPatient : public domain::Patient
{
public:
    CountedPatient(const QString &id, const QString &gender = QString())
    {
        setId(id);
        setGender(gender);
    }
    ~CountedPatient() override { ++destroyed; }
};

// The announcements as text, each listener reading the resources it is
// given while it is called (and keeping none, as the library's listeners).
class ContextItemMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        destroyed = 0;
        context::Provider &provider = repository.provider();
        QObject::connect(&provider, &context::Provider::itemsAdded, [this](const QVector<domain::Resource *> &items) {
            QStringList ids;
            for (const domain::Resource *item : items)
                ids << item->id() + '/' + static_cast<const domain::Patient *>(item)->gender();
            lines << "itemsAdded " + ids.join(',');
        });
        QObject::connect(&provider, &context::Provider::itemAdded, [this](const QString &id, domain::Resource *item) {
            lines << "itemAdded " + id + '/' + static_cast<domain::Patient *>(item)->gender();
        });
        QObject::connect(&provider, &context::Provider::itemUpdated, [this](const QString &id, domain::Resource *item) {
            lines << QStringLiteral("itemUpdated %1/%2 freed %3")
                         .arg(id, static_cast<domain::Patient *>(item)->gender())
                         .arg(destroyed);
        });
        QObject::connect(&provider, &context::Provider::itemDeleted, [this](const QString &id) {
            lines << QStringLiteral("itemDeleted %1 freed %2").arg(id).arg(destroyed);
        });
        QObject::connect(&provider, &context::Provider::itemsCleared,
                         [this] { lines << QStringLiteral("itemsCleared freed %1").arg(destroyed); });
    }

    context::Repository repository;
    QStringList lines;
};

} // namespace

TEST_F(ContextItemMap, AddItemsKeepsTheLastOfAnIdAndAnnouncesAll)
{
    const QList<QString> ids =
        repository.addItems({new CountedPatient("a", "male"), new CountedPatient("b"), new CountedPatient("a", "female")});
    EXPECT_EQ(ids, (QList<QString>{"a", "b", "a"}));
    EXPECT_EQ(lines, QStringList{"itemsAdded a/male,b/,a/female"});
    // The first "a" left the map once it was announced.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(static_cast<domain::Patient *>(repository.getItemById("a"))->gender(), "female");

    repository.clearItems();
    repository.clearItems();
    EXPECT_EQ(lines.mid(1), QStringList{"itemsCleared freed 1"});
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(repository.getItemById("a"), nullptr);

    // An empty list is announced too.
    repository.addItems({});
    EXPECT_EQ(lines.last(), "itemsAdded ");
}

TEST_F(ContextItemMap, UpdatesTakeOnlyWhatDiffers)
{
    repository.insertItem(new CountedPatient("a", "male"));
    // Equal: nothing announced, the copy given is freed.
    repository.insertItem(new CountedPatient("a", "male"));
    EXPECT_EQ(destroyed, 1);
    // Different: the former one is freed after the announcement.
    repository.insertItems({new CountedPatient("a", "female"), new CountedPatient("b")});
    EXPECT_EQ(destroyed, 2);
    repository.deleteItem("a");
    repository.deleteItem("a");
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(lines, (QStringList{"itemAdded a/male", "itemUpdated a/female freed 1", "itemsAdded b/",
                                  "itemDeleted a freed 2"}));
    EXPECT_NE(repository.getItemById("b"), nullptr);
}
