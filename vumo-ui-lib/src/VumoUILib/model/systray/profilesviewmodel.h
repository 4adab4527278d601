#pragma once

#include <VumoUILib/model/systray/profileslistmodel.h>

#include <QObject>

// Owner of the profile list that the tray pages read.
class ProfilesViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProfilesListModel *profilesListModel READ profilesListModel CONSTANT)

public:
    explicit ProfilesViewModel(QObject *parent = nullptr);
    ~ProfilesViewModel() override;

    ProfilesListModel *profilesListModel() const { return m_profilesListModel; }

private:
    ProfilesListModel *const m_profilesListModel;
};
