#include "controller/vumofilter.h"

#include "crm.pb.h"

Q_LOGGING_CATEGORY(vumoFilterLogging, "ch.orlaxe.vumo-service.vumo.vumofilter")

VumoFilter::VumoFilter(const QString &filter)
    : m_filter(filter)
{
}

VumoFilter::~VumoFilter() = default;

bool VumoFilter::isValid(google::protobuf::Message *message) const
{
    if (!message)
        return false;
    // crm.proto has no package, so these are the full names.
    const std::string &name = message->GetDescriptor()->full_name();
    // Where the event has no card (or the message is not one of our
    // generated classes) the default card stands in: an empty reader name.
    const Card *card = &Card::default_instance();
    if (name == "CrmEvent") {
        if (const auto *event = dynamic_cast<const CrmEvent *>(message))
            card = &event->data().card_ready().card();
    } else if (name == "Card") {
        if (const auto *own = dynamic_cast<const Card *>(message))
            card = own;
    } else {
        return false;
    }
    const std::string &readerName = card->reader().name();
    qCDebug(vumoFilterLogging) << "Message received from:" << QString::fromStdString(readerName);
    return checkReaderName(QString::fromUtf8(readerName.data(), int(readerName.size())));
}

bool VumoFilter::checkReaderName(const QString &readerName) const
{
    return readerName.contains(m_filter, Qt::CaseSensitive);
}
