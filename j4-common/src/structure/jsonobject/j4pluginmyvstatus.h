#pragma once

#include "constants.h"
#include "serialization/bool.h"
#include "serialization/qdatetime.h"
#include "serialization/status.h"
#include "serializer/json/object.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace j4 {
namespace plugin {
namespace myv {

// Status document of the vaccination-record plug-in of the local service.
struct Status
{
    struct CheckSettingsStatus
    {
        common::status::Task taskStatus = common::status::Task::Inactive;
        QDateTime startDateTime;
    };

    common::status::Plugin pluginStatus = common::status::Plugin::NoSettings;
    CheckSettingsStatus checkSettingsStatus;
    bool synchronizing = false;
};

} // namespace myv
} // namespace plugin
} // namespace j4

namespace serializer {
namespace json {

namespace myvkeys = constants::structure::jsonobject::j4pluginmyvstatus;

template<>
struct Value<j4::plugin::myv::Status::CheckSettingsStatus>
    : Object<j4::plugin::myv::Status::CheckSettingsStatus,
             object::field::TypeRequiredMember<&myvkeys::checkSettingsStatus::taskStatusKeyName,
                                               &j4::plugin::myv::Status::CheckSettingsStatus::taskStatus>,
             object::field::TypeRequiredMember<&myvkeys::checkSettingsStatus::startDateTimeKeyName,
                                               &j4::plugin::myv::Status::CheckSettingsStatus::startDateTime>>
{
};

template<>
struct Value<j4::plugin::myv::Status>
    : Object<j4::plugin::myv::Status,
             object::field::TypeRequiredMember<&myvkeys::pluginStatusKeyName, &j4::plugin::myv::Status::pluginStatus>,
             object::field::TypeRequiredMember<&myvkeys::checkSettingsStatusKeyName,
                                               &j4::plugin::myv::Status::checkSettingsStatus>,
             object::field::TypeRequiredMember<&myvkeys::synchronizingKeyName, &j4::plugin::myv::Status::synchronizing>>
{
};

} // namespace json
} // namespace serializer

namespace structure {
namespace jsonobject {

class J4PluginMyvStatus
{
public:
    static std::optional<QJsonObject> create(const j4::plugin::myv::Status &status);
    static std::optional<j4::plugin::myv::Status> parse(const QJsonObject &object);
};

} // namespace jsonobject
} // namespace structure
