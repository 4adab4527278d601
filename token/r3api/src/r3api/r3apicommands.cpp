#include "r3api.h"

#include "finddev.h"
#include "r3apiinternal.h"
#include "tgcomm.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace {

const std::vector<R3Command> commandTable = {
    // function, code, answer bytes, timeout / polling / initial delay, used by the system
    {"InitPINPUK", 0x1100, 4, 8000, 100, 200, false},
    {"SetPIN", 0x1101, 4, 8000, 100, 200, false},
    {"Login", 0x1102, 4, 8000, 100, 200, true},
    {"Logout", 0x1103, 4, 4000, 10, 10, true},
    {"SetPUK", 0x1105, 4, 8000, 100, 200, false},
    {"UnblockPIN", 0x1106, 4, 8000, 100, 200, false},
    {"GenerateKeypair", 0x1110, 2056, 30000, 5000, 10000, true},
    {"CreateObject", 0x1111, 4, 4000, 10, 10, true},
    {"DeleteObject", 0x1112, 4, 4000, 10, 10, true},
    {"GenerateKeypairExt", 0x1113, 2056, 30000, 5000, 10000, false},
    {"GenerateRandom", 0x1120, 68, 4000, 10, 10, false},
    {"FindObjects", 0x1121, 328, 4000, 10, 10, true},
    {"GetAttributeValue", 0x1122, 3076, 4000, 10, 10, true},
    {"Sign", 0x1123, 2056, 8000, 100, 400, true},
    {"SignExt", 0x1124, 2056, 8000, 100, 400, false},
    {"DeleteKeypairExt", 0x1125, 4, 4000, 10, 10, false},
    {"GetKeypairInfoExt", 0x1126, 88, 4000, 10, 10, false},
    {"ExportKeypairExt", 0x1127, 3072, 4000, 10, 10, false},
    {"ImportKeypairExt", 0x1128, 4, 4000, 10, 10, false},
    {"SignWithPinAndSerNo", 0x1129, 2056, 8000, 100, 400, false},
    {"SetAttributeValue", 0x1131, 4, 4000, 10, 10, false},
    {"GetTokenInfo", 0x1132, 280, 4000, 10, 10, true},
    {"KeypadInput", 0x1200, 4, 4000, 10, 10, true},
    {"KeypadInputState", 0x1201, 24, 4000, 10, 10, true},
    {"SwitchToClass1", 0x1202, 4, 4000, 10, 10, false},
    {"SwitchToClass2", 0x1203, 4, 4000, 10, 10, true},
    {"TerminateKeypadInput", 0x1204, 4, 4000, 10, 10, true},
    {"ClearKeypadPINFifo", 0x1205, 4, 4000, 10, 10, true},
    {"SetKeypadBehaviour", 0x1206, 4, 4000, 10, 10, false},
    {"GetKeypadBehaviour", 0x1207, 8, 4000, 10, 10, false},
    {"CompareKeypadPinFifo", 0x1208, 4, 4000, 10, 10, true},
    {"InitiateNormalKeypadInput", 0x1209, 4, 4000, 10, 10, false},
    {"GetNormalKeypadInput", 0x120A, 40, 4000, 10, 10, false},
    {"UserAttention", 0x120B, 4, 4000, 10, 10, false},
    {"InitiateSwUpdate", 0x1300, 4, 4000, 10, 10, false},
    {"GetSwUpdateState", 0x1301, 20, 4000, 10, 10, false},
    {"DLA_InitiateUpdate", 0x1305, 16, 8000, 10, 10, false},
    {"DLA_SendUpdateBlock", 0x1306, 16, 4000, 10, 10, false},
    {"DLA_FinaliseUpdate", 0x1307, 16, 90000, 10, 10, false},
    {"BostKeypad", 0x1400, 4, 4000, 10, 10, false},
    {"BostSDCard", 0x1401, 4, 15000, 10, 10, false},
    {"BostSmartCard", 0x1402, 40, 4000, 10, 10, false},
    {"BostLed", 0x1403, 4, 4000, 10, 10, false},
    {"BostKeypadChipComm", 0x1404, 8, 4000, 10, 10, false},
    {"BostWriteSerNo", 0x1405, 16, 4000, 10, 10, false},
    {"ChooseCCIDSetup", 0x1500, 4, 4000, 10, 10, false},
    {"InitialiseAltCCID", 0x1501, 136, 8000, 10, 10, true},
    {"FinaliseAltCCID", 0x1502, 4, 4000, 10, 10, true},
    {"GetStatusAltCCID", 0x1503, 12, 4000, 10, 10, true},
    {"XferApduAltCCID", 0x1504, 3072, 4000, 10, 10, true},
    {"EchoTest", 0x2000, 8, 4000, 10, 10, false},
    {"RebootReader", 0x2004, 4, 10000, 10, 10, false},
    {"SetKeypadParameter", 0x2005, 4, 4000, 10, 10, false},
    {"GetKeypadDebugParam", 0x2006, 132, 4000, 10, 10, false},
    {"CalibrateKeypad", 0x2007, 4, 6000, 10, 10, false},
    {"SendKeyCodes", 0x2008, 4, 4000, 10, 10, false},
};

