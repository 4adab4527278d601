#include "simtoken.h"

#include <virtualcard/cardengine.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>

namespace simtoken {

namespace {

constexpr uint32_t DeviceError = 0xF000;
constexpr size_t MaxLog = 4096;

uint32_t u32(const Bytes &b, size_t offset)
{
    if (offset + 4 > b.size())
        return 0;
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16
            | uint32_t(b[offset + 3]) << 24;
}

Bytes slice(const Bytes &b, size_t offset, size_t length)
{
    if (offset >= b.size())
        return Bytes(length, 0);
    Bytes out(b.begin() + offset, b.begin() + std::min(b.size(), offset + length));
    out.resize(length, 0);
    return out;
}

struct Answer {
    Bytes bytes;
    explicit Answer(uint32_t code) { put(code); }
    Answer &put(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Answer &put(const Bytes &data)
    {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    Answer &text(const std::string &s, size_t width)
    {
        Bytes field(width, 0);
        std::memcpy(field.data(), s.data(), std::min(width, s.size()));
        return put(field);
    }
};

Bytes error(uint32_t rc)
{
    return Answer(DeviceError).put(rc).bytes;
}

struct KeyPair {
    EVP_PKEY *key = nullptr;
    int bits = 0;
    ~KeyPair() { EVP_PKEY_free(key); }
};

Bytes bignum(const EVP_PKEY *key, const char *name, int width)
{
    BIGNUM *bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn))
        return {};
    Bytes out(width > 0 ? size_t(width) : size_t(BN_num_bytes(bn)));
    BN_bn2binpad(bn, out.data(), int(out.size()));
    BN_free(bn);
    return out;
}

} // namespace

struct SimToken::Private {
    TokenConfig config;
    mutable std::mutex mutex;
    uint32_t lastRc = 0;
    uint32_t pinTryLeft;
    uint32_t pukTryLeft;
    bool loggedIn = false;
    std::map<Bytes, Bytes> objects; // id (20 bytes) -> value
    std::unique_ptr<KeyPair> key;
    std::map<uint32_t, uint32_t> slotClass;
    std::map<uint32_t, std::vector<std::string>> fifo;
    std::deque<ReceivedTelegram> log;
    int opens = 0;
    int finalises = 0;
    size_t nextScript = 0;

    // Keypad entry
    bool entryRunning = false;
    uint32_t entryToken = 0;
    bool entryRetain = false;
    std::string entryScript;
    size_t entryPos = 0;
    std::string typed;
    uint32_t entryState = 2;
    std::string enteredPin;
    bool pinEntered = false;

    // Card readers: slot 1 and 2
    struct Slot {
        std::shared_ptr<virtualcard::CardEngine> card;
        bool powered = false;
    };
    Slot readers[2];
    Slot *slot(uint32_t number) { return number == 1 || number == 2 ? &readers[number - 1] : nullptr; }
    uint32_t slotStatus(const Slot &s) const { return 0x4u | (s.card ? 0x2u : 0) | (s.powered ? 0x1u : 0); }

    // Data exchange
    bool exchange = false;
    uint32_t exchangeCode = 0;
    Bytes pushed;
    Bytes pullBuffer;
    size_t pullPos = 0;

    Bytes dispatch(const Bytes &t);
    Bytes ok(uint32_t code) { return Answer(code).bytes; }
    bool inExchange(uint32_t code) const
    {
        return exchange && (exchangeCode == code || exchangeCode == (0x4000 | (code & 0x0FFF)));
    }
    // Variable result: inline after a length, or into the pull buffer.
    Bytes result(uint32_t code, const Bytes &data)
    {
        if (inExchange(code)) {
            pullBuffer = data;
            pullPos = 0;
            return ok(code);
        }
        return Answer(code).put(uint32_t(data.size())).put(data).bytes;
    }
    Bytes tokenInfo(uint32_t code);
    Bytes keypadState(uint32_t code);
    void finishEntry(uint32_t state);
    Bytes newKey(int bits);
    Bytes publicBlob() const;
    Bytes sign(const Bytes &data, uint32_t &rc);
};

SimToken::SimToken(TokenConfig config) : d(new Private)
{
    d->config = std::move(config);
    d->pinTryLeft = d->config.maxPinTry;
    d->pukTryLeft = d->config.maxPukTry;
}

SimToken::~SimToken() = default;

Bytes SimToken::handle(const Bytes &telegram)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const uint32_t code = u32(telegram, 0);
    d->log.push_back({code, uint32_t(telegram.size()), telegram});
    if (d->log.size() > MaxLog)
        d->log.pop_front();
    Bytes answer = d->dispatch(telegram);
    if (code != 0x1000)
        d->lastRc = u32(answer, 0) == DeviceError ? u32(answer, 4) : 0;
    return answer;
}

