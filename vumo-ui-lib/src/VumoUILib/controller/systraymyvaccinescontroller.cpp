/*
 * Turns the page's calls into store actions, logging them with the registration code masked and
 * the import password left out. Import, registration and the registration query carry the service
 * key, as there is no credential yet to refer to; repair, organisation, deletion and export name
 * an existing credential by profile id and credential id. The controller keeps no state, so the
 * calls need no order among themselves.
 */
#include "systraymyvaccinescontroller.h"

#include "VumoUILib/actions.h"
#include "VumoUILib/applicationstore.h"
#include "VumoUILib/buildconstants.h"
#include "VumoUILib/controller/secretlog.h"

#include <QUrl>

Q_LOGGING_CATEGORY(systraymyvaccinescontrollerLogging, "ch.orlaxe.vumo.vumoui.systray.myvaccinescontroller")

namespace {

QString serviceKey()
{
    return VumoUILib::buildconstants::myvServiceKey();
}

// A plain path may hold "#" or "?": only a file URL is read as a URL.
QString localPath(const QString &filePath)
{
    const QUrl url(filePath, QUrl::TolerantMode);
    if (url.scheme() == QLatin1String("file"))
        return url.path(QUrl::FullyDecoded);
    return filePath;
}

} // namespace

SysTrayMyVaccinesController::SysTrayMyVaccinesController(ApplicationStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

// The log line shows the file as the caller gave it, before localPath() converts it, and leaves
// out the password.
void SysTrayMyVaccinesController::importCredentialFromFile(const QString &profileId, const QString &filePath,
                                                           const QString &password)
{
    qCDebug(systraymyvaccinescontrollerLogging) << "Import credential from file" << filePath << "into profile"
                                                << profileId << ".";
    const QString path = localPath(filePath);
    // A null and an empty password count the same, so leaving out the argument and passing "" both
    // take the start action, which carries no password. A non-empty one goes along with the import
    // at once.
    if (!password.isEmpty())
        m_store.dispatch(Actions::importCredentials(profileId, serviceKey(), path, password));
    else
        m_store.dispatch(Actions::importCredentialsStart(profileId, serviceKey(), path));
}

// Asks by GLN alone: no profile is involved until startRegistration() names the one that gets the
// credential.
void SysTrayMyVaccinesController::requestRegistrationState(const QString &gln)
{
    qCDebug(systraymyvaccinescontrollerLogging) << "Request registration state for GLN" << gln;
    m_store.dispatch(Actions::requestRegistrationState(serviceKey(), gln));
}

void SysTrayMyVaccinesController::startRegistration(const QString &profileId, const QString &gln, const QString &code)
{
    qCDebug(systraymyvaccinescontrollerLogging) << "Start registration for GLN" << gln << "with code"
                                                << secretForLog(code) << "into profile" << profileId << ".";
    m_store.dispatch(Actions::startRegistration(profileId, serviceKey(), gln, code));
}

void SysTrayMyVaccinesController::startRepair(const QString &profileId, const QString &credentialId)
{
    qCDebug(systraymyvaccinescontrollerLogging) << "Start repair for profileId = " << profileId
                                                << ", credentialId = " << credentialId << ".";
    m_store.dispatch(Actions::startRepair(profileId, credentialId));
}

void SysTrayMyVaccinesController::setMyvOrganizationForProfile(const QString &profileId, const QString &credentialId,
                                                               const QString &gln, const QString &orgId,
                                                               const QString &orgName)
{
    qCDebug(systraymyvaccinescontrollerLogging) << "Set organization to" << orgId << "for profile" << profileId
                                                << "and GLN" << gln << ".";
    m_store.dispatch(Actions::setMyvOrgInProfile(profileId, credentialId, gln, orgId, orgName));
}

// Dispatches the same action as the ADSwiss and insurance-card controllers do, without a service
// key: the two ids alone say which credential goes.
void SysTrayMyVaccinesController::deleteProfileCredential(const QString &profileId, const QString &credentialId)
{
    qCDebug(systraymyvaccinescontrollerLogging) << "Delete credential id" << credentialId << "from profile id"
                                                << profileId;
    m_store.dispatch(Actions::deleteProfileCredential(profileId, credentialId));
}

void SysTrayMyVaccinesController::exportCredential(const QString &profileId, const QString &credentialId)
{
    qCDebug(systraymyvaccinescontrollerLogging) << "Export credential id" << credentialId << "from profile id"
                                                << profileId;
    m_store.dispatch(Actions::exportCredential(profileId, credentialId));
}
