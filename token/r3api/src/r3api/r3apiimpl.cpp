#include "r3apiimpl.h"

#include "r3apiinternal.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

Q_LOGGING_CATEGORY(r3ApiImplLogging, "ch.orlaxe.r3api.impl")

namespace vumo {

namespace {

// Codes that mean the token no longer answers at all.
bool tokenLost(uint32_t rc)
{
    switch (rc) {
    case 1: case 3: case 4: case 5: case 17: case 18: case 91:
        return true;
    default:
        return false;
    }
}

} // namespace

R3ApiImpl::R3ApiImpl() = default;

R3ApiImpl::~R3ApiImpl()
{
    qCDebug(r3ApiImplLogging) << "~R3ApiImpl";
    delete m_statusTimer.data();
    // A token that goes away must not keep one of the library's 16 handles.
    if (m_opened)
        R3API_Finalise(m_handle);
}

template<typename Fn>
uint32_t R3ApiImpl::locked(Fn fn)
{
    QMutexLocker lock(&m_mutex);
    return fn();
}

QSharedPointer<AbstractR3Api> R3ApiImpl::createInstance()
{
    return QSharedPointer<AbstractR3Api>(new R3ApiImpl);
}

uint32_t R3ApiImpl::initialise(Initialise_t *init)
{
    return locked([&] {
        const uint32_t rc = R3API_Initialise(init, &m_handle);
        m_opened = rc == 0;
        return rc;
    });
}

uint32_t R3ApiImpl::finalise()
{
    return locked([&] {
        m_opened = false;
        const uint32_t rc = R3API_Finalise(m_handle);
        // The number may soon name another token's connection; a failing
        // initialise closes whatever its handle names, so keep none.
        m_handle = 0;
        return rc;
    });
}

uint32_t R3ApiImpl::findDevices(FindDevices_t *d) { return locked([&] { return R3API_FindDevices(d); }); }
uint32_t R3ApiImpl::findMscMountPoint(FindMscMountPoint_t *p) { return locked([&] { return R3API_FindMscMountPoint(m_handle, p); }); }
uint32_t R3ApiImpl::getLastReturnCode() { return locked([&] { return R3API_GetLastReturnCode(m_handle); }); }
const char *R3ApiImpl::getReturnCodeText(R3ApiRc rc) { return R3API_GetReturnCodeText(rc); }
uint32_t R3ApiImpl::initPINPUK() { return locked([&] { return R3API_InitPINPUK(m_handle); }); }
uint32_t R3ApiImpl::setPUK() { return locked([&] { return R3API_SetPUK(m_handle); }); }
uint32_t R3ApiImpl::setPIN() { return locked([&] { return R3API_SetPIN(m_handle); }); }
uint32_t R3ApiImpl::unblockPIN() { return locked([&] { return R3API_UnblockPIN(m_handle); }); }
uint32_t R3ApiImpl::login() { return locked([&] { return R3API_Login(m_handle); }); }
uint32_t R3ApiImpl::logout() { return locked([&] { return R3API_Logout(m_handle); }); }
uint32_t R3ApiImpl::generateKeypair(GenerateKeypair_t *p) { return locked([&] { return R3API_GenerateKeypair(m_handle, p); }); }
uint32_t R3ApiImpl::createObject(CreateObject_t *p) { return locked([&] { return R3API_CreateObject(m_handle, p); }); }
uint32_t R3ApiImpl::deleteObject(DeleteObject_t *p) { return locked([&] { return R3API_DeleteObject(m_handle, p); }); }
uint32_t R3ApiImpl::generateRandom(GenerateRandom_t *p) { return locked([&] { return R3API_GenerateRandom(m_handle, p); }); }
uint32_t R3ApiImpl::findObjects(FindObjects_t *p) { return locked([&] { return R3API_FindObjects(m_handle, p); }); }
uint32_t R3ApiImpl::getAttributeValue(GetAttributeValue_t *p) { return locked([&] { return R3API_GetAttributeValue(m_handle, p); }); }
uint32_t R3ApiImpl::sign(Sign_t *p) { return locked([&] { return R3API_Sign(m_handle, p); }); }
uint32_t R3ApiImpl::getInfo(GetInfo_t *p) { return locked([&] { return R3API_GetInfo(p); }); }
uint32_t R3ApiImpl::setAttributeValue(SetAttribute_t *p) { return locked([&] { return R3API_SetAttributeValue(m_handle, p); }); }
uint32_t R3ApiImpl::getTokenInfo(GetTokenInfo_t *p) { return locked([&] { return R3API_GetTokenInfo(m_handle, p); }); }
uint32_t R3ApiImpl::generateKeypairExt(GenerateKeypairExt_t *p) { return locked([&] { return R3API_GenerateKeypairExt(m_handle, p); }); }
uint32_t R3ApiImpl::signExt(SignExt_t *p) { return locked([&] { return R3API_SignExt(m_handle, p); }); }
uint32_t R3ApiImpl::deleteKeypairExt(DeleteKeypairExt_t *p) { return locked([&] { return R3API_DeleteKeypairExt(m_handle, p); }); }
uint32_t R3ApiImpl::getKeypairInfoExt(KeypairExtInfo_t *p) { return locked([&] { return R3API_GetKeypairInfoExt(m_handle, p); }); }
uint32_t R3ApiImpl::exportKeypairExt(ExportKeypairExt_t *p) { return locked([&] { return R3API_ExportKeypairExt(m_handle, p); }); }
uint32_t R3ApiImpl::importKeypairExt(ImportKeypairExt_t *p) { return locked([&] { return R3API_ImportKeypairExt(m_handle, p); }); }
uint32_t R3ApiImpl::keypadInput(KeypadInput_t *p) { return locked([&] { return R3API_KeypadInput(m_handle, p); }); }
uint32_t R3ApiImpl::terminateKeypadInput() { return locked([&] { return R3API_TerminateKeypadInput(m_handle); }); }
uint32_t R3ApiImpl::clearKeypadPINFifo(ClearFifo_t *p) { return locked([&] { return R3API_ClearKeypadPINFifo(m_handle, p); }); }
uint32_t R3ApiImpl::compareKeypadPinFifo(CompareFifo_t *p) { return locked([&] { return R3API_CompareKeypadPinFifo(m_handle, p); }); }
uint32_t R3ApiImpl::keypadInputState(KeypadInputState_t *p) { return locked([&] { return R3API_KeypadInputState(m_handle, p); }); }
uint32_t R3ApiImpl::switchToClass1(SwitchToClass1_t *p) { return locked([&] { return R3API_SwitchToClass1(m_handle, p); }); }
uint32_t R3ApiImpl::switchToClass2(SwitchToClass2_t *p) { return locked([&] { return R3API_SwitchToClass2(m_handle, p); }); }
uint32_t R3ApiImpl::chooseCCIDSetup(ChooseCCIDSetup_t *p) { return locked([&] { return R3API_ChooseCCIDSetup(m_handle, p); }); }
uint32_t R3ApiImpl::initialiseAltCCID(InitialiseAltCCID_t *p) { return locked([&] { return R3API_InitialiseAltCCID(m_handle, p); }); }
uint32_t R3ApiImpl::finaliseAltCCID(FinaliseAltCCID_t *p) { return locked([&] { return R3API_FinaliseAltCCID(m_handle, p); }); }
uint32_t R3ApiImpl::getStatusAltCCID(GetStatusAltCCID_t *p) { return locked([&] { return R3API_GetStatusAltCCID(m_handle, p); }); }
uint32_t R3ApiImpl::xferApduAltCCID(XferApduAltCCID_t *p) { return locked([&] { return R3API_XferApduAltCCID(m_handle, p); }); }
uint32_t R3ApiImpl::initiateSwUpdate(InitiateSwUpdate_t *p) { return locked([&] { return R3API_InitiateSwUpdate(m_handle, p); }); }
uint32_t R3ApiImpl::getSwUpdateState(GetSwUpdateState_t *p) { return locked([&] { return R3API_GetSwUpdateState(m_handle, p); }); }
uint32_t R3ApiImpl::bostKeypad(BostKeypad_t *p) { return locked([&] { return R3API_BostKeypad(m_handle, p); }); }
uint32_t R3ApiImpl::bostSDCard(BostSDCard_t *p) { return locked([&] { return R3API_BostSDCard(m_handle, p); }); }
uint32_t R3ApiImpl::bostSmartCard(BostSmartCard_t *p) { return locked([&] { return R3API_BostSmartCard(m_handle, p); }); }
uint32_t R3ApiImpl::bostLed() { return locked([&] { return R3API_BostLed(m_handle); }); }
uint32_t R3ApiImpl::echoTest(EchoTest_t *p) { return locked([&] { return R3API_EchoTest(m_handle, p); }); }
uint32_t R3ApiImpl::rebootReader(unsigned int value) { return locked([&] { return R3API_RebootReader(m_handle, value); }); }
uint32_t R3ApiImpl::setKeypadParameter(SetKeypadParameter_t *p) { return locked([&] { return R3API_SetKeypadParameter(m_handle, p); }); }
uint32_t R3ApiImpl::getKeypadDebugParam(KeypadDebugParam_t *p) { return locked([&] { return R3API_GetKeypadDebugParam(m_handle, p); }); }
uint32_t R3ApiImpl::calibrateKeypad() { return locked([&] { return R3API_CalibrateKeypad(m_handle); }); }
uint32_t R3ApiImpl::sendKeyCodes(SendKeyCodesParam_t *p) { return locked([&] { return R3API_SendKeyCodes(m_handle, p); }); }

void R3ApiImpl::switchToClass2()
{
    for (uint32_t slot : {1u, 2u}) {
        SwitchToClass2_t record{slot};
        if (switchToClass2(&record) != 0)
            throw "SwitchToClass2 failed";
    }
    m_class2 = true;
}

void R3ApiImpl::keypadIputAndWait(int tokenId, bool retainPin, bool wait)
{
    m_stop = false;
    if (tokenId != 0 && !m_class2)
        switchToClass2();

    KeypadInput_t input{static_cast<uint32_t>(tokenId), retainPin ? 1u : 0u};
    const uint32_t rc = keypadInput(&input);
    if (rc != 0)
        return;
    qCDebug(r3ApiImplLogging) << rc;
    m_lostPolls = 0;
    m_lastDigits = 0;
    emit keypadInputStarted(tokenId);

    auto *timer = new QTimer;
    m_statusTimer = timer;
    connect(timer, &QTimer::timeout, this, &R3ApiImpl::getKeypadInputStatus);
    timer->start(100);

    if (!wait)
        return;
    qCDebug(r3ApiImplLogging) << "create EventLoop";
    QEventLoop loop;
    connect(this, &AbstractR3Api::keypadInputTerminated, &loop, &QEventLoop::quit);
    loop.exec();
}

void R3ApiImpl::stopKeypadIput()
{
    m_stop = true;
}

void R3ApiImpl::getKeypadInputStatus()
{
    KeypadInputState_t state{};
    const uint32_t rc = keypadInputState(&state);
    if (rc != 0) {
        // A token that stopped answering would otherwise keep the wait open for ever.
        if (tokenLost(rc) && ++m_lostPolls >= MaxLostPolls) {
            qCWarning(r3ApiImplLogging) << "keypad input ended, token lost, r3api_rc=" << rc
                                        << getReturnCodeText(rc);
            if (m_statusTimer)
                m_statusTimer->stop();
            emit keypadInputStatus(m_lastDigits, 2);
            emit keypadInputTerminated();
            if (m_statusTimer)
                m_statusTimer->deleteLater();
        }
        return;
    }
    m_lostPolls = 0;
    m_lastDigits = static_cast<int>(state.digits);
    emit keypadInputStatus(static_cast<int>(state.digits), static_cast<int>(state.state));
    if (state.state == 0 && !m_stop)
        return;
    endKeypadInput();
}

void R3ApiImpl::endKeypadInput()
{
    qCDebug(r3ApiImplLogging) << "stopped";
    if (m_statusTimer)
        m_statusTimer->stop();
    if (m_stop)
        emit keypadInputStatus(m_lastDigits, 2);
    terminateKeypadInput();
    emit keypadInputTerminated();
    if (m_statusTimer)
        m_statusTimer->deleteLater();
}

} // namespace vumo
