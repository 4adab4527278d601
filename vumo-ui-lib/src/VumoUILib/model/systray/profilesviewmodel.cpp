/*
 * Creates the profile list as a child, so both die together.
 */
#include <VumoUILib/model/systray/profilesviewmodel.h>

ProfilesViewModel::ProfilesViewModel(QObject *parent)
    : QObject(parent), m_profilesListModel(new ProfilesListModel(this))
{
}

ProfilesViewModel::~ProfilesViewModel() = default;
