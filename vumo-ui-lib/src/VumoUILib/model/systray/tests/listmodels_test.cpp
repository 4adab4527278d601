/*
 * Exercises two list models, one of profiles and one of credentials, through their C++ interface,
 * change signals, log output and a QML engine. The tests build a small fixture whose profile rows
 * point to credential lists with known contents, act on the models and compare much of the outcome
 * as plain text. Signals are recorded only once listeners are connected, which has to happen after
 * the starting rows are added. Models are declared before the testers and the engine that use
 * them, so they outlive these.
 */
#include <VumoUILib/model/systray/profilesviewmodel.h>
#include <VumoUILib/model/systray/servicesviewmodel.h>

#include <testsupport/logcapture.h>

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Item = CredentialsListModel::CredentialItem;

namespace {

// Only the first three fields vary; the rest are fixed so that a test can compare a complete row.
// No secret is set, and later tests expect that field to read back as an empty text.
Item credential(const QString &id, const QString &service, const QString &identifier)
{
    Item item;
    item.credentialId = id;
    item.service = service;
    item.identifier = identifier;
    item.name = "Anna Muster";
    item.secondaryIdentifier = "7601000000000";
    item.secondaryName = "Praxis Muster";
    item.expirationDate = "14.03.31 09:30";
    item.expired = false;
    item.aboutToExpire = true;
    item.broken = true;
    item.brokenMessage = "Organization missing";
    return item;
}

// Credential lists and the profile rows that point to them; the lists belong
// to the fixture, as they belong to the configuration model in the library.
struct Profiles
{
    // Declared before the list and so destroyed after it, which keeps the rows' pointers valid for
    // as long as the list exists.
    QObject owner;
    ProfilesListModel list;

    CredentialsListModel *credentials(std::initializer_list<Item> items)
    {
        // The parent keeps each list alive until the fixture goes, even when its row has been
        // updated or removed. It also matters for QML, where the engine may take over and
        // garbage-collect a parentless object returned by an invokable method.
        auto *model = new CredentialsListModel(&owner);
        for (const Item &item : items)
            model->addItem(item);
        return model;
    }

    // Each call builds three new lists, even for a known oid, so an update hands the model
    // different pointers. For "p1" the first list holds p1-m, the second p1-v and p1-w, and the
    // third nothing; the sizes 1, 2 and 0 make a mix-up between them visible.
    void add(const QString &oid, const QString &name, bool isDefault = false)
    {
        list.addOrUpdateItem(oid, name, credentials({credential(oid + "-m", "myvaccines.example", "1")}),
                             credentials({credential(oid + "-v", "VeKa", "Z1"), credential(oid + "-w", "VeKa", "Z2")}),
                             credentials({}), isDefault);
    }

    // Gives each row as name@oid, such as "Anna@p1", so one comparison covers content, order and
    // number of rows.
    QStringList rows() const
    {
        QStringList rows;
        for (int row = 0; row < list.rowCount(); ++row)
            rows << list.data(list.index(row), Qt::DisplayRole).toString() + "@" +
                        list.data(list.index(row), ProfilesListModel::OidRole).toString();
        return rows;
    }
};

// Every notification of a model, in order, as a short text.
QStringList *recordRowSignals(QAbstractItemModel *model, const QString &prefix, QStringList *events)
{
    // The lambdas copy the pointer, not the list behind it, so the list must still exist whenever
    // the model emits. Both row numbers are inclusive: appending one row to two gives "inserted
    // 2-2".
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [=](const QModelIndex &, int first, int last) {
        *events << QString("%1 inserted %2-%3").arg(prefix).arg(first).arg(last);
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [=](const QModelIndex &, int first, int last) {
        *events << QString("%1 removed %2-%3").arg(prefix).arg(first).arg(last);
    });
    // Only the number of roles is kept. Zero stands for an empty role list, by which Qt means that
    // any role may have changed.
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [=](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles) {
                         *events << QString("%1 changed %2-%3 roles %4")
                                        .arg(prefix)
                                        .arg(topLeft.row())
                                        .arg(bottomRight.row())
                                        .arg(roles.size());
                     });
    QObject::connect(model, &QAbstractItemModel::modelReset, [=] { *events << prefix + " reset"; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [=] { *events << prefix + " layout"; });
    if (auto *credentials = qobject_cast<CredentialsListModel *>(model)) {
        QObject::connect(credentials, &CredentialsListModel::rowCountChanged,
                         [=](int count) { *events << QString("%1 count %2").arg(prefix).arg(count); });
    }
    return events;
}

} // namespace