Bytes SimToken::Private::dispatch(const Bytes &t)
{
    const uint32_t code = u32(t, 0);
    // Any command other than the exchange's own steps ends an exchange that
    // does not belong to it.
    if (exchange && code != 0x3001 && code != 0x3002 && code != 0x3000 && !inExchange(code)) {
        exchange = false;
    }
    switch (code) {
    case 0xA000:
        ++opens;
        return config.initialiseNotSupported ? error(19) : ok(code);
    case 0xA001:
        ++finalises;
        return ok(code);
    case 0x1000:
        return Answer(code).put(lastRc).bytes;
    case 0x3000:
        exchange = true;
        exchangeCode = u32(t, 4);
        pushed.clear();
        pullBuffer.clear();
        pullPos = 0;
        return ok(code);
    case 0x3001: {
        if (!exchange)
            return error(36);
        const uint32_t length = u32(t, 4);
        if (length > 500 || pushed.size() + length > 16384)
            return error(37);
        const Bytes portion = slice(t, 8, length);
        pushed.insert(pushed.end(), portion.begin(), portion.end());
        return ok(code);
    }
    case 0x3002: {
        if (!exchange)
            return error(36);
        const uint32_t wanted = u32(t, 4);
        const size_t delivered = std::min<size_t>({wanted, 500, pullBuffer.size() - pullPos});
        Bytes data(pullBuffer.begin() + long(pullPos), pullBuffer.begin() + long(pullPos + delivered));
        pullPos += delivered;
        return Answer(code).put(uint32_t(delivered)).put(data).bytes;
    }
    case 0x1132:
        return tokenInfo(code);
    case 0x1102: { // log-in with the PIN typed on the keypad
        if (pinTryLeft == 0)
            return error(60);
        if (!pinEntered)
            return error(44);
        pinEntered = false;
        if (enteredPin != config.pin) {
            --pinTryLeft;
            loggedIn = false;
            return error(pinTryLeft == 0 ? 60 : 43);
        }
        pinTryLeft = config.maxPinTry;
        loggedIn = true;
        return ok(code);
    }
    case 0x1103:
        loggedIn = false;
        return ok(code);
    case 0x1200: {
        if (entryRunning)
            return error(20);
        entryRunning = true;
        entryToken = u32(t, 4);
        entryRetain = u32(t, 8) != 0;
        const auto &scripts = config.keypadScripts;
        entryScript = scripts.empty() ? std::string() : scripts[std::min(nextScript, scripts.size() - 1)];
        ++nextScript;
        entryPos = 0;
        typed.clear();
        entryState = 0;
        return ok(code);
    }
    case 0x1201:
        return keypadState(code);
    case 0x1204:
        if (entryRunning)
            finishEntry(2);
        return ok(code);
    case 0x1205:
        fifo[u32(t, 4)].clear();
        return ok(code);
    case 0x1208: {
        const auto &pins = fifo[u32(t, 4)];
        if (pins.size() < 2)
            return error(33);
        return pins[pins.size() - 1] == pins[pins.size() - 2] ? ok(code) : error(32);
    }
    case 0x1202:
    case 0x1203: {
        const uint32_t slot = u32(t, 4);
        if (slot != 1 && slot != 2)
            return error(7);
        slotClass[slot] = code == 0x1202 ? 1 : 2;
        return ok(code);
    }
    case 0x1111: { // create object
        const Bytes id = slice(t, 4, 20);
        Bytes value = inExchange(code) ? pushed : slice(t, 28, u32(t, 24));
        if (objects.count(id))
            return error(39);
        if (objects.size() >= 16)
            return error(38);
        objects[id] = std::move(value);
        return ok(code);
    }
    case 0x1112: {
        if (objects.erase(slice(t, 4, 20)) == 0)
            return error(40);
        return ok(code);
    }
    case 0x1121: { // find objects
        const uint32_t wanted = std::min<uint32_t>(u32(t, 4), 16);
        Answer answer(code);
        answer.put(uint32_t(objects.size()));
        Bytes ids(320, 0);
        uint32_t i = 0;
        for (const auto &entry : objects) {
            if (i >= wanted)
                break;
            std::copy(entry.first.begin(), entry.first.end(), ids.begin() + long(20 * i));
            ++i;
        }
        return answer.put(ids).bytes;
    }
    case 0x1122: {
        const auto it = objects.find(slice(t, 4, 20));
        if (it == objects.end())
            return error(40);
        if (!inExchange(code) && it->second.size() > 3068)
            return error(37);
        return result(code, it->second);
    }
    case 0x1110: { // generate key pair
        if (!loggedIn)
            return error(55);
        const uint32_t bits = u32(t, 4);
        if (bits < 512 || bits > 4096 || bits % 8)
            return error(70);
        return result(code, newKey(int(bits)));
    }
    case 0x1123: { // sign
        if (!loggedIn)
            return error(55);
        const Bytes data = inExchange(code) ? pushed : slice(t, 12, u32(t, 8));
        uint32_t rc = 0;
        const Bytes signature = sign(data, rc);
        return rc ? error(rc) : result(code, signature);
    }
    case 0x1120: {
        Bytes random(64, 0);
        RAND_bytes(random.data(), int(std::min<uint32_t>(u32(t, 4), 64)));
        return Answer(code).put(random).bytes;
    }
    case 0x2000: {
        const uint32_t length = std::min<uint32_t>(u32(t, 4), 500);
        return Answer(code).put(length).put(slice(t, 8, length)).bytes;
    }
    case 0x1503:
        return Answer(code).put(slotStatus(readers[0])).put(slotStatus(readers[1])).bytes;
    case 0x1501: { // power the slot's card up: its answer to reset
        Slot *s = slot(u32(t, 4));
        if (!s)
            return error(7);
        if (!s->card)
            return error(46);
        s->card->reset();
        s->powered = true;
        const QByteArray atr = s->card->atr();
        Bytes field(128, 0);
        std::copy(atr.begin(), atr.begin() + std::min<int>(atr.size(), 128), field.begin());
        return Answer(code).put(uint32_t(std::min<int>(atr.size(), 128))).put(field).bytes;
    }
    case 0x1502: {
        Slot *s = slot(u32(t, 4));
        if (!s)
            return error(7);
        s->powered = false;
        return ok(code);
    }
    case 0x1504: { // one APDU to the slot's card
        Slot *s = slot(u32(t, 4));
        if (!s)
            return error(7);
        if (!s->card || !s->powered)
            return error(46);
        Bytes command;
        if (inExchange(code) && u32(t, 8) != 0)
            command = pushed;
        else
            command = slice(t, 16, std::min<uint32_t>(u32(t, 12), 3056));
        const QByteArray response =
            s->card->process(QByteArray(reinterpret_cast<const char *>(command.data()), int(command.size())));
        const Bytes data(response.begin(), response.end());
        if (inExchange(code)) {
            pullBuffer = data;
            pullPos = 0;
            return Answer(code).put(1).put(0).bytes;
        }
        return Answer(code).put(0).put(uint32_t(data.size())).put(data).bytes;
    }
    default:
        return error(19);
    }
}

