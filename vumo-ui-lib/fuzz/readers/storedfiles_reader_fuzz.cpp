// Any bytes as the content of the files the application keeps and reads
// back at start, read in process by the parts that read them: the inbox and
// the credential reminders (JSON documents of the stored collections) and a
// profile's "credentials.json". Never a crash or a leak. The storedfiles
// target keeps the whole path with its writes back (the inbox saved as the
// repository goes, the reminders' checkup) and the user settings: the
// settings store reads only files, and looks at every settings file's time
// for each settings object, which keeps that target slow.
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationwatcher.h>
#include <VumoUILib/messageservice/messagerepository.h>

#include <QDateTime>
#include <QJsonDocument>

#include <cstdint>

using fuzzsupport::check;

namespace {

ConfigurationRepository *repository;
// One inbox for the process, emptied for each input: a repository saves its
// inbox when it goes, a file write per input. What carries over is the list
// of pruned identifiers, which decides what is written, not what is read.
MessageRepository *inbox;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    // Three readers take every input.
    fuzzreach::expectPerInput(3);
    repository = new ConfigurationRepository(nullptr, nullptr);
    inbox = new MessageRepository;
    inbox->setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // As the stored collections hand their documents over.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);

    fuzzreach::reached();
    inbox->inbox().clear();
    inbox->onMessageCollectionLoaded(document);
    for (auto it = inbox->inbox().cbegin(); it != inbox->inbox().cend(); ++it)
        check(it.key() == it->message.identifier(), "a message is kept under its identifier");

    fuzzreach::reached();
    ConfigurationRepository::readProfileContent(bytes);

    fuzzreach::reached();
    ConfigurationWatcher(*repository).readReminders(document);
    return 0;
}
