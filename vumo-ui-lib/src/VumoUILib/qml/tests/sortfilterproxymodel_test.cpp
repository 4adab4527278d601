// The proxy model as Qt's model checker sees it while its source changes
// under it, with filters and sorters declared in a real QML engine.
#include <VumoUILib/qml/qqmlsortfilterproxymodel.h>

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
    QQmlSortFilterProxyModel *create(const QByteArray &body)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQml 2.12\n"
                          "import QtQml.Models 2.12\n"
                          "import SortFilterProxyModel 1.0\n"
                          "import SortFilterProxyModel 0.2\n"
                              + body,
                          QUrl(QStringLiteral("file:///proxymodelcheck.qml")));
        m_object.reset(component.create());
        if (!m_object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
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

} // namespace
