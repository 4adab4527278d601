// The token facade and the token registry against simulated tokens.
#include "tokenlayertestsupport.h"

#include "vumo/vumoexception.h"
#include "vumo/vumomanager.h"

#include <testsupport/logcapture.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tokentest;
using vumo::ObjectPtr;
using vumo::VumoPtr;

namespace {

ObjectPtr dataObject(const std::string &label, const std::string &keyId = std::string())
{
    ObjectPtr object(new vumo::Object);
    object->set_attr_object_type(vumo::ObjectType_Data);
    object->set_attr_label(label);
    if (!keyId.empty())
        object->set_attr_key_id(keyId);
    return object;
}

// The public key as PEM, built from the key object's modulus and exponent.
QByteArray publicKeyPem(const vumo::Object &key)
{
    const std::string &n = key.attr_modulus();
    const std::string &e = key.attr_exponent();
    BIGNUM *bn = BN_bin2bn(reinterpret_cast<const unsigned char *>(n.data()), int(n.size()), nullptr);
    BIGNUM *be = BN_bin2bn(reinterpret_cast<const unsigned char *>(e.data()), int(e.size()), nullptr);
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, be);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params);
    QByteArray pem;
    if (pkey) {
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, pkey);
        char *data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, int(length));
        BIO_free(bio);
    }
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(bn);
    BN_free(be);
    return pem;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

int telegramsWithCode(const simtoken::SimToken &token, uint32_t code)
{
    int n = 0;
    for (const auto &telegram : token.received())
        n += telegram.code == code;
    return n;
}

} // namespace

// --- Facade ---------------------------------------------------------------

TEST_F(TokenLayerTest, InitialiseNamesTheReadersOnceAndFreesTheId)
{
    plug(configWithSerial(1));
    plug(configWithSerial(2));
    simtoken::SimToken &third = plug(configWithSerial(3));
    QList<VumoPtr> found = prototype()->findDevices();
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0]->id(), -1);
    EXPECT_EQ(found[0]->deviceInfo()->serial_number(), "0123456789abcd01");

    // Guarded operations wait for the initialisation.
    try {
        found[0]->objectList();
        FAIL();
    } catch (const vumo::VumoException &) {
        FAIL() << "a plain runtime error is expected";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "vumo not initalized");
    }

    found[0]->initalize();
    found[1]->initalize();
    EXPECT_EQ(found[0]->id(), 0);
    EXPECT_EQ(found[0]->simReaderName(), QStringLiteral("Vumo SIM Reader 00"));
    EXPECT_EQ(found[1]->scardReaderName(), QStringLiteral("Vumo Smart Card Reader 01"));
    EXPECT_EQ(found[1]->deviceInfo()->label(), "Vumo Test Token");

    // A released id is the next one given out.
    found.removeFirst();
    found[1]->initalize();
    EXPECT_EQ(found[1]->id(), 0);

    // A second initalize sends nothing.
    third.clearReceived();
    found[1]->initalize();
    EXPECT_TRUE(third.received().empty());
}

TEST_F(TokenLayerTest, FailedInitialisationCanBeRetried)
{
    plug();
    const VumoPtr vumo = prototype()->findDevices().value(0);
    ASSERT_TRUE(vumo);
    silence(0);
    EXPECT_THROW(vumo->initalize(), vumo::VumoException);
    EXPECT_FALSE(vumo->initalized());
    EXPECT_EQ(vumo->id(), -1);
    usb.devices[0]->token = tokens[0].get();
    vumo->initalize();
    EXPECT_TRUE(vumo->initalized());
    EXPECT_EQ(vumo->id(), 0);
}