// An exchange that only brings data from the token is announced under the
// command's code with its leading digit 1 turned into 4 (0x1110 -> 0x4110).
uint32_t pullOnlyCode(uint32_t code)
{
    return 0x4000 | (code & 0x0FFF);
}

// One device function call: its table entry and the handle's transport.
struct Call {
    const R3Command &command;
    TgComm *tg = nullptr;
    std::vector<unsigned char> answer;

    explicit Call(const char *function) : command(r3Command(function)) {}

    R3ApiRc open(uint32_t handle) { return internalMapHandleToTgComm(handle, &tg); }

    R3ApiRc exchange(const Telegram &telegram, unsigned int answerBytes, unsigned int timeoutMs)
    {
        return internalExchange(tg, telegram, answer, answerBytes, timeoutMs, command.pollMs, command.delayMs);
    }
    R3ApiRc exchange(const Telegram &telegram) { return exchange(telegram, command.answerBytes, command.timeoutMs); }

    uint32_t word(unsigned int offset) const { return getLE32(answer.data() + offset); }

    // Delivers an inline variable-length result (length at 4, data at 8).
    R3ApiRc deliverInline(unsigned char *buffer, uint32_t &length, unsigned int offset = 4)
    {
        const uint32_t delivered = word(offset);
        // An answer cannot carry more than it holds.
        if (delivered > answer.size() - offset - 4)
            return 1;
        if (delivered > length) {
            length = 0;
            return 48;
        }
        std::memcpy(buffer, answer.data() + offset + 4, delivered);
        length = delivered;
        return 0;
    }

    R3ApiRc pull(unsigned char *buffer, uint32_t &length)
    {
        unsigned int capacity = length;
        const R3ApiRc rc = DoPullDataExchange(tg, buffer, capacity);
        if (rc == 0)
            length = capacity;
        return rc;
    }
};

#define R3_OPEN(call, handle)                  \
    do {                                       \
        const R3ApiRc openRc = call.open(handle); \
        if (openRc != 0)                       \
            return openRc;                     \
    } while (false)

#define R3_TRY(expr)                 \
    do {                             \
        const R3ApiRc tryRc = (expr); \
        if (tryRc != 0)              \
            return tryRc;            \
    } while (false)

R3ApiRc plain(const char *function, uint32_t handle)
{
    Call call(function);
    R3_OPEN(call, handle);
    return call.exchange(Telegram(call.command.code));
}

R3ApiRc withValue(const char *function, uint32_t handle, uint32_t value)
{
    Call call(function);
    R3_OPEN(call, handle);
    return call.exchange(Telegram(call.command.code).u32(value));
}

