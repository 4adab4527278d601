// The search bar's lists under load.
//
// Typing: one keystroke's re-filtering of the filtered search list over 1,000
// and 10,000 hits (patients and profiles, profiles excluded), for each prefix
// of a typed name, beside a bare QSortFilterProxyModel with the same
// case-insensitive expression over a QStandardItemModel of the same texts
// (the floor).
//
// Updating: a new matching-item map of 10,000 patients handed to the search
// list (unchanged, one name changed, every id replaced), beside a list that
// rebuilds itself from the map by a model reset (the floor).
#include <VumoUILib/model/filteredsearchlistmodel.h>
#include <VumoUILib/model/searchlistmodel.h>

#include <fhir/stu3/patient.h>

#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <memory>
#include <vector>

namespace {

const QStringList givenNames{"Anna", "Ben", "Clara", "David", "Eva", "Felix", "Greta", "Hans", "Ida", "Jonas",
                             "Katrin", "Lukas", "Mia", "Nico", "Olga", "Paul", "Rita", "Simon", "Tina", "Urs"};
const QStringList familyNames{"Muster", "Meier", "Müller", "Schmid", "Keller", "Weber", "Huber", "Schneider",
                              "Steiner", "Fischer", "Gerber", "Brunner", "Baumann", "Frei", "Zimmermann",
                              "Moser", "Widmer", "Wyss", "Graf", "Roth"};
// The name the user types, one prefix per keystroke.
const QString typedName = QStringLiteral("Muster");

QString displayName(int item)
{
    return QStringLiteral("%1 %2%3")
        .arg(givenNames.at(item % givenNames.size()), familyNames.at((item / givenNames.size()) % familyNames.size()))
        .arg(item / (givenNames.size() * familyNames.size()));
}

// Every tenth hit is a practitioner profile.
QStringList tags(int item)
{
    return {item % 10 == 0 ? QStringLiteral("user") : QStringLiteral("patient")};
}

QRegularExpression pattern(const QString &input)
{
    return QRegularExpression(input.isEmpty() ? QStringLiteral(".\\A") : QStringLiteral("(^|\\s)%1").arg(input),
                              QRegularExpression::CaseInsensitiveOption);
}

template <typename Proxy>
void typeName(benchmark::State &state, Proxy &proxy)
{
    for (auto _ : state) {
        state.PauseTiming();
        proxy.setFilterRegularExpression(pattern(QString()));
        state.ResumeTiming();
        for (int length = 1; length <= typedName.size(); ++length)
            proxy.setFilterRegularExpression(pattern(typedName.left(length)));
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    state.counters["keystrokes"] = typedName.size();
    state.counters["shown"] = proxy.rowCount();
}

void Typing_FilteredSearchList(benchmark::State &state)
{
    SearchListModel list;
    for (int item = 0; item < state.range(0); ++item)
        list.addSearchItem({displayName(item), QString(), tags(item), QString::number(item), QString()});
    FilteredSearchListModel filtered(&list, nullptr);
    filtered.addExcludedTag(QStringLiteral("user"));
    typeName(state, filtered);
}

void Typing_Floor(benchmark::State &state)
{
    QStandardItemModel items;
    for (int item = 0; item < state.range(0); ++item)
        items.appendRow(new QStandardItem(displayName(item)));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&items);
    typeName(state, proxy);
}

// --- updating --------------------------------------------------------------

constexpr int updateSize = 10000;

// Matching items as the store holds them: item id to patient.
struct Items
{
    std::vector<std::unique_ptr<domain::Patient>> patients;
    QMap<QString, domain::Resource *> map;

    Items(const QString &prefix, int renamed = -1)
    {
        for (int item = 0; item < updateSize; ++item) {
            auto patient = std::make_unique<domain::Patient>();
            domain::HumanName name;
            name.setGiven({givenNames.at(item % givenNames.size())});
            name.setFamily(item == renamed ? QStringLiteral("Renamed") : familyNames.at(item % familyNames.size()));
            patient->setName({name});
            map.insert(prefix + QString::number(item), patient.get());
            patients.push_back(std::move(patient));
        }
    }
};

// Alternates between two maps, so every update has the same work to do.
void update(benchmark::State &state, const Items &first, const Items &second)
{
    SearchListModel list;
    list.updateItems(first.map);
    bool flip = false;
    for (auto _ : state) {
        list.updateItems((flip = !flip) ? second.map : first.map);
        benchmark::DoNotOptimize(list.rowCount());
    }
}

void Update_Unchanged(benchmark::State &state)
{
    const Items items(QStringLiteral("veka_"));
    update(state, items, items);
}

void Update_OneChanged(benchmark::State &state)
{
    update(state, Items(QStringLiteral("veka_")), Items(QStringLiteral("veka_"), updateSize / 2));
}

void Update_AllReplaced(benchmark::State &state)
{
    update(state, Items(QStringLiteral("veka_a")), Items(QStringLiteral("veka_b")));
}

// The floor: the same rows, rebuilt from the map between a model reset's
// begin and end.
class ResetListModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_items.size();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? m_items.at(index.row()).displayName : QVariant();
    }

    void rebuild(const QMap<QString, domain::Resource *> &map)
    {
        beginResetModel();
        m_items.clear();
        for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
            const auto *patient = dynamic_cast<const domain::Patient *>(entry.value());
            if (!patient || !entry.key().contains(QLatin1String("veka_")))
                continue;
            const domain::HumanName &name = patient->name().first();
            m_items.append({QStringLiteral("%1 %2").arg(QStringList(name.given().toList()).join(QLatin1Char(' ')),
                                                        name.family()),
                            QStringLiteral("png/patient.png"), {QStringLiteral("patient")}, entry.key(),
                            QStringLiteral("VeKa Service")});
        }
        endResetModel();
    }

private:
    QVector<SearchListModel::SearchItem> m_items;
};

void Update_ResetFloor(benchmark::State &state)
{
    const Items first(QStringLiteral("veka_a"));
    const Items second(QStringLiteral("veka_b"));
    ResetListModel list;
    bool flip = false;
    for (auto _ : state) {
        list.rebuild((flip = !flip) ? second.map : first.map);
        benchmark::DoNotOptimize(list.rowCount());
    }
}

BENCHMARK(Typing_FilteredSearchList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Typing_Floor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_OneChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_AllReplaced)->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_ResetFloor)->Unit(benchmark::kMicrosecond);

// Qt's debug lines are no part of what is measured.
const bool quiet = (qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}), true);

} // namespace

BENCHMARK_MAIN();