// Drives both models through additions, updates and removals while Qt's model tester checks them.
// In warning mode the tester logs a problem instead of aborting, so the verdict comes from the
// captured log at the end.
TEST(ListModelsTest, StayConsistentWhileRowsAreAddedUpdatedAndRemoved)
{
    testsupport::LogCapture log;
    Profiles profiles;
    CredentialsListModel credentials;
    QAbstractItemModelTester profileTester(&profiles.list, QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester credentialTester(&credentials, QAbstractItemModelTester::FailureReportingMode::Warning);

    profiles.add("p1", "Anna");
    profiles.add("p2", "Beat");
    profiles.add("p3", "Carla");
    profiles.add("p2", "Beat Renamed", true);
    profiles.list.removeItemById("p1");
    // The null pointers differ from the lists in Carla's row, yet the row goes, as the expected
    // rows below show: the lists don't count when items are compared.
    profiles.list.removeItem({"p3", "Carla", nullptr, nullptr, nullptr, false});
    profiles.add("p4", "Dora");
    EXPECT_EQ(profiles.rows(), QStringList({"Beat Renamed@p2", "Dora@p4"}));
    profiles.list.clear();

    for (int i = 0; i < 4; ++i)
        credentials.addItem(credential(QString("c%1").arg(i), "ADSwiss", QString::number(i)));
    // Takes c1 and c2 out of c0 to c3, so c3 moves up from row 3 to row 1.
    credentials.removeRows(1, 2);
    EXPECT_EQ(credentials.get(1).value("credentialId"), "c3");
    credentials.clear();

    int modelTestWarnings = 0;
    // The tester's debug messages share its category but report no failure, so they are left out;
    // any other message adds one.
    for (const auto &message : log.messages())
        modelTestWarnings += message.category == "qt.modeltest" && message.type != QtDebugMsg;
    EXPECT_EQ(modelTestWarnings, 0) << log.dump().toStdString();
    EXPECT_EQ(profiles.list.rowCount(), 0);
    EXPECT_EQ(credentials.count(), 0);
}

// With a single row, 0 is the only valid index, so -1 and 1 probe both edges. A miss gives an
// empty map from the credential list, but a map with all keys and default values from the profile
// list. Unknown roles give an invalid variant.
TEST(ListModelsTest, RowsOutsideTheListAndUnknownRolesGiveEmptyValues)
{
    Profiles profiles;
    profiles.add("p1", "Anna");
    CredentialsListModel *one = profiles.list.getMyvCredentials(0);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->rowCount(), 1);

    const QVariantMap firstCredential = {
        {"service", "myvaccines.example"}, {"credentialId", "p1-m"},        {"identifier", "1"},
        {"secondaryIdentifier", "7601000000000"}, {"secondaryName", "Praxis Muster"}, {"secret", ""},
        {"name", "Anna Muster"},          {"expirationDate", "14.03.31 09:30"}, {"expired", false},
        {"aboutToExpire", true},          {"broken", true},                 {"brokenMessage", "Organization missing"},
    };
    QObject *none = nullptr;
    const QVariantMap defaultProfile = {
        {"name", ""},
        {"oid", ""},
        {"myvCredentials", QVariant::fromValue(none)},
        {"vekaCredentials", QVariant::fromValue(none)},
        {"adswissCredentials", QVariant::fromValue(none)},
        {"isDefault", false},
    };

    // Qt::UserRole is 256, so role 269 in a case name is offset 13, 258 is offset 2 and 263 is
    // offset 7. Lists are converted to QObject pointers so that both variants hold the same type
    // when compared.
    const struct
    {
        const char *name;
        QVariant actual;
        QVariant expected;
    } cases[] = {
        {"credential get at -1", one->get(-1), QVariantMap()},
        {"credential get at the row count", one->get(1), QVariantMap()},
        {"credential get at 0", one->get(0), firstCredential},
        {"secret role is an empty text", one->data(one->index(0), CredentialsListModel::SecretRole), QString("")},
        {"credential role 0", one->data(one->index(0), Qt::DisplayRole), QVariant()},
        {"credential role 269", one->data(one->index(0), Qt::UserRole + 13), QVariant()},
        {"credential data below the list", one->data(one->index(-1), CredentialsListModel::ServiceRole), QVariant()},
        {"profile get at the row count", profiles.list.get(1), defaultProfile},
        {"profile get at -1", profiles.list.get(-1), defaultProfile},
        {"profile role 0 is the name", profiles.list.data(profiles.list.index(0), 0), "Anna"},
        {"profile role 258", profiles.list.data(profiles.list.index(0), Qt::UserRole + 2), QVariant()},
        {"profile role 263", profiles.list.data(profiles.list.index(0), Qt::UserRole + 7), QVariant()},
        {"veka list at the row count", QVariant::fromValue<QObject *>(profiles.list.getVekaCredentials(1)),
         QVariant::fromValue(none)},
        {"myv list at -1", QVariant::fromValue<QObject *>(profiles.list.getMyvCredentials(-1)),
         QVariant::fromValue(none)},
        {"adswiss list at 0", QVariant::fromValue<QObject *>(profiles.list.getAdswissCredentials(0)),
         QVariant::fromValue<QObject *>(profiles.list.get(0).value("adswissCredentials").value<QObject *>())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // Map keys come out sorted, so this compares just the names: a real row must offer exactly the
    // keys of the default map.
    EXPECT_EQ(profiles.list.get(0).keys(), defaultProfile.keys());
    EXPECT_EQ(profiles.list.roleNames().value(Qt::UserRole + 2), QByteArray());
}

// Each case starts afresh with profiles p1 and p2 and credentials c1 and c2. The action returns
// whether its own checks held; then events, profile rows and credential count must match in full,
// so a surplus signal fails as surely as a missing one.
TEST(ListModelsTest, RowChangesAnnounceExactlyWhatChanged)
{
    const struct
    {
        const char *name;
        std::function<bool(Profiles &, CredentialsListModel &)> act;
        QStringList expectedEvents;
        QStringList expectedRows;
        int expectedCredentials;
    } cases[] = {
        {"known oid updates in place under a new name",
         [](Profiles &p, CredentialsListModel &) {
             // The returned flag shows that the new default value arrived, which neither the event
             // nor the row text would reveal.
             p.add("p1", "Anna Renamed", true);
             return p.list.get(0).value("isDefault").toBool();
         },
         {"profiles changed 0-0 roles 0"}, {"Anna Renamed@p1", "Beat@p2"}, 2},
        {"new oid appends",
         [](Profiles &p, CredentialsListModel &) {
             p.add("p0", "Aaron");
             return true;
         },
         {"profiles inserted 2-2"}, {"Anna@p1", "Beat@p2", "Aaron@p0"}, 2},
        {"oid compared case-sensitively",
         [](Profiles &p, CredentialsListModel &) {
             // Differs from "p1" only in letter case, so it becomes a third row at index 2 instead
             // of updating row 0.
             p.add("P1", "Anna");
             return true;
         },
         {"profiles inserted 2-2"}, {"Anna@p1", "Beat@p2", "Anna@P1"}, 2},
        {"remove by known id",
         [](Profiles &p, CredentialsListModel &) {
             p.list.removeItemById("p1");
             return true;
         },
         {"profiles removed 0-0"}, {"Beat@p2"}, 2},
        {"remove by unknown id",
         [](Profiles &p, CredentialsListModel &) {
             p.list.removeItemById("p9");
             return true;
         },
         {}, {"Anna@p1", "Beat@p2"}, 2},
        {"remove an item no row equals",
         [](Profiles &p, CredentialsListModel &) {
             // The oid matches row 0 but the name doesn't, and the row stays: unlike removal by
             // id, this needs more than the oid to match.
             p.list.removeItem({"p1", "Someone else", nullptr, nullptr, nullptr, false});
             return true;
         },
         {}, {"Anna@p1", "Beat@p2"}, 2},
        {"update item changes nothing",
         [](Profiles &p, CredentialsListModel &) {
             p.list.updateItem({"p1", "Anna Renamed", nullptr, nullptr, nullptr, true});
             return true;
         },
         {}, {"Anna@p1", "Beat@p2"}, 2},
        {"credential added to two rows",
         [](Profiles &, CredentialsListModel &c) {
             c.addItem(credential("c3", "VeKa", "Z3"));
             return c.count() == 3 && c.property("count").toInt() == 3;
         },
         {"credentials inserted 2-2", "credentials count 3"}, {"Anna@p1", "Beat@p2"}, 3},
        {"credential rows removed",
         [](Profiles &, CredentialsListModel &c) { return c.removeRows(0, 2); },
         {"credentials removed 0-1", "credentials count 0"}, {"Anna@p1", "Beat@p2"}, 0},
        {"profiles cleared",
         [](Profiles &p, CredentialsListModel &) {
             p.list.clear();
             return true;
         },
         {"profiles removed 0-1"}, {}, 2},
        {"empty credential list cleared",
         [](Profiles &, CredentialsListModel &c) {
             c.clear();
             // The second call finds no rows and must stay silent, since an empty range has no
             // first and last row to announce. Hence a single pair of events is expected.
             c.clear();
             return true;
         },
         {"credentials removed 0-1", "credentials count 0"}, {"Anna@p1", "Beat@p2"}, 0},
        {"removing no rows",
         [](Profiles &p, CredentialsListModel &c) { return !c.removeRows(0, 0) && !p.list.removeRows(1, -1); },
         {}, {"Anna@p1", "Beat@p2"}, 2},
        // Removing is open to QML, so rows outside the list are refused
        // rather than trusted; rows hang only under the root.
        {"removing rows outside the list",
         [](Profiles &p, CredentialsListModel &c) {
             // With two rows, removeRows(1, 2) asks for rows 1 and 2. Only row 1 exists, and the
             // whole call is refused rather than cut down to the part that fits. A start of -1
             // fails even when the range reaches into the list.
             return !c.removeRows(1, 2) && !c.removeRows(-1, 1) && !p.list.removeRows(2, 1) &&
                    !p.list.removeRows(-1, 2) && !c.removeRows(0, 1, c.index(0)) &&
                    !p.list.removeRows(0, 1, p.list.index(1));
         },
         {}, {"Anna@p1", "Beat@p2"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Profiles profiles;
        profiles.add("p1", "Anna");
        profiles.add("p2", "Beat");
        CredentialsListModel credentials;
        credentials.addItem(credential("c1", "VeKa", "Z1"));
        credentials.addItem(credential("c2", "VeKa", "Z2"));

        QStringList events;
        // Connected only now, so the four additions above leave no events.
        recordRowSignals(&profiles.list, "profiles", &events);
        recordRowSignals(&credentials, "credentials", &events);
        EXPECT_TRUE(c.act(profiles, credentials));
        EXPECT_EQ(events, c.expectedEvents);
        EXPECT_EQ(profiles.rows(), c.expectedRows);
        EXPECT_EQ(credentials.count(), c.expectedCredentials);
    }
}

TEST(ListModelsTest, AnUpdatedRowPointsToItsNewListsAndTheOldOnesLive)
{
    Profiles profiles;
    profiles.add("p1", "Anna");
    // QPointer turns null when its object is destroyed, so a model that deleted the replaced list
    // would fail the check below instead of leaving a dangling pointer.
    QPointer<CredentialsListModel> former = profiles.list.getVekaCredentials(0);
    profiles.add("p1", "Anna");

    ASSERT_FALSE(former.isNull());
    EXPECT_NE(profiles.list.getVekaCredentials(0), former.data());
    EXPECT_EQ(profiles.list.data(profiles.list.index(0), ProfilesListModel::VekaCredentialsRole).value<QObject *>(),
              profiles.list.getVekaCredentials(0));
    EXPECT_EQ(former->count(), 2);
}

TEST(ListModelsTest, RemovingByIdIsLogged)
{
    testsupport::LogCapture log;
    Profiles profiles;
    profiles.add("p1", "Anna");
    profiles.list.removeItemById("p1");
    const QString category = QStringLiteral("ch.orlaxe.vumo.vumoui.profileslistmodel");
    EXPECT_TRUE(log.contains("Add item...", category));
    EXPECT_TRUE(log.contains("removeItemById: id: \"p1\"", category)) << log.dump().toStdString();
    // One row was added, so a count of 1 can only have been taken before the removal; the message
    // has to be written first.
    EXPECT_TRUE(log.contains("removeItemById: Current list count: 1", category)) << log.dump().toStdString();
}

// The pages reach the lists through roles, the invokable getters and the
// services' properties; a real engine shows that every type crosses to QML.
TEST(ListModelsTest, QmlReadsRowsCredentialListsAndServiceModels)
{
    Profiles profiles;
    profiles.add("p1", "Anna", true);
    profiles.add("p2", "Beat");
    ServicesViewModel services;
    ProfilesViewModel owner;

    // Declared after the objects it exposes, so it is destroyed before them; setting a context
    // property doesn't transfer ownership. The properties must be set before the component is
    // created, because its bindings read them then.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("profiles", &profiles.list);
    engine.rootContext()->setContextProperty("services", &services);
    engine.rootContext()->setContextProperty("profilesViewModel", &owner);
    QQmlComponent component(&engine);
    // Row 1 is Beat, whose second list has two entries, while row 2 doesn't exist and must give
    // null. The delegates read roles by name. The brackets around the secret make an empty text
    // visible; a role unknown to QML would not produce "[]". The URL only identifies the source,
    // as the text comes from the string.
    component.setData(R"(
        import QtQml 2.15
        import QtQml.Models 2.15
        QtObject {
            property var names: []
            property int vekaCount: profiles.getVekaCredentials(1).count
            property string secondIdentifier: profiles.get(0).vekaCredentials.get(1).identifier
            property var outside: profiles.getVekaCredentials(2)
            property string firstOid: profiles.get(0).oid
            property bool firstDefault: profiles.get(0).isDefault
            property QtObject mediWinCB: services.mediWinCBViewModel
            property QtObject list: profilesViewModel.profilesListModel
            property var rows: Instantiator {
                model: profiles
                delegate: QtObject {
                    property string text: name + "/" + oid + "/" + myvCredentials.count + "/" + isDefault
                }
            }
            property var credentialRows: Instantiator {
                model: profiles.getMyvCredentials(0)
                delegate: QtObject {
                    property string text: credentialId + "/" + identifier + "/" + broken + "/[" + secret + "]"
                }
            }
        })",
                      QUrl("qrc:/tests/lists.qml"));
    std::unique_ptr<QObject> root(component.create());
    // Creation gives null when the QML fails to load, and the error string then says why.
    ASSERT_TRUE(root) << component.errorString().toStdString();

    EXPECT_EQ(root->property("vekaCount").toInt(), 2);
    EXPECT_EQ(root->property("secondIdentifier").toString(), "Z2");
    EXPECT_EQ(root->property("outside").value<QObject *>(), nullptr);
    EXPECT_EQ(root->property("firstOid").toString(), "p1");
    EXPECT_TRUE(root->property("firstDefault").toBool());
    EXPECT_EQ(root->property("mediWinCB").value<QObject *>(), services.mediWinCbViewModel());
    EXPECT_EQ(root->property("list").value<QObject *>(), owner.profilesListModel());

    auto *rows = root->property("rows").value<QObject *>();
    ASSERT_NE(rows, nullptr);
    QStringList rowTexts;
    for (int i = 0; i < rows->property("count").toInt(); ++i) {
        QObject *row = nullptr;
        // Called by name through the meta-object, because the class behind Instantiator has no
        // public Qt header.
        QMetaObject::invokeMethod(rows, "objectAt", Q_RETURN_ARG(QObject *, row), Q_ARG(int, i));
        rowTexts << row->property("text").toString();
    }
    EXPECT_EQ(rowTexts, QStringList({"Anna/p1/1/true", "Beat/p2/1/false"}));

    auto *credentialRows = root->property("credentialRows").value<QObject *>();
    ASSERT_NE(credentialRows, nullptr);
    ASSERT_EQ(credentialRows->property("count").toInt(), 1);
    QObject *credentialRow = nullptr;
    QMetaObject::invokeMethod(credentialRows, "objectAt", Q_RETURN_ARG(QObject *, credentialRow), Q_ARG(int, 0));
    EXPECT_EQ(credentialRow->property("text").toString(), "p1-m/1/true/[]");
}
