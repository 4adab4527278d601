#pragma once

#include "controller/messagefilter.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(vumoFilterLogging)

// Passes card events and cards whose reader name contains the filter text
// (case-sensitive; an empty text passes every reader) and nothing else.
class VumoFilter : public MessageFilter
{
public:
    explicit VumoFilter(const QString &filter);
    ~VumoFilter() override;

    bool isValid(google::protobuf::Message *message) const override;
    bool checkReaderName(const QString &readerName) const;

private:
    QString m_filter;
};