// Key generation: the public key comes back inline or by a pull.
R3ApiRc generate(const char *function, uint32_t handle, Telegram (*build)(uint32_t code, const void *record),
                 const void *record, unsigned char *buffer, uint32_t &length)
{
    Call call(function);
    R3_OPEN(call, handle);
    const Telegram telegram = build(call.command.code, record);
    const unsigned int timeout = call.command.timeoutMs + 30 * length;
    if (call.tg->pushPullTransferNecessary()) {
        R3_TRY(InitDataExchange(call.tg, pullOnlyCode(call.command.code)));
        R3_TRY(call.exchange(telegram, 4, timeout));
        return call.pull(buffer, length);
    }
    R3_TRY(call.exchange(telegram, call.command.answerBytes, timeout));
    return call.deliverInline(buffer, length);
}

R3ApiRc signCall(const char *function, uint32_t handle, const unsigned char *data, uint32_t dataLength,
                 unsigned char *signature, uint32_t &signatureLength, uint32_t keyReference,
                 const uint32_t *parameter2)
{
    Call call(function);
    R3_OPEN(call, handle);
    Telegram telegram(call.command.code);
    telegram.u32(keyReference);
    if (parameter2)
        telegram.u32(*parameter2);
    if (call.tg->pushPullTransferNecessary()) {
        R3_TRY(InitDataExchange(call.tg, call.command.code));
        R3_TRY(DoPushDataExchange(call.tg, data, dataLength));
        R3_TRY(call.exchange(telegram, 4, call.command.timeoutMs));
        return call.pull(signature, signatureLength);
    }
    if (dataLength > 2048)
        return 8;
    telegram.u32(dataLength).bytes(data, dataLength);
    R3_TRY(call.exchange(telegram));
    return call.deliverInline(signature, signatureLength);
}

} // namespace

const std::vector<R3Command> &r3CommandTable()
{
    return commandTable;
}

const R3Command &r3Command(const char *function)
{
    for (const R3Command &command : commandTable) {
        if (std::strcmp(command.function, function) == 0)
            return command;
    }
    throw std::logic_error(std::string("no device function ") + function);
}

extern "C" {

R3ApiRc R3API_InitPINPUK(uint32_t handle) { return plain("InitPINPUK", handle); }
R3ApiRc R3API_SetPIN(uint32_t handle) { return plain("SetPIN", handle); }
R3ApiRc R3API_Login(uint32_t handle) { return plain("Login", handle); }
R3ApiRc R3API_Logout(uint32_t handle) { return plain("Logout", handle); }
R3ApiRc R3API_SetPUK(uint32_t handle) { return plain("SetPUK", handle); }
R3ApiRc R3API_UnblockPIN(uint32_t handle) { return plain("UnblockPIN", handle); }

R3ApiRc R3API_GenerateKeypair(uint32_t handle, GenerateKeypair_t *p)
{
    if (!p) {
        TgComm *tg = nullptr;
        return internalMapHandleToTgComm(handle, &tg) != 0 ? 91 : 6;
    }
    return generate("GenerateKeypair", handle,
                    [](uint32_t code, const void *record) {
                        return Telegram(code).u32(static_cast<const GenerateKeypair_t *>(record)->keyParameter);
                    },
                    p, p->publicKey, p->length);
}

R3ApiRc R3API_GenerateKeypairExt(uint32_t handle, GenerateKeypairExt_t *p)
{
    if (!p) {
        TgComm *tg = nullptr;
        return internalMapHandleToTgComm(handle, &tg) != 0 ? 91 : 6;
    }
    return generate("GenerateKeypairExt", handle,
                    [](uint32_t code, const void *record) {
                        const auto *r = static_cast<const GenerateKeypairExt_t *>(record);
                        return Telegram(code).u32(r->parameter1).u32(r->parameter2);
                    },
                    p, p->publicKey, p->length);
}

R3ApiRc R3API_CreateObject(uint32_t handle, CreateObject_t *p)
{
    Call call("CreateObject");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    Telegram telegram(call.command.code);
    telegram.bytes(p->objectId, sizeof p->objectId);
    if (call.tg->pushPullTransferNecessary()) {
        R3_TRY(InitDataExchange(call.tg, call.command.code));
        R3_TRY(DoPushDataExchange(call.tg, p->data, p->length));
        return call.exchange(telegram);
    }
    if (p->length > 3044)
        return 8;
    telegram.u32(p->length).bytes(p->data, p->length);
    return call.exchange(telegram);
}

R3ApiRc R3API_DeleteObject(uint32_t handle, DeleteObject_t *p)
{
    Call call("DeleteObject");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).bytes(p->objectId, sizeof p->objectId));
}