Bytes SimToken::Private::tokenInfo(uint32_t code)
{
    Answer a(code);
    a.text(config.label, 32).text(config.manufacturer, 32).text(config.model, 16);
    a.put(Bytes(config.serial.begin(), config.serial.end()));
    a.put(8).put(4).put(0).put(0).put(0).put(0); // PIN lengths, Bluetooth, reserved
    a.put(Bytes{1, 2, 3, 4});                      // hardware and firmware versions
    a.put(4711);
    a.text(config.versionText, 128);
    a.put(config.maxPinTry).put(config.maxPukTry).put(pinTryLeft).put(pukTryLeft);
    a.put(1).put(loggedIn ? 1 : 0).put(0);
    return a.bytes;
}

Bytes SimToken::Private::keypadState(uint32_t code)
{
    if (entryRunning && entryPos < entryScript.size()) {
        const char c = entryScript[entryPos++];
        if (c >= '0' && c <= '9')
            typed.push_back(c);
        else if (c == 'c')
            finishEntry(2);
    } else if (entryRunning) {
        finishEntry(1);
    }
    return Answer(code).put(uint32_t(typed.size())).put(entryState).put(0).put(0).put(0).bytes;
}

void SimToken::Private::finishEntry(uint32_t state)
{
    entryRunning = false;
    entryState = state;
    if (state != 1)
        return;
    if (entryToken == 0) {
        enteredPin = typed;
        pinEntered = true;
    }
    if (entryRetain)
        fifo[entryToken].push_back(typed);
}

