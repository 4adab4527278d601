// The proxy model as Qt's model checker sees it while its source changes
// under it, with filters and sorters declared in a real QML engine.
#include <VumoUILib/qml/qqmlsortfilterproxymodel.h>
#include <VumoUILib/qml/sorter.h>

#include <testsupport/logcapture.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <memory>

using qqsfpm::QQmlSortFilterProxyModel;

namespace {

constexpr int NameRole = Qt::UserRole + 1;
constexpr int ValueRole = Qt::UserRole + 2;
const QString modelTestCategory = QStringLiteral("qt.modeltest");

class ProxyModelCheck : public ::testing::Test
{
protected:
    // Creates the proxy from QML, as the document or one of its properties.
    QQmlSortFilterProxyModel *create(const QByteArray &body) { return beginCreate(body, true); }

    // Without completion, the engine has set the properties but not yet told
    // the model that its declaration is complete.
    QQmlSortFilterProxyModel *beginCreate(const QByteArray &body, bool complete = false)
    {
        m_component.setData("import QtQml 2.12\n"
                            "import QtQml.Models 2.12\n"
                            "import SortFilterProxyModel 1.0\n"
                            "import SortFilterProxyModel 0.2\n"
                                + body,
                            QUrl(QStringLiteral("file:///proxymodelcheck.qml")));
        m_object.reset(m_component.beginCreate(m_engine.rootContext()));
        if (!m_object) {
            ADD_FAILURE() << m_component.errorString().toStdString();
            return nullptr;
        }
        if (complete)
            m_component.completeCreate();
        auto *proxy = qobject_cast<QQmlSortFilterProxyModel *>(m_object.get());
        if (!proxy)
            proxy = m_object->findChild<QQmlSortFilterProxyModel *>();
        if (proxy)
            m_tester = std::make_unique<QAbstractItemModelTester>(
                proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
        return proxy;
    }

    static QStringList column(const QQmlSortFilterProxyModel &proxy, const char *roleName)
    {
        QStringList values;
        for (int row = 0; row < proxy.rowCount(); ++row)
            values << proxy.get(row, QString::fromUtf8(roleName)).toString();
        return values;
    }

    void expectModelChecked() const
    {
        EXPECT_FALSE(m_log.contains(QString(), modelTestCategory)) << m_log.dump().toStdString();
    }

    testsupport::LogCapture m_log;
    // Outlives the proxy, as a source model must.
    QStandardItemModel m_source;
    QQmlEngine m_engine;
    QQmlComponent m_component{&m_engine};
    std::unique_ptr<QObject> m_object;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QList<QStandardItem *> makeRow(const QString &name, int value)
{
    auto *item = new QStandardItem;
    item->setData(name, NameRole);
    item->setData(value, ValueRole);
    return {item};
}

TEST_F(ProxyModelCheck, StandardModelInsertRemoveChangeAndReset)
{
    QStandardItemModel &source = m_source;
    source.setItemRoleNames({{NameRole, "name"}, {ValueRole, "value"}});
    for (const auto &[name, value] : {std::pair{"d", 4}, {"a", 1}, {"c", 30}, {"b", 2}})
        source.appendRow(makeRow(QString::fromUtf8(name), value));
    m_engine.rootContext()->setContextProperty(QStringLiteral("items"), &source);

    // Rows with a value up to 10, sorted by name; the sorter only matters for
    // equal names.
    QQmlSortFilterProxyModel *proxy = create(R"(
        SortFilterProxyModel {
            sourceModel: items
            sortRoleName: "name"
            filters: RangeFilter { roleName: "value"; maximumValue: 10 }
            sorters: RoleSorter { roleName: "value"; ascendingOrder: false }
        })");
    ASSERT_TRUE(proxy);
    QSignalSpy countChanged(proxy, &QQmlSortFilterProxyModel::countChanged);
    EXPECT_EQ(column(*proxy, "name"), QStringList({"a", "b", "d"}));

    source.insertRow(0, makeRow(QStringLiteral("c"), 3));
    source.insertRow(2, makeRow(QStringLiteral("z"), 99));
    source.appendRow(makeRow(QStringLiteral("b"), 7));
    EXPECT_EQ(column(*proxy, "name"), QStringList({"a", "b", "b", "c", "d"}));
    EXPECT_EQ(column(*proxy, "value"), QStringList({"1", "7", "2", "3", "4"}));
    EXPECT_EQ(proxy->count(), 5);

    // Into and out of the range, and to another place in the order.
    source.item(2)->setData(5, ValueRole); // z
    source.item(1)->setData(50, ValueRole); // d
    source.item(0)->setData(QStringLiteral("e"), NameRole); // c
    EXPECT_EQ(column(*proxy, "name"), QStringList({"a", "b", "b", "e", "z"}));

    source.removeRows(1, 3);
    EXPECT_EQ(column(*proxy, "name"), QStringList({"b", "b", "e"}));

    proxy->setAscendingSortOrder(false);
    EXPECT_EQ(column(*proxy, "name"), QStringList({"e", "b", "b"}));
    EXPECT_EQ(column(*proxy, "value"), QStringList({"3", "7", "2"}));
    proxy->setFilterRoleName(QStringLiteral("value"));
    proxy->setFilterValue(7);
    EXPECT_EQ(column(*proxy, "name"), QStringList({"b"}));
    proxy->setFilterValue(QVariant());

    source.clear();
    EXPECT_EQ(proxy->count(), 0);
    source.setItemRoleNames({{NameRole, "name"}, {ValueRole, "value"}});
    source.appendRow(makeRow(QStringLiteral("x"), 1));
    source.appendRow(makeRow(QStringLiteral("y"), 11));
    EXPECT_EQ(column(*proxy, "name"), QStringList({"x"}));
    EXPECT_EQ(proxy->count(), 1);
    EXPECT_GE(countChanged.count(), 6);

    expectModelChecked();
}

// Like a QML list model: no role names until the first rows arrive.
class LateRolesModel : public QStandardItemModel
{
public:
    QHash<int, QByteArray> roleNames() const override
    {
        if (rowCount() == 0)
            return {};
        return {{NameRole, "name"}, {ValueRole, "value"}};
    }
};

TEST_F(ProxyModelCheck, SourceWithoutRolesUntilItsFirstRows)
{
    LateRolesModel source;
    m_engine.rootContext()->setContextProperty(QStringLiteral("items"), &source);
    QQmlSortFilterProxyModel *proxy = create(R"(
        SortFilterProxyModel {
            sourceModel: items
            filterRoleName: "value"
            filterValue: 1
            sortRoleName: "name"
        })");
    ASSERT_TRUE(proxy);
    ASSERT_TRUE(proxy->roleNames().isEmpty());

    source.appendRow(makeRow(QStringLiteral("pear"), 1));
    source.appendRow(makeRow(QStringLiteral("leek"), 2));
    source.appendRow(makeRow(QStringLiteral("apple"), 1));
    EXPECT_EQ(column(*proxy, "name"), QStringList({"apple", "pear"}));

    // Without roles again after a reset, until the next rows arrive.
    source.clear();
    EXPECT_EQ(proxy->count(), 0);
    source.appendRow(makeRow(QStringLiteral("kale"), 2));
    source.appendRow(makeRow(QStringLiteral("fig"), 1));
    EXPECT_EQ(column(*proxy, "name"), QStringList({"fig"}));

    // The source dies first here.
    m_tester.reset();
    m_object.reset();
    expectModelChecked();
}

// The first rows pass at once, before any role is known; sorting them by
// their role follows when the source's insertion is over.
TEST_F(ProxyModelCheck, SourceWithoutRolesWhoseFirstRowsPassAtOnce)
{
    LateRolesModel source;
    m_engine.rootContext()->setContextProperty(QStringLiteral("items"), &source);
    QQmlSortFilterProxyModel *proxy = create(R"(
        SortFilterProxyModel {
            sourceModel: items
            sortRoleName: "name"
        })");
    ASSERT_TRUE(proxy);
    ASSERT_EQ(proxy->count(), 0);

    source.appendRow(makeRow(QStringLiteral("pear"), 1));
    EXPECT_EQ(proxy->roleForName(QStringLiteral("name")), NameRole);
    source.appendRow(makeRow(QStringLiteral("leek"), 2));
    source.appendRow(makeRow(QStringLiteral("apple"), 3));
    EXPECT_EQ(column(*proxy, "name"), QStringList({"apple", "leek", "pear"}));

    // The source dies first here.
    m_tester.reset();
    m_object.reset();
    expectModelChecked();
}

TEST_F(ProxyModelCheck, EveryRowInSourceOrderUntilCompletion)
{
    QStandardItemModel &source = m_source;
    source.setItemRoleNames({{NameRole, "name"}, {ValueRole, "value"}});
    for (const auto &[name, value] : {std::pair{"c", 3}, {"a", 1}, {"b", 2}, {"a", 7}})
        source.appendRow(makeRow(QString::fromUtf8(name), value));

    // The engine evaluates bindings only on completion; constants it sets at once.
    QQmlSortFilterProxyModel *proxy = beginCreate(R"(
        SortFilterProxyModel {
            filterRoleName: "name"
            filterValue: "a"
            filterPattern: "b"
            sortRoleName: "value"
            ascendingSortOrder: false
            filters: RangeFilter { roleName: "value"; maximumValue: 2 }
            sorters: RoleSorter { roleName: "name" }
        })");
    ASSERT_TRUE(proxy);
    proxy->setSourceModel(&source);
    EXPECT_EQ(column(*proxy, "name"), QStringList({"c", "a", "b", "a"}));

    proxy->setFilterPattern(QString());
    m_component.completeCreate();
    EXPECT_EQ(column(*proxy, "value"), QStringList({"1"}));
    expectModelChecked();
}

// What a sorter's script answers for one pair of rows, both ways round.
TEST_F(ProxyModelCheck, ExpressionSorterComparisons)
{
    QStandardItemModel &source = m_source;
    source.setItemRoleNames({{NameRole, "name"}, {ValueRole, "value"}});
    source.appendRow(makeRow(QStringLiteral("left"), 1));
    source.appendRow(makeRow(QStringLiteral("right"), 2));
    m_engine.rootContext()->setContextProperty(QStringLiteral("items"), &source);

    QQmlSortFilterProxyModel *proxy = create(R"(
        SortFilterProxyModel {
            sourceModel: items
            sorters: [
                ExpressionSorter { objectName: "always"; expression: true },
                ExpressionSorter { objectName: "byValue"; expression: modelLeft.value < modelRight.value },
                ExpressionSorter { objectName: "failing"; expression: modelLeft.noSuchRole.length > 0 },
                ExpressionSorter { objectName: "notBool"; expression: ({ left: modelLeft.index }) },
                ExpressionSorter { objectName: "empty" }
            ]
        })");
    ASSERT_TRUE(proxy);
    const QModelIndex left = source.index(0, 0);
    const QModelIndex right = source.index(1, 0);
    auto sorter = [&](const char *name) { return proxy->findChild<qqsfpm::ExpressionSorter *>(QString::fromUtf8(name)); };

    // True both ways: the left row first, whichever it is.
    EXPECT_EQ(sorter("always")->compare(left, right), -1);
    EXPECT_EQ(sorter("always")->compare(right, left), -1);
    EXPECT_EQ(sorter("byValue")->compare(left, right), -1);
    EXPECT_EQ(sorter("byValue")->compare(right, left), 1);
    EXPECT_EQ(sorter("empty")->compare(left, right), 0);

    // Failures compare equal, with a warning for each evaluation.
    const QMap<const char *, QString> failures{{"failing", QStringLiteral("TypeError")},
                                               {"notBool", QStringLiteral("Can't convert result to bool")}};
    for (auto it = failures.cbegin(); it != failures.cend(); ++it) {
        m_log.clear();
        EXPECT_EQ(sorter(it.key())->compare(left, right), 0) << it.key();
        EXPECT_EQ(m_log.count(it.value()), 2) << m_log.dump().toStdString();
    }
}

} // namespace