R3ApiRc R3API_GenerateRandom(uint32_t handle, GenerateRandom_t *p)
{
    Call call("GenerateRandom");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    // The record holds at most 64 bytes.
    if (p->length > sizeof p->data)
        return 8;
    R3_TRY(call.exchange(Telegram(call.command.code).u32(p->length)));
    std::memset(p->data, 0, p->length);
    std::memcpy(p->data, call.answer.data() + 4, p->length);
    return 0;
}

R3ApiRc R3API_FindObjects(uint32_t handle, FindObjects_t *p)
{
    Call call("FindObjects");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code).u32(p->filter)));
    std::memset(p->objectIds, 0, sizeof p->objectIds);
    p->count = call.word(4);
    const uint32_t copied = std::min<uint32_t>(p->count, 16);
    std::memcpy(p->objectIds, call.answer.data() + 8, copied * 20);
    return 0;
}

R3ApiRc R3API_GetAttributeValue(uint32_t handle, GetAttributeValue_t *p)
{
    Call call("GetAttributeValue");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    const Telegram telegram = Telegram(call.command.code).bytes(p->objectId, sizeof p->objectId);
    if (call.tg->pushPullTransferNecessary()) {
        R3_TRY(InitDataExchange(call.tg, pullOnlyCode(call.command.code)));
        R3_TRY(call.exchange(telegram, 4, call.command.timeoutMs));
        return call.pull(p->buffer, p->length);
    }
    R3_TRY(call.exchange(telegram));
    return call.deliverInline(p->buffer, p->length);
}

R3ApiRc R3API_Sign(uint32_t handle, Sign_t *p)
{
    if (!p) {
        TgComm *tg = nullptr;
        return internalMapHandleToTgComm(handle, &tg) != 0 ? 91 : 6;
    }
    return signCall("Sign", handle, p->data, p->dataLength, p->signature, p->signatureLength, p->keyReference, nullptr);
}

R3ApiRc R3API_SignExt(uint32_t handle, SignExt_t *p)
{
    if (!p) {
        TgComm *tg = nullptr;
        return internalMapHandleToTgComm(handle, &tg) != 0 ? 91 : 6;
    }
    return signCall("SignExt", handle, p->data, p->dataLength, p->signature, p->signatureLength, p->keyReference,
                    &p->parameter2);
}

R3ApiRc R3API_SignWithPinAndSerNo(uint32_t handle, Sign_t *p)
{
    if (!p) {
        TgComm *tg = nullptr;
        return internalMapHandleToTgComm(handle, &tg) != 0 ? 91 : 6;
    }
    return signCall("SignWithPinAndSerNo", handle, p->data, p->dataLength, p->signature, p->signatureLength,
                    p->keyReference, nullptr);
}

R3ApiRc R3API_DeleteKeypairExt(uint32_t handle, DeleteKeypairExt_t *p)
{
    Call call("DeleteKeypairExt");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->value));
}

R3ApiRc R3API_GetKeypairInfoExt(uint32_t handle, KeypairExtInfo_t *p)
{
    Call call("GetKeypairInfoExt");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    p->count = std::min<uint32_t>(call.word(4), 20);
    for (uint32_t i = 0; i < p->count; ++i)
        p->entries[i] = call.word(8 + 4 * i);
    return 0;
}

R3ApiRc R3API_ExportKeypairExt(uint32_t handle, ExportKeypairExt_t *p)
{
    Call call("ExportKeypairExt");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    // The exchange is initiated on every transport.
    R3_TRY(InitDataExchange(call.tg, pullOnlyCode(call.command.code)));
    const Telegram telegram = Telegram(call.command.code).u32(p->parameter1).u32(p->parameter2);
    if (call.tg->pushPullTransferNecessary()) {
        R3_TRY(call.exchange(telegram, 4, call.command.timeoutMs));
        return call.pull(p->buffer, p->length);
    }
    R3_TRY(call.exchange(telegram));
    return call.deliverInline(p->buffer, p->length);
}

