#include "notificationstatus.h"

#include <VumoUILib/util/vumouilibconstants.h>

Q_LOGGING_CATEGORY(notificationStatusLogging, "ch.orlaxe.vumo.vumo-uilib.util.structure.data.notificationstatus")

namespace structure {
namespace data {

namespace values = constants::VumoUiLib::structure::data::notificationstatus;
using StorageData = VumoUILib::MessageStorage::StorageData;

QString NotificationStatus::create(Status status)
{
    switch (status) {
    case StorageData::NotNotified: return values::notnotifiedValue();
    case StorageData::Notified: return values::notifiedValue();
    }
    qCDebug(notificationStatusLogging) << "Unexpected NotificationStatus received. Returning notnotified string.";
    return values::notnotifiedValue();
}

bool NotificationStatus::parseAndFind(const QString &text, Status &status)
{
    if (text == values::notifiedValue()) {
        status = StorageData::Notified;
    } else if (text == values::notnotifiedValue()) {
        status = StorageData::NotNotified;
    } else {
        qCDebug(notificationStatusLogging) << "Unexpected string " << text
                                           << " received. Returning standard status NotNotified.";
        status = StorageData::NotNotified;
    }
    return true;
}

} // namespace data
} // namespace structure
