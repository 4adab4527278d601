/*
 * Gives QML and C++ one object through which the view models of the service pages are reached,
 * each created once with it.
 */
#pragma once

#include <VumoUILib/model/systray/adswissviewmodel.h>
#include <VumoUILib/model/systray/mediwincbviewmodel.h>
#include <VumoUILib/model/systray/myvaccinesviewmodel.h>
#include <VumoUILib/model/systray/vekaviewmodel.h>

#include <QObject>

// Owner of the view models of the four service pages.
class ServicesViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MyVaccinesViewModel *myVaccinesViewModel READ myVaccinesViewModel CONSTANT)
    Q_PROPERTY(VeKaViewModel *veKaViewModel READ veKaViewModel CONSTANT)
    Q_PROPERTY(ADSwissViewModel *adSwissViewModel READ adSwissViewModel CONSTANT)
    Q_PROPERTY(MediWinCBViewModel *mediWinCBViewModel READ mediWinCbViewModel CONSTANT)

public:
    explicit ServicesViewModel(QObject *parent = nullptr);
    ~ServicesViewModel() override;

    // The pointers handed out stay the same and valid as long as this object lives; callers must
    // not delete them.
    MyVaccinesViewModel *myVaccinesViewModel() const { return m_myVaccinesViewModel; }
    VeKaViewModel *veKaViewModel() const { return m_veKaViewModel; }
    ADSwissViewModel *adSwissViewModel() const { return m_adSwissViewModel; }
    MediWinCBViewModel *mediWinCbViewModel() const { return m_mediWinCbViewModel; }

private:
    // The pointers are const because the properties are declared CONSTANT: QML reads them without
    // a change signal and would miss a replacement.
    MyVaccinesViewModel *const m_myVaccinesViewModel;
    VeKaViewModel *const m_veKaViewModel;
    ADSwissViewModel *const m_adSwissViewModel;
    MediWinCBViewModel *const m_mediWinCbViewModel;
};