TEST_F(TokenLayerTest, ObjectsAreCreatedListedReadAndDeleted)
{
    simtoken::SimToken &token = plug();
    const VumoPtr vumo = openToken();
    ASSERT_TRUE(vumo);

    EXPECT_EQ(vumo->createObject(dataObject("first")), 1u);
    EXPECT_EQ(vumo->createObject(dataObject("second")), 2u);
    EXPECT_EQ(vumo->createObject(dataObject("third")), 3u);

    // A fresh facade over the same token reads them from the token, in id order.
    const VumoPtr other = prototype()->findDevices().value(0);
    ASSERT_TRUE(other);
    other->initalize();
    const vumo::ObjectMap objects = other->objectList();
    ASSERT_EQ(objects.keys(), (QList<quint64>{1, 2, 3}));
    EXPECT_EQ(objects.value(2)->attr_label(), "second");
    EXPECT_EQ(objects.value(2)->handle(), 2u);

    const ObjectPtr second = other->findObject(2);
    ASSERT_TRUE(second);
    second->set_attr_label("changed");
    other->saveObject(second);
    EXPECT_EQ(vumo->findObject(2)->attr_label(), "changed");

    vumo->deleteObject(2);
    EXPECT_FALSE(vumo->findObject(2));
    EXPECT_EQ(token.objects().size(), 2u);
    // Handles only grow: the deleted one is not given out again.
    EXPECT_EQ(vumo->createObject(dataObject("fourth")), 4u);

    // A handle this facade never saw is not sent to the token.
    token.clearReceived();
    vumo->deleteObject(99);
    EXPECT_TRUE(token.received().empty());
}

TEST_F(TokenLayerTest, NewHandleFollowsTheLargestOnTheToken)
{
    simtoken::SimToken &token = plug();
    const VumoPtr writer = openToken();
    ASSERT_TRUE(writer);
    auto *direct = dynamic_cast<vumo::VumoDirect *>(writer.data());
    ASSERT_TRUE(direct);
    for (quint64 handle : {1, 7, 3}) {
        const ObjectPtr object = dataObject("x");
        object->set_handle(handle);
        writer->saveObject(object);
    }
    // An object whose stored bytes are empty is skipped.
    direct->device()->createObject(5, QByteArray());
    ASSERT_EQ(token.objects().size(), 4u);

    // A facade that never loaded still does not reuse a stored handle.
    const VumoPtr vumo = prototype()->findDevices().value(0);
    ASSERT_TRUE(vumo);
    vumo->initalize();
    EXPECT_EQ(vumo->createObject(dataObject("new")), 8u);
    EXPECT_FALSE(vumo->objectList().contains(5));
    EXPECT_FALSE(dynamic_cast<vumo::VumoDirect *>(vumo.data())->objectIdList().contains(5));
    vumo->deleteObject(8);
    EXPECT_EQ(vumo->createObject(dataObject("newer")), 9u);
}

TEST_F(TokenLayerTest, DeleteByKeyIdLeavesObjectsWithoutKeyId)
{
    plug();
    const VumoPtr vumo = openToken();
    ASSERT_TRUE(vumo);
    vumo->createObject(dataObject("a1", "A"));
    vumo->createObject(dataObject("b", "B"));
    vumo->createObject(dataObject("none"));
    vumo->createObject(dataObject("a2", "A"));

    vumo->deleteObjectsByKeyId("C");
    vumo->deleteObjectsByKeyId(QByteArray());
    EXPECT_EQ(vumo->objectList().size(), 4);
    vumo->deleteObjectsByKeyId("A");
    EXPECT_EQ(vumo->objectList().keys(), (QList<quint64>{2, 3}));
}

