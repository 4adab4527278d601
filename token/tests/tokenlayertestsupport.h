#pragma once

// The token layer over the real device API object, with simulated tokens
// on a USB bus below libusb.

#include "tokentestsupport.h"

#include "r3api/r3apiimpl.h"
#include "vumo/r3apidevice.h"
#include "vumo/vumodirect.h"

#include <memory>
#include <vector>

namespace tokentest {

inline simtoken::TokenConfig configWithSerial(uint8_t last)
{
    simtoken::TokenConfig config;
    config.serial[7] = last;
    return config;
}

inline QByteArray hexSerial(const simtoken::TokenConfig &config)
{
    return QByteArray(reinterpret_cast<const char *>(config.serial.data()), 8).toHex();
}

class TokenLayerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        prototypeVumo.reset();
        tokens.clear();
        EXPECT_EQ(internalUsedHandles(), 0u) << "a test left a handle open";
    }

    // Plugs a simulated token into the bus.
    simtoken::SimToken &plug(const simtoken::TokenConfig &config = simtoken::TokenConfig())
    {
        tokens.push_back(std::make_unique<simtoken::SimToken>(config));
        usb.add().token = tokens.back().get();
        return *tokens.back();
    }
    // The token stops answering (its device stays on the bus).
    void silence(size_t index) { usb.devices.at(index)->token = nullptr; }

    static QSharedPointer<vumo::R3ApiDevice> prototypeDevice()
    {
        return QSharedPointer<vumo::R3ApiDevice>(
            new vumo::R3ApiDevice(QSharedPointer<vumo::AbstractR3Api>(new vumo::R3ApiImpl)));
    }
    vumo::VumoPtr prototype()
    {
        if (!prototypeVumo)
            prototypeVumo = vumo::VumoPtr(new vumo::VumoDirect(prototypeDevice()));
        return prototypeVumo;
    }
    // The first connected token, initialised.
    vumo::VumoPtr openToken()
    {
        const QList<vumo::VumoPtr> found = prototype()->findDevices();
        EXPECT_FALSE(found.isEmpty());
        if (found.isEmpty())
            return {};
        found.first()->initalize();
        return found.first();
    }

    FakeUsbBus usb;
    MountTable mounts;
    std::vector<std::unique_ptr<simtoken::SimToken>> tokens;
    vumo::VumoPtr prototypeVumo;
};

} // namespace tokentest