Bytes SimToken::Private::newKey(int bits)
{
    auto pair = std::make_unique<KeyPair>();
    pair->key = EVP_RSA_gen(unsigned(bits));
    pair->bits = bits;
    key = std::move(pair);
    return publicBlob();
}

Bytes SimToken::Private::publicBlob() const
{
    if (!key || !key->key)
        return {};
    const Bytes modulus = bignum(key->key, OSSL_PKEY_PARAM_RSA_N, key->bits / 8);
    const Bytes exponent = bignum(key->key, OSSL_PKEY_PARAM_RSA_E, 0);
    Bytes blob{0x81, 0x82, uint8_t(modulus.size() >> 8), uint8_t(modulus.size())};
    blob.insert(blob.end(), modulus.begin(), modulus.end());
    blob.push_back(0x82);
    blob.push_back(uint8_t(exponent.size()));
    blob.insert(blob.end(), exponent.begin(), exponent.end());
    return blob;
}

// The host hands in the finished block; the token applies the private key.
Bytes SimToken::Private::sign(const Bytes &data, uint32_t &rc)
{
    if (!key || !key->key) {
        rc = 81;
        return {};
    }
    const size_t k = size_t(key->bits / 8);
    if (data.size() > k) {
        rc = 74;
        return {};
    }
    Bytes block(k - data.size(), 0);
    block.insert(block.end(), data.begin(), data.end());
    Bytes signature(k);
    size_t length = k;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key->key, nullptr);
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0
            && EVP_PKEY_sign(ctx, signature.data(), &length, block.data(), block.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        rc = 76;
        return {};
    }
    signature.resize(length);
    return signature;
}

void SimToken::setKeypadScripts(std::vector<std::string> scripts)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->config.keypadScripts = std::move(scripts);
    d->nextScript = 0;
}

void SimToken::setPin(const std::string &pin)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->config.pin = pin;
}

uint32_t SimToken::pinTryLeft() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->pinTryLeft;
}

bool SimToken::loggedIn() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->loggedIn;
}

std::map<Bytes, Bytes> SimToken::objects() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->objects;
}

std::vector<ReceivedTelegram> SimToken::received() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return {d->log.begin(), d->log.end()};
}

void SimToken::clearReceived()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
}

int SimToken::openCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->opens;
}

int SimToken::finaliseCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->finalises;
}

Bytes SimToken::generateKey(int bits)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->newKey(bits);
}

Bytes SimToken::publicKeyBlob() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->publicBlob();
}

void SimToken::insertCard(uint32_t slot, const virtualcard::CardImage &image)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Private::Slot *s = d->slot(slot)) {
        s->card = std::make_shared<virtualcard::CardEngine>(image);
        s->powered = false;
    }
}

bool SimToken::insertCard(uint32_t slot, const std::string &fixturePath)
{
    QString error;
    const virtualcard::CardImage image = virtualcard::CardImage::fromFile(QString::fromStdString(fixturePath), &error);
    if (!image.isValid())
        return false;
    insertCard(slot, image);
    return true;
}

void SimToken::removeCard(uint32_t slot)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Private::Slot *s = d->slot(slot)) {
        s->card.reset();
        s->powered = false;
    }
}

std::shared_ptr<virtualcard::CardEngine> SimToken::card(uint32_t slot) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->slot(slot) ? d->slot(slot)->card : nullptr;
}

} // namespace simtoken