TEST_F(TokenLayerTest, KeyPairSignaturesVerifyWithOpenssl)
{
    simtoken::SimToken &token = plug();
    const VumoPtr vumo = openToken();
    ASSERT_TRUE(vumo);

    // An earlier pair under key id A and a certificate under A go first.
    token.setKeypadScripts({"1234"});
    const vumo::KeyPair earlier = vumo->createKeyPair(1024, "A");
    ObjectPtr certificate = dataObject("cert", "A");
    certificate->set_attr_object_type(vumo::ObjectType_Certificate);
    vumo->createObject(certificate);
    const vumo::ObjectPtr keep = dataObject("keep");
    vumo->createObject(keep);
    ASSERT_EQ(vumo->objectList().size(), 4);
    EXPECT_EQ(earlier.second->handle(), 1u);
    EXPECT_EQ(earlier.first->handle(), 2u);

    const vumo::KeyPair pair = vumo->createKeyPair(2048, "k1");
    const vumo::ObjectMap objects = vumo->objectList();
    EXPECT_EQ(objects.keys(), (QList<quint64>{4, 5, 6})) << "earlier pair and certificate deleted";
    const ObjectPtr publicKey = pair.second;
    const ObjectPtr privateKey = pair.first;
    EXPECT_EQ(publicKey->handle(), 5u);
    EXPECT_EQ(privateKey->handle(), 6u);
    EXPECT_EQ(publicKey->attr_object_type(), vumo::ObjectType_PublicKey);
    EXPECT_EQ(privateKey->attr_object_type(), vumo::ObjectType_PrivateKey);
    EXPECT_TRUE(privateKey->attr_private());
    EXPECT_FALSE(publicKey->has_attr_private());
    EXPECT_TRUE(privateKey->attr_sign());
    EXPECT_TRUE(publicKey->attr_verify());
    EXPECT_TRUE(objects.value(6)->ishardwaregenerated());
    EXPECT_EQ(objects.value(6)->attr_key_id(), "k1");
    EXPECT_EQ(objects.value(5)->attr_modulus_bits(), 2048u);
    EXPECT_EQ(publicKey->attr_modulus().size(), 256u);

    const QByteArray data = QByteArray::fromHex("3021300906052b0e03021a05000414") + QByteArray(20, '\x5A');
    ASSERT_EQ(data.size(), 35);
    token.clearReceived();
    const QByteArray signature = vumo->sign(vumo::Signature_PKCS1, privateKey->handle(), data);
    ASSERT_EQ(signature.size(), 256);

    // The token was handed the finished type 01 block.
    simtoken::Bytes signTelegram;
    for (const auto &telegram : token.received())
        if (telegram.code == 0x1123)
            signTelegram = telegram.bytes;
    ASSERT_GE(signTelegram.size(), 12u + 256u);
    const QByteArray block(reinterpret_cast<const char *>(signTelegram.data()) + 12, 256);
    EXPECT_EQ(block, QByteArray::fromHex("0001") + QByteArray(218, '\xFF') + QByteArray(1, '\0') + data);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray pem = publicKeyPem(*publicKey);
    ASSERT_FALSE(pem.isEmpty());
    ASSERT_TRUE(writeFile(dir.filePath("pub.pem"), pem));
    ASSERT_TRUE(writeFile(dir.filePath("data.bin"), data));
    ASSERT_TRUE(writeFile(dir.filePath("sig.bin"), signature));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"pkeyutl", "-verify", "-pubin", "-inkey", dir.filePath("pub.pem"), "-in", dir.filePath("data.bin"),
                   "-sigfile", dir.filePath("sig.bin")});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const QByteArray output = openssl.readAll();
    EXPECT_EQ(openssl.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("Signature Verified Successfully")) << output.constData();

    // Only a private key with a size can sign.
    for (quint64 handle : std::vector<quint64>{publicKey->handle(), 4, 42}) {
        try {
            vumo->sign(vumo::Signature_PKCS1, handle, data);
            ADD_FAILURE() << handle;
        } catch (const vumo::VumoException &e) {
            EXPECT_STREQ(e.what(), "invalid key handle");
        }
    }
    EXPECT_THROW(vumo->sign(vumo::Signature_PKCS1, privateKey->handle(), QByteArray(254, 'x')), vumo::VumoException);
    EXPECT_THROW(vumo->sign(vumo::Signature_SHA1, privateKey->handle(), data), vumo::VumoException);
}

TEST_F(TokenLayerTest, KeyPairNeedsALogin)
{
    simtoken::SimToken &token = plug();
    token.setKeypadScripts({"12c"});
    const VumoPtr vumo = openToken();
    ASSERT_TRUE(vumo);
    vumo->createObject(dataObject("stays"));
    try {
        vumo->createKeyPair(1024, "k");
        FAIL();
    } catch (const vumo::VumoForbiddenException &e) {
        EXPECT_STREQ(e.what(), "login failed. Can't create keypair.");
    }
    EXPECT_EQ(token.objects().size(), 1u);
    EXPECT_EQ(telegramsWithCode(token, 0x1110), 0);

    // Logged in already: no keypad entry.
    token.setKeypadScripts({"1234"});
    ASSERT_TRUE(vumo->login());
    EXPECT_EQ(vumo->deviceInfo()->token0_is_logged_in(), 1u);
    token.clearReceived();
    vumo->createKeyPair(1024, "k");
    EXPECT_EQ(telegramsWithCode(token, 0x1200), 0);

    // A refused PIN still refreshes the device information.
    token.setKeypadScripts({"0000"});
    EXPECT_FALSE(vumo->login());
    EXPECT_EQ(vumo->deviceInfo()->pin_try_left(), 2u);
    EXPECT_EQ(vumo->deviceInfo()->token0_is_logged_in(), 0u);
}

