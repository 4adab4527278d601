#pragma once

// Keys of the library's own stored records and of the cloud sign-in token.

#include <constants.h>

namespace constants {
namespace VumoUiLib {
namespace structure {

namespace data {
namespace messagestorage {
J4_CONSTANT(storageobjectKeyName, "storagedata")
J4_CONSTANT(storagetimestampKeyName, "storagetimestamp")
J4_CONSTANT(notificationstatusKeyName, "notificationstatus")
} // namespace messagestorage

namespace notificationstatus {
J4_CONSTANT(notnotifiedValue, "notnotified")
J4_CONSTANT(notifiedValue, "notified")
} // namespace notificationstatus

namespace reminder {
J4_CONSTANT(profileIdKeyName, "profileId")
J4_CONSTANT(credentialIdKeyName, "credentialId")
J4_CONSTANT(messageDateTimeKeyName, "messageDateTime")
J4_CONSTANT(nextReminderKeyName, "nextReminder")
} // namespace reminder
} // namespace data

namespace json {
namespace object {
namespace vumocloudoauth2token {
J4_CONSTANT(accessTokenKey, "access_token")
J4_CONSTANT(refreshTokenKey, "refresh_token")
J4_CONSTANT(loggedInUserInfoKey, "loggedInUserInfo")
J4_CONSTANT(loggedInUserInfoUserNameKey, "username")
} // namespace vumocloudoauth2token
} // namespace object
} // namespace json

} // namespace structure
} // namespace VumoUiLib
} // namespace constants
