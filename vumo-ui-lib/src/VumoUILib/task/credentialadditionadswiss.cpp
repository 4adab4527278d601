/*
 * Asks a service on the local machine for its identities and falls back to a status probe when
 * that request fails. The start method sends the first request, and its error handler sends the
 * second with the same network manager and time-out. Answers arrive through signals, so a time-out
 * meant for the first request has to be set before the start.
 */
#include "credentialadditionadswiss.h"

#include <VumoUILib/hin/getlocalhinidentities.h>

Q_LOGGING_CATEGORY(ChOrlaxeVumoUILibTaskCredentialAdditionADSwissLogging,
                   "ch.orlaxe.vumo.vumoui.task.credentialadditionadswiss")

namespace task {

CredentialAdditionADSwiss::CredentialAdditionADSwiss(QNetworkAccessManager &manager)
    : QObject(nullptr)
    , m_manager(manager)
    , m_transferTimeout(webservice::request::LocalServiceCall::defaultTransferTimeout)
{
    // Deletion waits for the event loop, so the handler that emits a final signal still finishes
    // on a live object. localHinIdentitiesError has no such connection, because the probe follows
    // it.
    connect(this, &CredentialAdditionADSwiss::localHinIdentitiesSuccess, this, &QObject::deleteLater);
    connect(this, &CredentialAdditionADSwiss::getHinClientStatusError, this, &QObject::deleteLater);
    connect(this, &CredentialAdditionADSwiss::getHinClientStatusSuccess, this, &QObject::deleteLater);
}

void CredentialAdditionADSwiss::startFromLocalHinIdentites()
{
    auto *request = new GetLocalHinIdentities(QStringLiteral("http://127.0.0.1:%1").arg(webservice::hinClientPort()),
                                              &m_manager, nullptr);
    request->setTransferTimeout(m_transferTimeout);
    connect(request, &GetLocalHinIdentities::done, this, &CredentialAdditionADSwiss::onGetLocalHinIdentitiesSuccess);
    connect(request, &GetLocalHinIdentities::error, this, &CredentialAdditionADSwiss::onGetLocalHinIdentitiesError);
    request->send();
    emit localHinIdentitiesProgress(tr("Trying to fetch HIN identities..."));
}

void CredentialAdditionADSwiss::onGetLocalHinIdentitiesSuccess(const QVariantList &identities)
{
    emit localHinIdentitiesSuccess(identities);
}

void CredentialAdditionADSwiss::onGetLocalHinIdentitiesError(const QString &message)
{
    // Listeners hear of the failed request before the probe begins; the task must stay alive here
    // to receive the probe's answer.
    emit localHinIdentitiesError(message);
    auto *request = new GetHinClientStatus(webservice::hinClientPort(), &m_manager, nullptr);
    request->setTransferTimeout(m_transferTimeout);
    connect(request, &GetHinClientStatus::error, this, &CredentialAdditionADSwiss::onGetHinClientStatusError);
    connect(request, &GetHinClientStatus::done, this, &CredentialAdditionADSwiss::onGetHinCLientStatusSuccess);
    request->send();
    emit getHinClientStatusProgress(QStringLiteral("Fetching status of HIN client..."));
}

void CredentialAdditionADSwiss::onGetHinClientStatusError(const QString &message)
{
    emit getHinClientStatusError(message);
}

void CredentialAdditionADSwiss::onGetHinCLientStatusSuccess(HinClientStatus status)
{
    // An answered probe can still end in the error signal: each status other than Available is
    // reported like a failed request, with its own text.
    if (status == Available)
        emit getHinClientStatusSuccess();
    else
        emit getHinClientStatusError(tr("Hin client appears absent."));
}

} // namespace task