// --- Registry -------------------------------------------------------------

TEST_F(TokenLayerTest, InstanceNeedsSetupAndStaysTheSame)
{
    testsupport::LogCapture log;
    try {
        vumo::VumoManager::instance();
        FAIL();
    } catch (const vumo::VumoException &e) {
        EXPECT_STREQ(e.what(), "initalDevice_ is not set");
    }
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral("call VumoManager::setup before")));
    VumoPtr first = prototype();
    vumo::VumoManager::setup(first);
    const auto manager = vumo::VumoManager::instance();
    VumoPtr second(new vumo::VumoDirect(prototypeDevice()));
    vumo::VumoManager::setup(second);
    EXPECT_EQ(vumo::VumoManager::instance(), manager);
    EXPECT_EQ(manager->device(), first);
}

TEST_F(TokenLayerTest, RegistryAnnouncesArrivalOnceAndRemoval)
{
    vumo::VumoManager manager(prototype());
    QList<VumoPtr> added, removed;
    QStringList names;
    QObject::connect(&manager, &vumo::VumoManager::vumoAdded, [&](VumoPtr vumo) {
        added.append(vumo);
        names << vumo->simReaderName() << vumo->scardReaderName();
        EXPECT_EQ(manager.findVumo(QByteArray(vumo->deviceInfo()->serial_number().c_str())), vumo)
            << "announced after it is registered";
    });
    QObject::connect(&manager, &vumo::VumoManager::vumoRemoved, [&](VumoPtr vumo) {
        removed.append(vumo);
        EXPECT_TRUE(manager.list().isEmpty()) << "announced after it left";
    });

    manager.refresh();
    EXPECT_TRUE(added.isEmpty());

    plug();
    manager.refresh();
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added[0]->initalized());
    EXPECT_EQ(names, (QStringList{"Vumo SIM Reader 00", "Vumo Smart Card Reader 00"}));
    EXPECT_EQ(manager.list(), added);

    manager.refresh();
    EXPECT_EQ(added.size(), 1);
    EXPECT_TRUE(removed.isEmpty());

    EXPECT_EQ(manager.findVumo("0123456789abcdef"), added[0]);
    EXPECT_FALSE(manager.findVumo("0123456789ABCDEF"));
    EXPECT_FALSE(manager.findVumo("0123456789abcdef00"));

    silence(0);
    manager.refresh();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], added[0]);
    EXPECT_TRUE(manager.list().isEmpty());
}

TEST_F(TokenLayerTest, RegistryListsBySerialAndSurvivesFailures)
{
    plug(configWithSerial(0x20));
    plug(configWithSerial(0x10));
    vumo::VumoManager manager(prototype());
    // A listener that throws must not take the refresh (and the service) down.
    int calls = 0;
    QObject::connect(&manager, &vumo::VumoManager::vumoAdded, [&](VumoPtr) {
        if (++calls == 1)
            throw std::logic_error("listener failed");
    });
    testsupport::LogCapture log;
    manager.refresh();
    EXPECT_TRUE(log.contains(QStringLiteral("listener failed"), QStringLiteral("ch.vumo.manager")));
    manager.refresh();
    const QList<VumoPtr> vumos = manager.list();
    ASSERT_EQ(vumos.size(), 2);
    EXPECT_EQ(vumos[0]->deviceInfo()->serial_number(), "0123456789abcd10");
    EXPECT_EQ(vumos[1]->deviceInfo()->serial_number(), "0123456789abcd20");
}
