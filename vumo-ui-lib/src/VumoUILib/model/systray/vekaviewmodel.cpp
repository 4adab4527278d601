/*
 * Each setter stores its value through storeIfChanged and emits the stored member only on a
 * change, so repeated values stay silent.
 */
#include <VumoUILib/model/systray/vekaviewmodel.h>

#include <VumoUILib/model/systray/changedvalue.h>

VeKaViewModel::VeKaViewModel(QObject *parent) : QObject(parent) {}

VeKaViewModel::~VeKaViewModel() = default;

void VeKaViewModel::reset()
{
    // Listeners told of this change still read the search as finished and the old ZSR and name.
    setZsrFound(false);
    setSearchFinished(false);
    setZsr(QString());
    setName(QString());
}

void VeKaViewModel::setZsrFound(const bool &zsrFound)
{
    if (storeIfChanged(m_zsrFound, zsrFound))
        emit zsrFoundChanged(m_zsrFound);
}

void VeKaViewModel::setSearchFinished(const bool &searchFinished)
{
    if (storeIfChanged(m_searchFinished, searchFinished))
        emit searchFinishedChanged(m_searchFinished);
}

void VeKaViewModel::setZsr(const QString &zsr)
{
    if (storeIfChanged(m_zsr, zsr))
        emit zsrChanged(m_zsr);
}

void VeKaViewModel::setName(const QString &name)
{
    if (storeIfChanged(m_name, name))
        emit nameChanged(m_name);
}