R3ApiRc R3API_ImportKeypairExt(uint32_t handle, ImportKeypairExt_t *p)
{
    Call call("ImportKeypairExt");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    Telegram telegram(call.command.code);
    telegram.u32(p->parameter1).u32(p->parameter2);
    if (call.tg->pushPullTransferNecessary()) {
        R3_TRY(InitDataExchange(call.tg, call.command.code));
        R3_TRY(DoPushDataExchange(call.tg, p->data, p->length));
        return call.exchange(telegram);
    }
    if (p->length > 3056)
        return 8;
    telegram.u32(p->length).bytes(p->data, p->length);
    return call.exchange(telegram);
}

R3ApiRc R3API_SetAttributeValue(uint32_t handle, SetAttribute_t *p)
{
    Call call("SetAttributeValue");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).bytes(p->data, sizeof p->data));
}

R3ApiRc R3API_GetTokenInfo(uint32_t handle, GetTokenInfo_t *p)
{
    TgComm *tg = nullptr;
    if (internalMapHandleToTgComm(handle, &tg) != 0)
        return 91;
    return internalGetTokenInfo(tg, p);
}

R3ApiRc R3API_GetInfo(GetInfo_t *p)
{
    if (!p)
        return 6;
    std::memset(p->manufacturer, ' ', sizeof p->manufacturer);
    std::strncpy(p->manufacturer, "Orlaxe", sizeof p->manufacturer - 1);
    std::memset(p->description, ' ', sizeof p->description);
    std::strncpy(p->description, __DATE__ " " __TIME__, sizeof p->description - 1);
    p->number16 = 1;
    p->number32 = 22;
    return 0;
}

R3ApiRc R3API_KeypadInput(uint32_t handle, KeypadInput_t *p)
{
    Call call("KeypadInput");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->tokenId).u32(p->retainPin));
}

R3ApiRc R3API_KeypadInputState(uint32_t handle, KeypadInputState_t *p)
{
    Call call("KeypadInputState");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    p->digits = call.word(4);
    p->state = call.word(8);
    for (int i = 0; i < 3; ++i)
        p->reserved[i] = call.word(12 + 4 * i);
    return 0;
}

R3ApiRc R3API_SwitchToClass1(uint32_t handle, SwitchToClass1_t *p)
{
    Call call("SwitchToClass1");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->slot));
}

R3ApiRc R3API_SwitchToClass2(uint32_t handle, SwitchToClass2_t *p)
{
    Call call("SwitchToClass2");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->slot));
}

R3ApiRc R3API_TerminateKeypadInput(uint32_t handle) { return plain("TerminateKeypadInput", handle); }

R3ApiRc R3API_ClearKeypadPINFifo(uint32_t handle, ClearFifo_t *p)
{
    Call call("ClearKeypadPINFifo");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->tokenId));
}

R3ApiRc R3API_SetKeypadBehaviour(uint32_t handle, uint32_t behaviour)
{
    return withValue("SetKeypadBehaviour", handle, behaviour);
}

R3ApiRc R3API_GetKeypadBehaviour(uint32_t handle, uint32_t *behaviour)
{
    Call call("GetKeypadBehaviour");
    R3_OPEN(call, handle);
    if (!behaviour)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    *behaviour = call.word(4);
    return 0;
}

R3ApiRc R3API_CompareKeypadPinFifo(uint32_t handle, CompareFifo_t *p)
{
    Call call("CompareKeypadPinFifo");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->tokenId));
}

R3ApiRc R3API_InitiateNormalKeypadInput(uint32_t handle) { return plain("InitiateNormalKeypadInput", handle); }

R3ApiRc R3API_GetNormalKeypadInput(uint32_t handle, char *buffer, uint32_t size)
{
    Call call("GetNormalKeypadInput");
    R3_OPEN(call, handle);
    if (!buffer)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    const uint32_t length = call.word(4);
    if (length > 32)
        return 1;
    if (length >= size)
        return 48;
    std::memcpy(buffer, call.answer.data() + 8, length);
    buffer[length] = '\0';
    return 0;
}

