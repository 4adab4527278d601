/*
 * Creates the four page view models as children of this object, so Qt deletes them along with it.
 */
#include <VumoUILib/model/systray/servicesviewmodel.h>

ServicesViewModel::ServicesViewModel(QObject *parent)
    : QObject(parent),
      m_myVaccinesViewModel(new MyVaccinesViewModel(this)),
      m_veKaViewModel(new VeKaViewModel(this)),
      m_adSwissViewModel(new ADSwissViewModel(this)),
      m_mediWinCbViewModel(new MediWinCBViewModel(this))
{
}

ServicesViewModel::~ServicesViewModel() = default;
