#pragma once

// The r3 device API: C-style calls that drive the security token in
// telegrams. Records are passed by pointer and written back only on success.

#include <cstddef>
#include <cstdint>

typedef uint32_t R3ApiRc;

enum R3ApiReturnCode : R3ApiRc {
    R3API_RC_SUCCESS = 0,
    R3API_RC_FAILED = 1,
    R3API_RC_SEND_FAILED = 3,
    R3API_RC_RECV_FAILED = 4,
    R3API_RC_TIMEOUT = 5,
    R3API_RC_INVALID_STRUCT = 6,
    R3API_RC_INVALID_PARAM0 = 7,
    R3API_RC_INVALID_PARAM1 = 8,
    R3API_RC_INVALID_PARAM2 = 9,
    R3API_RC_INVALID_PARAM3 = 10,
    R3API_RC_NO_R3API = 17,
    R3API_RC_NO_DEVICE = 18,
    R3API_RC_NOT_SUPPORTED = 19,
    R3API_RC_SHARING_VIOLATION = 30,
    R3API_RC_PINS_NOT_EQUAL = 32,
    R3API_RC_NOT_ENOUGH_PINS = 33,
    R3API_RC_OBJECT_NOT_FOUND = 40,
    R3API_RC_AUTH_FAILED = 43,
    R3API_RC_ACTION_DENIED = 44,
    R3API_RC_BUFFER_TOO_SMALL = 48,
    R3API_RC_NO_R3HW_DEVICE = 49,
    R3API_RC_MULTIPLE_R3HW_DEVICES = 50,
    R3API_RC_PIN_BLOCKED = 60,
    R3API_RC_NO_MORE_HANDLES = 90,
    R3API_RC_INVALID_HANDLE = 91,
};

enum : uint32_t {
    R3API_IF_DRIVE = 0,   // the token's mounted volume
    R3API_IF_DRIVER = 1,  // USB bulk interface
    R3API_IF_NETWORK = 2, // TCP
};

enum : uint32_t {
    R3API_MODE_AUTO = 0,
    R3API_MODE_PATH = 1,
    R3API_MODE_SERIAL = 2,
    R3API_MODE_NETWORK = 3,
};

enum : uint32_t {
    R3API_DEVSTATE_NONE = 0,
    R3API_DEVSTATE_IN_USE = 1,
    R3API_DEVSTATE_INFO_UNREADABLE = 2,
    R3API_DEVSTATE_READY = 3,
};

constexpr unsigned R3API_MAX_HANDLES = 16;
constexpr unsigned R3API_HANDLE_BASE = 0x1000;
constexpr unsigned R3API_MAX_DEVICES = 16;