R3ApiRc R3API_UserAttention(uint32_t handle, const uint32_t *values)
{
    Call call("UserAttention");
    R3_OPEN(call, handle);
    if (!values)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(values[0]).u32(values[1]).u32(values[2]));
}

R3ApiRc R3API_InitiateSwUpdate(uint32_t handle, InitiateSwUpdate_t *p)
{
    Call call("InitiateSwUpdate");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    const unsigned int length = getStrNLen(p->fileName, sizeof p->fileName);
    if (length > 254)
        return 8;
    char name[256] = {};
    std::memcpy(name, p->fileName, length);
    return call.exchange(Telegram(call.command.code).u32(p->value).bytes(name, sizeof name));
}

R3ApiRc R3API_GetSwUpdateState(uint32_t handle, GetSwUpdateState_t *p)
{
    Call call("GetSwUpdateState");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    std::memcpy(p->state, call.answer.data() + 4, sizeof p->state);
    return 0;
}

R3ApiRc R3API_DLA_InitiateUpdate(uint32_t handle) { return plain("DLA_InitiateUpdate", handle); }

R3ApiRc R3API_DLA_SendUpdateBlock(uint32_t handle, uint32_t blockNumber, const unsigned char *data, int32_t length)
{
    Call call("DLA_SendUpdateBlock");
    R3_OPEN(call, handle);
    if (length < 0 || length > 1024)
        return 10;
    if (!data && length > 0)
        return 6;
    // A drive command block holds 496 bytes after code, number and length.
    if (call.tg->pushPullTransferNecessary() && length > 496)
        return 10;
    return call.exchange(Telegram(call.command.code).u32(blockNumber).u32(static_cast<uint32_t>(length)).bytes(data, static_cast<size_t>(length)));
}

R3ApiRc R3API_DLA_FinaliseUpdate(uint32_t handle) { return plain("DLA_FinaliseUpdate", handle); }

R3ApiRc R3API_BostKeypad(uint32_t handle, BostKeypad_t *p)
{
    Call call("BostKeypad");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->duration), call.command.answerBytes,
                         call.command.timeoutMs + p->duration);
}

R3ApiRc R3API_BostSDCard(uint32_t handle, BostSDCard_t *p)
{
    Call call("BostSDCard");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    unsigned char field[500] = {};
    if (p->length <= 500)
        std::memcpy(field, p->data, sizeof field);
    return call.exchange(Telegram(call.command.code).u32(p->length).bytes(field, sizeof field));
}

R3ApiRc R3API_BostSmartCard(uint32_t handle, BostSmartCard_t *p)
{
    Call call("BostSmartCard");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code).u32(p->slot)));
    p->length = std::min<uint32_t>(call.word(4), 32);
    std::memcpy(p->data, call.answer.data() + 8, p->length);
    return 0;
}

R3ApiRc R3API_BostLed(uint32_t handle) { return plain("BostLed", handle); }

R3ApiRc R3API_BostKeypadChipComm(uint32_t handle, uint32_t *result)
{
    Call call("BostKeypadChipComm");
    R3_OPEN(call, handle);
    if (!result)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    *result = call.word(4);
    return 0;
}

R3ApiRc R3API_BostWriteSerNo(uint32_t handle, uint64_t serialNumber)
{
    Call call("BostWriteSerNo");
    R3_OPEN(call, handle);
    return call.exchange(Telegram(call.command.code).u32(static_cast<uint32_t>(serialNumber)).u32(static_cast<uint32_t>(serialNumber >> 32)));
}

R3ApiRc R3API_ChooseCCIDSetup(uint32_t handle, ChooseCCIDSetup_t *p)
{
    Call call("ChooseCCIDSetup");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->value1).u32(p->value2));
}

