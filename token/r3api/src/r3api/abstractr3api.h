#pragma once

#include "r3api.h"

#include <QObject>
#include <QSharedPointer>

namespace vumo {

// The device API as an object: one virtual operation per library call, so
// that the token layer can be given another implementation.
class AbstractR3Api : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~AbstractR3Api() override = default;

    virtual QSharedPointer<AbstractR3Api> createInstance() = 0;
    virtual uint32_t initialise(Initialise_t *init) = 0;
    virtual uint32_t finalise() = 0;
    virtual uint32_t findDevices(FindDevices_t *devices) = 0;
    virtual uint32_t findMscMountPoint(FindMscMountPoint_t *mountPoint) = 0;
    virtual uint32_t getLastReturnCode() = 0;
    virtual const char *getReturnCodeText(R3ApiRc rc) = 0;
    virtual uint32_t initPINPUK() = 0;
    virtual uint32_t setPUK() = 0;
    virtual uint32_t setPIN() = 0;
    virtual uint32_t unblockPIN() = 0;
    virtual uint32_t login() = 0;
    virtual uint32_t logout() = 0;
    virtual uint32_t generateKeypair(GenerateKeypair_t *p) = 0;
    virtual uint32_t createObject(CreateObject_t *p) = 0;
    virtual uint32_t deleteObject(DeleteObject_t *p) = 0;
    virtual uint32_t generateRandom(GenerateRandom_t *p) = 0;
    virtual uint32_t findObjects(FindObjects_t *p) = 0;
    virtual uint32_t getAttributeValue(GetAttributeValue_t *p) = 0;
    virtual uint32_t sign(Sign_t *p) = 0;
    virtual uint32_t getInfo(GetInfo_t *p) = 0;
    virtual uint32_t setAttributeValue(SetAttribute_t *p) = 0;
    virtual uint32_t getTokenInfo(GetTokenInfo_t *p) = 0;
    virtual uint32_t generateKeypairExt(GenerateKeypairExt_t *p) = 0;
    virtual uint32_t signExt(SignExt_t *p) = 0;
    virtual uint32_t deleteKeypairExt(DeleteKeypairExt_t *p) = 0;
    virtual uint32_t getKeypairInfoExt(KeypairExtInfo_t *p) = 0;
    virtual uint32_t exportKeypairExt(ExportKeypairExt_t *p) = 0;
    virtual uint32_t importKeypairExt(ImportKeypairExt_t *p) = 0;
    virtual uint32_t keypadInput(KeypadInput_t *p) = 0;
    virtual uint32_t terminateKeypadInput() = 0;
    virtual uint32_t clearKeypadPINFifo(ClearFifo_t *p) = 0;
    virtual uint32_t compareKeypadPinFifo(CompareFifo_t *p) = 0;
    virtual uint32_t keypadInputState(KeypadInputState_t *p) = 0;
    virtual uint32_t switchToClass1(SwitchToClass1_t *p) = 0;
    virtual uint32_t switchToClass2(SwitchToClass2_t *p) = 0;
    virtual uint32_t chooseCCIDSetup(ChooseCCIDSetup_t *p) = 0;
    virtual uint32_t initialiseAltCCID(InitialiseAltCCID_t *p) = 0;
    virtual uint32_t finaliseAltCCID(FinaliseAltCCID_t *p) = 0;
    virtual uint32_t getStatusAltCCID(GetStatusAltCCID_t *p) = 0;
    virtual uint32_t xferApduAltCCID(XferApduAltCCID_t *p) = 0;
    virtual uint32_t initiateSwUpdate(InitiateSwUpdate_t *p) = 0;
    virtual uint32_t getSwUpdateState(GetSwUpdateState_t *p) = 0;
    virtual uint32_t bostKeypad(BostKeypad_t *p) = 0;
    virtual uint32_t bostSDCard(BostSDCard_t *p) = 0;
    virtual uint32_t bostSmartCard(BostSmartCard_t *p) = 0;
    virtual uint32_t bostLed() = 0;
    virtual uint32_t echoTest(EchoTest_t *p) = 0;
    virtual uint32_t rebootReader(unsigned int value) = 0;
    virtual uint32_t setKeypadParameter(SetKeypadParameter_t *p) = 0;
    virtual uint32_t getKeypadDebugParam(KeypadDebugParam_t *p) = 0;
    virtual uint32_t calibrateKeypad() = 0;
    virtual uint32_t sendKeyCodes(SendKeyCodesParam_t *p) = 0;
    virtual void keypadIputAndWait(int tokenId, bool retainPin, bool wait) = 0;
    virtual void stopKeypadIput() = 0;

signals:
    void keypadInputStarted(int tokenId);
    void keypadInputTerminated();
    void keypadInputStatus(int digits, int state);
};

} // namespace vumo
