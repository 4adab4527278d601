#pragma once

#include "VumoUILib/credential.h"

#include <QList>
#include <QString>

// One practitioner profile: its display name, whether it is the default
// profile, and its credentials in the order they were added or stored.
// The profile's id is the key it is kept under (and its folder's name).
struct ConfigurationProfile
{
    QString name;
    bool isDefault = false;
    QList<Credential> credentials;
};