R3ApiRc R3API_InitialiseAltCCID(uint32_t handle, InitialiseAltCCID_t *p)
{
    Call call("InitialiseAltCCID");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code).u32(p->slot)));
    const uint32_t length = call.word(4);
    if (length > 128)
        return 1;
    p->atrLength = length;
    std::memcpy(p->atr, call.answer.data() + 8, length);
    return 0;
}

R3ApiRc R3API_FinaliseAltCCID(uint32_t handle, FinaliseAltCCID_t *p)
{
    Call call("FinaliseAltCCID");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code).u32(p->slot));
}

R3ApiRc R3API_GetStatusAltCCID(uint32_t handle, GetStatusAltCCID_t *p)
{
    Call call("GetStatusAltCCID");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    p->statusSlot1 = call.word(4);
    p->statusSlot2 = call.word(8);
    return 0;
}

R3ApiRc R3API_XferApduAltCCID(uint32_t handle, XferApduAltCCID_t *p)
{
    Call call("XferApduAltCCID");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    Telegram telegram(call.command.code);
    telegram.u32(p->slot);
    if (call.tg->pushPullTransferNecessary()) {
        if (p->commandLength > 480) {
            R3_TRY(InitDataExchange(call.tg, call.command.code));
            R3_TRY(DoPushDataExchange(call.tg, p->command, p->commandLength));
            telegram.u32(1).u32(0);
        } else {
            telegram.u32(0).u32(p->commandLength).bytes(p->command, p->commandLength);
        }
        R3_TRY(call.exchange(telegram.padTo(496), 492, 8000));
        if (call.word(4) != 0)
            return call.pull(p->response, p->responseLength);
        return call.deliverInline(p->response, p->responseLength, 8);
    }
    if (p->commandLength > 3056)
        return 8;
    telegram.u32(0).u32(p->commandLength).bytes(p->command, p->commandLength);
    R3_TRY(call.exchange(telegram, call.command.answerBytes, p->timeout == 0 ? 4000 : p->timeout));
    return call.deliverInline(p->response, p->responseLength, 8);
}

R3ApiRc R3API_EchoTest(uint32_t handle, EchoTest_t *p)
{
    Call call("EchoTest");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    // The record's fields hold 500 bytes.
    if (p->length > 500)
        return 8;
    R3_TRY(call.exchange(Telegram(call.command.code).u32(p->length).bytes(p->data, p->length),
                         p->length + 8, call.command.timeoutMs));
    const uint32_t echoed = call.word(4);
    if (echoed > p->length)
        return 1;
    std::memcpy(p->echo, call.answer.data() + 8, echoed);
    return 0;
}

R3ApiRc R3API_RebootReader(uint32_t handle, uint32_t value) { return withValue("RebootReader", handle, value); }

R3ApiRc R3API_SetKeypadParameter(uint32_t handle, SetKeypadParameter_t *p)
{
    Call call("SetKeypadParameter");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    return call.exchange(Telegram(call.command.code)
                                 .u32(p->value1)
                                 .u32(p->value2)
                                 .u16(p->value3)
                                 .u32(p->value4)
                                 .u32(p->value5)
                                 .u32(p->value6)
                                 .bytes(p->data, sizeof p->data));
}

R3ApiRc R3API_GetKeypadDebugParam(uint32_t handle, KeypadDebugParam_t *p)
{
    Call call("GetKeypadDebugParam");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    R3_TRY(call.exchange(Telegram(call.command.code)));
    std::memcpy(p->data, call.answer.data() + 4, sizeof p->data);
    return 0;
}

R3ApiRc R3API_CalibrateKeypad(uint32_t handle) { return plain("CalibrateKeypad", handle); }

R3ApiRc R3API_SendKeyCodes(uint32_t handle, SendKeyCodesParam_t *p)
{
    Call call("SendKeyCodes");
    R3_OPEN(call, handle);
    if (!p)
        return 6;
    char field[32] = {};
    std::memcpy(field, p->keyCodes, getStrNLen(p->keyCodes, 31));
    usleep(100 * 1000);
    R3_TRY(call.exchange(Telegram(call.command.code).bytes(field, sizeof field)));
    usleep(100 * 1000);
    return 0;
}

} // extern "C"
