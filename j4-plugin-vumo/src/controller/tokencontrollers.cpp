#include "controller/tokencontrollers.h"

#include "vumo_services.pb.h"

#include <vumo/vumo.h>
#include <vumo/vumomanager.h>

namespace {

const QString &unknownSerial()
{
    static const QString text = QStringLiteral("Vumo with this serial not found.");
    return text;
}

// The registry's key: the captured letters and digits as they are.
QByteArray serialNumber(const QString &text)
{
    return text.toLocal8Bit();
}

} // namespace

void TokenListController::process()
{
    vumo::services::TokenListResponse response;
    if (m_vumoManager) {
        m_vumoManager->refresh();
        for (const vumo::VumoPtr &token : m_vumoManager->list()) {
            if (const vumo::DeviceInfoPtr info = token->deviceInfo())
                *response.add_list() = *info;
        }
    }
    QByteArray body;
    m_jsonProcessor.setFormatSource(&response);
    m_jsonProcessor.format(body);
    m_jsonProcessor.setFormatSource(nullptr);
    respondOk(body);
}

void TokenController::process()
{
    if (m_texts.size() != 2) {
        respondBadRequest();
        return;
    }
    const vumo::VumoPtr token = m_vumoManager ? m_vumoManager->findVumo(serialNumber(m_texts.at(1))) : vumo::VumoPtr();
    if (!token) {
        respondNotFound(unknownSerial());
        return;
    }
    processToken(*token);
}

void TokenGetController::processToken(vumo::Vumo &token)
{
    const vumo::DeviceInfoPtr info = token.deviceInfo();
    vumo::DeviceInfo empty;
    QByteArray body;
    m_jsonProcessor.setFormatSource(info ? info.data() : &empty);
    m_jsonProcessor.format(body);
    m_jsonProcessor.setFormatSource(nullptr);
    respondOk(body);
}

void TokenInitializeController::processToken(vumo::Vumo &token)
{
    token.initalize();
    respondOk(QByteArray());
}

void TokenLoginController::processToken(vumo::Vumo &token)
{
    if (!token.login()) {
        respondForbidden();
        return;
    }
    respondOk(QByteArray());
}

void TokenLogoutController::processToken(vumo::Vumo &token)
{
    token.logout();
    // The token layer only logs a refused log-out; the device information
    // it re-reads afterwards tells whether the token is still logged in.
    const vumo::DeviceInfoPtr info = token.deviceInfo();
    if (info && info->token0_is_logged_in() != 0) {
        respondFailed(QStringLiteral("Logout failed."));
        return;
    }
    respondOk(QByteArray());
}

void ObjectListController::process()
{
    if (m_texts.size() != 2) {
        respondBadRequest();
        return;
    }
    const vumo::VumoPtr token = m_vumoManager ? m_vumoManager->findVumo(serialNumber(m_texts.at(1))) : vumo::VumoPtr();
    if (!token) {
        respondNotFound();
        return;
    }
    vumo::services::ObjectListResponse response;
    const vumo::ObjectMap &objects = token->objectList();
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it.value())
            *response.add_list() = *it.value();
    }
    QByteArray body;
    m_jsonProcessor.setFormatSource(&response);
    m_jsonProcessor.format(body);
    m_jsonProcessor.setFormatSource(nullptr);
    respondOk(body);
}

void ObjectGetController::process()
{
    if (m_texts.size() != 3) {
        respondBadRequest();
        return;
    }
    const vumo::VumoPtr token = m_vumoManager ? m_vumoManager->findVumo(serialNumber(m_texts.at(1))) : vumo::VumoPtr();
    if (!token) {
        respondNotFound(unknownSerial());
        return;
    }
    // Leading zeros are fine; a number beyond 64 bits reads as 0.
    const quint64 id = m_texts.at(2).toULongLong(nullptr, 10);
    const vumo::ObjectPtr object = token->findObject(id);
    if (!object) {
        respondNotFound();
        return;
    }
    QByteArray body;
    m_jsonProcessor.setFormatSource(object.data());
    m_jsonProcessor.format(body);
    m_jsonProcessor.setFormatSource(nullptr);
    respondOk(body);
}
