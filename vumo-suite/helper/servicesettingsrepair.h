#pragma once

#include "helpercommands.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

// Makes sure the service's configuration directory and settings file exist
// under the system root.
// A missing file gets the whole shipped copy; an existing one only gets the
// required values it lacks (or holds empty), taken from the copy, so the
// administrator's own settings stay. A file written here belongs to the
// owner of the system root (the service's user) with mode 0600 (it holds the
// password of a plug-in's account); a complete file is left as it is, owner
// and mode included, as the administrator set them. A link where a folder
// or the file belongs is refused and left alone, as is what it points to.
// What it finds or does on the way goes to `notes`, for the caller to say.
HelperReply repairServiceSettings(const QString &systemRoot, QList<WorkNote> *notes);

// Whether the settings file holds every required value, for a user who may
// not read it; changes nothing and refuses links as the repair does.
HelperReply checkServiceSettings(const QString &systemRoot, QList<WorkNote> *notes);

// The file's text with each of `missing` ("group/key") set to the copy's line.
QByteArray mergeRequiredSettings(const QByteArray &file, const QByteArray &copy, const QStringList &missing);

// Runs just before the repair writes the settings file, after it has read
// what stands there; only tests set it, to change the folder in between.
extern std::function<void()> serviceSettingsBeforeWrite;
