#pragma once

#include "abstractr3api.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>

#include <atomic>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(r3ApiImplLogging)

namespace vumo {

// One open token: keeps its handle, serialises every library call with a
// mutex and runs PIN entry on the token's keypad.
class R3ApiImpl : public AbstractR3Api
{
    Q_OBJECT

public:
    R3ApiImpl();
    // Closes the token's handle when this object opened it.
    ~R3ApiImpl() override;

    QSharedPointer<AbstractR3Api> createInstance() override;
    uint32_t initialise(Initialise_t *init) override;
    uint32_t finalise() override;
    uint32_t findDevices(FindDevices_t *devices) override;
    uint32_t findMscMountPoint(FindMscMountPoint_t *mountPoint) override;
    uint32_t getLastReturnCode() override;
    const char *getReturnCodeText(R3ApiRc rc) override;
    uint32_t initPINPUK() override;
    uint32_t setPUK() override;
    uint32_t setPIN() override;
    uint32_t unblockPIN() override;
    uint32_t login() override;
    uint32_t logout() override;
    uint32_t generateKeypair(GenerateKeypair_t *p) override;
    uint32_t createObject(CreateObject_t *p) override;
    uint32_t deleteObject(DeleteObject_t *p) override;
    uint32_t generateRandom(GenerateRandom_t *p) override;
    uint32_t findObjects(FindObjects_t *p) override;
    uint32_t getAttributeValue(GetAttributeValue_t *p) override;
    uint32_t sign(Sign_t *p) override;
    uint32_t getInfo(GetInfo_t *p) override;
    uint32_t setAttributeValue(SetAttribute_t *p) override;
    uint32_t getTokenInfo(GetTokenInfo_t *p) override;
    uint32_t generateKeypairExt(GenerateKeypairExt_t *p) override;
    uint32_t signExt(SignExt_t *p) override;
    uint32_t deleteKeypairExt(DeleteKeypairExt_t *p) override;
    uint32_t getKeypairInfoExt(KeypairExtInfo_t *p) override;
    uint32_t exportKeypairExt(ExportKeypairExt_t *p) override;
    uint32_t importKeypairExt(ImportKeypairExt_t *p) override;
    uint32_t keypadInput(KeypadInput_t *p) override;
    uint32_t terminateKeypadInput() override;
    uint32_t clearKeypadPINFifo(ClearFifo_t *p) override;
    uint32_t compareKeypadPinFifo(CompareFifo_t *p) override;
    uint32_t keypadInputState(KeypadInputState_t *p) override;
    uint32_t switchToClass1(SwitchToClass1_t *p) override;
    uint32_t switchToClass2(SwitchToClass2_t *p) override;
    uint32_t chooseCCIDSetup(ChooseCCIDSetup_t *p) override;
    uint32_t initialiseAltCCID(InitialiseAltCCID_t *p) override;
    uint32_t finaliseAltCCID(FinaliseAltCCID_t *p) override;
    uint32_t getStatusAltCCID(GetStatusAltCCID_t *p) override;
    uint32_t xferApduAltCCID(XferApduAltCCID_t *p) override;
    uint32_t initiateSwUpdate(InitiateSwUpdate_t *p) override;
    uint32_t getSwUpdateState(GetSwUpdateState_t *p) override;
    uint32_t bostKeypad(BostKeypad_t *p) override;
    uint32_t bostSDCard(BostSDCard_t *p) override;
    uint32_t bostSmartCard(BostSmartCard_t *p) override;
    uint32_t bostLed() override;
    uint32_t echoTest(EchoTest_t *p) override;
    uint32_t rebootReader(unsigned int value) override;
    uint32_t setKeypadParameter(SetKeypadParameter_t *p) override;
    uint32_t getKeypadDebugParam(KeypadDebugParam_t *p) override;
    uint32_t calibrateKeypad() override;
    uint32_t sendKeyCodes(SendKeyCodesParam_t *p) override;

    // Switches both reader slots to class 2; throws "SwitchToClass2 failed".
    void switchToClass2();
    void keypadIputAndWait(int tokenId, bool retainPin, bool wait) override;
    void stopKeypadIput() override;

    uint32_t handle() const { return m_handle; }
    bool ok() const { return m_status == 0; }

    // Consecutive status polls that failed for lack of the token before a
    // running PIN entry is given up.
    static constexpr int MaxLostPolls = 3;

protected slots:
    void getKeypadInputStatus();

private:
    template<typename Fn>
    uint32_t locked(Fn fn);
    void endKeypadInput();

    QMutex m_mutex;
    uint32_t m_handle = 0;
    bool m_opened = false;
    std::atomic_bool m_stop{false};
    bool m_class2 = false;
    QPointer<QTimer> m_statusTimer;
    uint32_t m_status = 0;
    int m_lostPolls = 0;
    int m_lastDigits = 0;
};

} // namespace vumo