extern "C" {

struct Initialise_t {
    char path[128];
    unsigned char serialNumber[8];
    uint32_t mode;
    uint32_t interfaceType;
};

struct FindDevices_t {
    uint32_t count;
    uint32_t interfaceType[16];
    uint32_t state[16];
    unsigned char serialNumber[16][8];
};

struct FindMscMountPoint_t {
    uint32_t reserved;
    char mountPoint[128];
};

struct GetTokenInfo_t {
    char label[32];
    char manufacturerId[32];
    char model[16];
    unsigned char serialNumber[8];
    uint32_t maxPinLen;
    uint32_t minPinLen;
    uint32_t bluetoothFlags;
    uint32_t rfu1;
    uint32_t rfu2;
    uint32_t rfu3;
    uint8_t hardwareMajorVersion;
    uint8_t hardwareMinorVersion;
    uint8_t firmwareMajorVersion;
    uint8_t firmwareMinorVersion;
    int32_t firmwareBuildNumber;
    char optionalVersionText[128];
    uint32_t maxPinTry;
    uint32_t maxPukTry;
    uint32_t pinTryLeft;
    uint32_t pukTryLeft;
    uint32_t token0IsInitialised;
    uint32_t token0IsLoggedIn;
    uint32_t nofToken2Insertions;
};

struct GenerateKeypair_t {
    uint32_t keyParameter;
    unsigned char *publicKey;
    uint32_t length;
};

struct GenerateKeypairExt_t {
    uint32_t parameter1;
    uint32_t parameter2;
    unsigned char *publicKey;
    uint32_t length;
};

struct ExportKeypairExt_t {
    uint32_t parameter1;
    uint32_t parameter2;
    unsigned char *buffer;
    uint32_t length;
};

struct ImportKeypairExt_t {
    uint32_t parameter1;
    uint32_t parameter2;
    const unsigned char *data;
    uint32_t length;
};

struct CreateObject_t {
    unsigned char objectId[20];
    const unsigned char *data;
    uint32_t length;
};

struct DeleteObject_t {
    unsigned char objectId[20];
};

struct GenerateRandom_t {
    unsigned char data[64];
    uint32_t length;
};

struct FindObjects_t {
    uint32_t filter; // the maximum count wanted
    uint32_t count;
    unsigned char objectIds[16][20];
};

struct GetAttributeValue_t {
    unsigned char objectId[20];
    unsigned char *buffer;
    uint32_t length;
};

struct SetAttribute_t {
    unsigned char data[32];
};

struct Sign_t {
    const unsigned char *data;
    uint32_t dataLength;
    unsigned char *signature;
    uint32_t signatureLength;
    uint32_t keyReference;
};

struct SignExt_t {
    const unsigned char *data;
    uint32_t dataLength;
    unsigned char *signature;
    uint32_t signatureLength;
    uint32_t keyReference;
    uint32_t parameter2;
};

struct DeleteKeypairExt_t {
    uint32_t value;
};

struct KeypairExtInfo_t {
    uint32_t count;
    uint32_t entries[20];
};

struct GetInfo_t {
    char manufacturer[32];
    char description[32];
    uint16_t number16;
    uint32_t number32;
};

struct KeypadInput_t {
    uint32_t tokenId;
    uint32_t retainPin;
};

struct KeypadInputState_t {
    uint32_t digits;
    uint32_t state; // 0 running, 1 completed, 2 cancelled
    uint32_t reserved[3];
};

struct ClearFifo_t {
    uint32_t tokenId;
};

struct CompareFifo_t {
    uint32_t tokenId;
};

struct SwitchToClass1_t {
    uint32_t slot;
};

struct SwitchToClass2_t {
    uint32_t slot;
};

struct ChooseCCIDSetup_t {
    uint32_t value1;
    uint32_t value2;
};

struct InitialiseAltCCID_t {
    uint32_t slot;
    uint32_t atrLength;
    unsigned char atr[128];
};

struct FinaliseAltCCID_t {
    uint32_t slot;
};

struct GetStatusAltCCID_t {
    uint32_t statusSlot1;
    uint32_t statusSlot2;
};

struct XferApduAltCCID_t {
    uint32_t slot;
    uint32_t commandLength;
    const unsigned char *command;
    uint32_t responseLength;
    unsigned char *response;
    uint32_t timeout; // ms, 0 means 4000
};

struct InitiateSwUpdate_t {
    uint32_t value;
    char fileName[256];
};

struct GetSwUpdateState_t {
    unsigned char state[16];
};

struct BostKeypad_t {
    uint32_t duration;
};

struct BostSDCard_t {
    unsigned char data[500];
    uint32_t length;
};

struct BostSmartCard_t {
    uint32_t slot;
    uint32_t length;
    unsigned char data[32];
};

struct EchoTest_t {
    unsigned char data[500];
    unsigned char echo[500];
    uint32_t length;
};

struct SetKeypadParameter_t {
    uint32_t value1;
    uint32_t value2;
    uint16_t value3;
    uint32_t value4;
    uint32_t value5;
    uint32_t value6;
    unsigned char data[32];
};

struct KeypadDebugParam_t {
    unsigned char data[128];
};

struct SendKeyCodesParam_t {
    char keyCodes[256];
};

// Library core
R3ApiRc R3API_Initialise(Initialise_t *init, uint32_t *handle);
R3ApiRc R3API_Finalise(uint32_t handle);
R3ApiRc R3API_FindDevices(FindDevices_t *devices);
R3ApiRc R3API_FindMscMountPoint(uint32_t handle, FindMscMountPoint_t *mountPoint);
R3ApiRc R3API_GetLastReturnCode(uint32_t handle);
const char *R3API_GetReturnCodeText(R3ApiRc rc);

// Device functions
R3ApiRc R3API_InitPINPUK(uint32_t handle);
R3ApiRc R3API_SetPIN(uint32_t handle);
R3ApiRc R3API_Login(uint32_t handle);
R3ApiRc R3API_Logout(uint32_t handle);
R3ApiRc R3API_SetPUK(uint32_t handle);
R3ApiRc R3API_UnblockPIN(uint32_t handle);
R3ApiRc R3API_GenerateKeypair(uint32_t handle, GenerateKeypair_t *p);
R3ApiRc R3API_CreateObject(uint32_t handle, CreateObject_t *p);
R3ApiRc R3API_DeleteObject(uint32_t handle, DeleteObject_t *p);
R3ApiRc R3API_GenerateKeypairExt(uint32_t handle, GenerateKeypairExt_t *p);
R3ApiRc R3API_GenerateRandom(uint32_t handle, GenerateRandom_t *p);
R3ApiRc R3API_FindObjects(uint32_t handle, FindObjects_t *p);
R3ApiRc R3API_GetAttributeValue(uint32_t handle, GetAttributeValue_t *p);
R3ApiRc R3API_Sign(uint32_t handle, Sign_t *p);
R3ApiRc R3API_SignExt(uint32_t handle, SignExt_t *p);
R3ApiRc R3API_DeleteKeypairExt(uint32_t handle, DeleteKeypairExt_t *p);
R3ApiRc R3API_GetKeypairInfoExt(uint32_t handle, KeypairExtInfo_t *p);
R3ApiRc R3API_ExportKeypairExt(uint32_t handle, ExportKeypairExt_t *p);
R3ApiRc R3API_ImportKeypairExt(uint32_t handle, ImportKeypairExt_t *p);
R3ApiRc R3API_SignWithPinAndSerNo(uint32_t handle, Sign_t *p);
R3ApiRc R3API_SetAttributeValue(uint32_t handle, SetAttribute_t *p);
R3ApiRc R3API_GetTokenInfo(uint32_t handle, GetTokenInfo_t *p);
R3ApiRc R3API_GetInfo(GetInfo_t *p);
R3ApiRc R3API_KeypadInput(uint32_t handle, KeypadInput_t *p);
R3ApiRc R3API_KeypadInputState(uint32_t handle, KeypadInputState_t *p);
R3ApiRc R3API_SwitchToClass1(uint32_t handle, SwitchToClass1_t *p);
R3ApiRc R3API_SwitchToClass2(uint32_t handle, SwitchToClass2_t *p);
R3ApiRc R3API_TerminateKeypadInput(uint32_t handle);
R3ApiRc R3API_ClearKeypadPINFifo(uint32_t handle, ClearFifo_t *p);
R3ApiRc R3API_SetKeypadBehaviour(uint32_t handle, uint32_t behaviour);
R3ApiRc R3API_GetKeypadBehaviour(uint32_t handle, uint32_t *behaviour);
R3ApiRc R3API_CompareKeypadPinFifo(uint32_t handle, CompareFifo_t *p);
R3ApiRc R3API_InitiateNormalKeypadInput(uint32_t handle);
R3ApiRc R3API_GetNormalKeypadInput(uint32_t handle, char *buffer, uint32_t size);
R3ApiRc R3API_UserAttention(uint32_t handle, const uint32_t *values);
R3ApiRc R3API_InitiateSwUpdate(uint32_t handle, InitiateSwUpdate_t *p);
R3ApiRc R3API_GetSwUpdateState(uint32_t handle, GetSwUpdateState_t *p);
R3ApiRc R3API_DLA_InitiateUpdate(uint32_t handle);
R3ApiRc R3API_DLA_SendUpdateBlock(uint32_t handle, uint32_t blockNumber, const unsigned char *data, int32_t length);
R3ApiRc R3API_DLA_FinaliseUpdate(uint32_t handle);
R3ApiRc R3API_BostKeypad(uint32_t handle, BostKeypad_t *p);
R3ApiRc R3API_BostSDCard(uint32_t handle, BostSDCard_t *p);
R3ApiRc R3API_BostSmartCard(uint32_t handle, BostSmartCard_t *p);
R3ApiRc R3API_BostLed(uint32_t handle);
R3ApiRc R3API_BostKeypadChipComm(uint32_t handle, uint32_t *result);
R3ApiRc R3API_BostWriteSerNo(uint32_t handle, uint64_t serialNumber);
R3ApiRc R3API_ChooseCCIDSetup(uint32_t handle, ChooseCCIDSetup_t *p);
R3ApiRc R3API_InitialiseAltCCID(uint32_t handle, InitialiseAltCCID_t *p);
R3ApiRc R3API_FinaliseAltCCID(uint32_t handle, FinaliseAltCCID_t *p);
R3ApiRc R3API_GetStatusAltCCID(uint32_t handle, GetStatusAltCCID_t *p);
R3ApiRc R3API_XferApduAltCCID(uint32_t handle, XferApduAltCCID_t *p);
R3ApiRc R3API_EchoTest(uint32_t handle, EchoTest_t *p);
R3ApiRc R3API_RebootReader(uint32_t handle, uint32_t value);
R3ApiRc R3API_SetKeypadParameter(uint32_t handle, SetKeypadParameter_t *p);
R3ApiRc R3API_GetKeypadDebugParam(uint32_t handle, KeypadDebugParam_t *p);
R3ApiRc R3API_CalibrateKeypad(uint32_t handle);
R3ApiRc R3API_SendKeyCodes(uint32_t handle, SendKeyCodesParam_t *p);

} // extern "C"

static_assert(sizeof(GetTokenInfo_t) == 276, "token information travels as 276 bytes");
static_assert(offsetof(GetTokenInfo_t, serialNumber) == 80, "serial number at 80");
static_assert(offsetof(GetTokenInfo_t, hardwareMajorVersion) == 112, "versions at 112");
static_assert(offsetof(GetTokenInfo_t, optionalVersionText) == 120, "version text at 120");
static_assert(offsetof(GetTokenInfo_t, nofToken2Insertions) == 272, "last field at 272");
