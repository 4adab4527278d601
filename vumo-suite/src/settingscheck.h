#pragma once

#include <QSettings>

// Fills the user settings that are missing (most also when empty) with their
// defaults. Values that are set are never changed.
void fixAppSettings(QSettings &settings);

// Checks the service's settings file and has the privileged helper create or
// complete it when it is missing or lacks a required value.
// True when this check had the helper create or complete the file.
bool fixServiceSettingsFile();

bool hasCorrectVekaSettings(const QSettings &settings);
bool hasCorrectVumoWebserviceSettings(const QSettings &settings);

// The default of "vumowebservice/url".
QString defaultVumoWebserviceUrl();
