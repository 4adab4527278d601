// The message inbox with 1,000, 10,000 and 100,000 stored messages: loading
// it at start (MessageService::initialize: read, parse, one notification
// pass, one save) and handling one delivery of a new message (take in,
// notify, save), each beside the floor of serialising the same records and
// writing one file. Prints one line per size with a time stamp of its own
// per message, as an inbox holds, and one with a single stamp shared by all
// (the best case of the load's cache of parsed stamps).
#include <VumoUILib/messageservice.h>
#include <VumoUILib/util/structure/data/messagecollection.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 5;

enum class Stamps { Distinct, Shared };

// Notified yesterday: well inside the 90 days the inbox keeps notified
// messages, so that the load keeps every record. Distinct stamps a second
// apart: 100,000 messages span little more than a day.
VumoUILib::MessageStorage record(int i, Stamps stamps)
{
    VumoUILib::MessageStorage storage;
    storage.message.setIdentifier(QStringLiteral("message-%1").arg(i));
    storage.message.setPersistent();
    storage.message.setTitle(QStringLiteral("Credential expires"));
    storage.message.setText(QStringLiteral("The credential of profile %1 expires in 30 days.").arg(i));
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(10, 0));
    storage.message.setTimestamp(stamps == Stamps::Distinct ? yesterday.addSecs(-i) : yesterday);
    storage.storageData.notificationStatus = VumoUILib::MessageStorage::StorageData::Notified;
    storage.storageData.storageTimestamp = storage.message.timestamp();
    return storage;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Milliseconds of serialising the records and writing them as one file.
double floorOf(const QList<VumoUILib::MessageStorage> &records, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(structure::data::MessageCollection::create(records).toJson());
    file.commit();
    return timer.nsecsElapsed() / 1e6;
}

// Prints the medians of loading the inbox of that many records and of one
// delivery into it, beside the floor.
void measure(int size, Stamps stamps, const QString &inbox)
{
    QList<VumoUILib::MessageStorage> records;
    records.reserve(size);
    for (int i = 0; i < size; ++i)
        records.append(record(i, stamps));
    std::vector<double> load, delivery, floor;
    for (int round = 0; round < Rounds; ++round) {
        floor.push_back(floorOf(records, inbox));

        MessageService service;
        QElapsedTimer timer;
        timer.start();
        service.initialize();
        load.push_back(timer.nsecsElapsed() / 1e6);

        MessageProvider &provider = service.repository().createProvider();
        structure::content::MessageUpdate update;
        update.messages.append(record(size + round, stamps).message);
        timer.restart();
        emit provider.messageUpdateReceived(update);
        delivery.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("inbox, %d messages, %s: load %.2f ms; delivery %.2f ms; floor, serialise and write %.2f ms\n", size,
                stamps == Stamps::Distinct ? "distinct stamps" : "one shared stamp", median(load), median(delivery),
                median(floor));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("orlaxe.bench"));
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dataDir);
    const QString inbox = dataDir + QStringLiteral("/inbox.bin");

    for (const int size : {1000, 10000, 100000}) {
        for (const Stamps stamps : {Stamps::Distinct, Stamps::Shared})
            measure(size, stamps, inbox);
    }
    return 0;
}
