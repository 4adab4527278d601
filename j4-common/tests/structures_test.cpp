#include "structure/chunk/configurationpublished.h"
#include "structure/request/publishcredentials.h"

#include <testsupport/logcapture.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using j4plugin::mediwincb::Configuration;
using structure::chunk::ConfigurationPublished;

namespace {

const QString mediwincbCategory = QStringLiteral("ch.orlaxe.vumo.vumo-service.mediwincb.configuration");

TEST(CredentialVariableTest, AlwaysAllEightKeys)
{
    structure::content::CredentialVariable token;
    token.service = "adswiss";
    token.token = "t0k";
    structure::content::CredentialVariable certificate;
    certificate.service = "myvaccines";
    certificate.id = "7601000000000";
    certificate.secondaryIds = QStringList{"org-1", "org-2"};
    certificate.key = "KEY";
    certificate.cert = "CERT";
    certificate.keyPass = "secret";
    certificate.caCerts = QStringList{"CA"};

    const QJsonDocument body = structure::request::PublishCredentials::create({token, certificate});
    const QJsonDocument expected = QJsonDocument::fromJson(R"([
        {"service":"adswiss","id":"","secondaryIds":[],"key":"","cert":"","keyPass":"","token":"t0k","caCerts":[]},
        {"service":"myvaccines","id":"7601000000000","secondaryIds":["org-1","org-2"],"key":"KEY","cert":"CERT",
         "keyPass":"secret","token":"","caCerts":["CA"]}
    ])");
    EXPECT_EQ(body, expected);
    EXPECT_EQ(structure::request::PublishCredentials::create({}).toJson(QJsonDocument::Compact), "[]");
}

TEST(MediWinCBConfigurationTest, EveryStatusRoundTrips)
{
    for (int value = 0; value <= Configuration::Found; ++value) {
        const auto status = static_cast<Configuration::SoftwareStatus>(value);
        EXPECT_EQ(Configuration::parseSoftwareStatusString(Configuration::softwareStatusString(status)), status);
    }
    for (int value = 0; value <= Configuration::CommunicationFilesInstalled; ++value) {
        const auto status = static_cast<Configuration::CommunicationStatus>(value);
        EXPECT_EQ(Configuration::parseCommunicationStatusString(Configuration::communicationStatusString(status)),
                  status);
    }

    Configuration configuration;
    configuration.softwareStatus = Configuration::Found;
    configuration.communicationStatus = Configuration::CommunicationFolderNotReadableWritable;
    configuration.communicationFolder = "/cb/AEKCOM";
    configuration.inputFolder = "/cb/AEKCOM/vumoform-input";
    configuration.outputFolder = "/cb/AEKCOM/vumoform-output";
    const QJsonValue written = ConfigurationPublished::create(configuration);
    EXPECT_EQ(written.toObject(), QJsonDocument::fromJson(R"({"softwarestatus":"mediwincbfound",
        "communicationstatus":"communicationfoldernotreadablewritable","communicationfolder":"/cb/AEKCOM",
        "inputfolder":"/cb/AEKCOM/vumoform-input","outputfolder":"/cb/AEKCOM/vumoform-output"})").object());

    ConfigurationPublished reader;
    ASSERT_TRUE(reader.parse(written));
    Configuration read;
    ASSERT_TRUE(reader.find(read));
    EXPECT_EQ(read, configuration);
}

TEST(MediWinCBConfigurationTest, UnknownValuesFallBackToZeroWithDebugLine)
{
    testsupport::LogCapture log;
    EXPECT_EQ(Configuration::communicationStatusString(static_cast<Configuration::CommunicationStatus>(9)),
              "notconfigured");
    EXPECT_TRUE(log.contains(QtDebugMsg,
                             "Unknown status received in Configuration::communicationStatusString(): \"9\". "
                             "Returning standard status NotConfigured string.",
                             mediwincbCategory));
    EXPECT_EQ(Configuration::softwareStatusString(static_cast<Configuration::SoftwareStatus>(-1)), "mediwincbnotfound");

    ConfigurationPublished reader;
    ASSERT_TRUE(reader.parse(QJsonDocument::fromJson(R"({"softwarestatus":"MediWinCBFound",
        "communicationstatus":"installed","communicationfolder":"","inputfolder":"","outputfolder":""})").object()));
    Configuration read;
    read.softwareStatus = Configuration::Found;
    read.communicationStatus = Configuration::CommunicationFilesInstalled;
    EXPECT_TRUE(reader.find(read));
    EXPECT_EQ(read.softwareStatus, Configuration::NotFound);
    EXPECT_EQ(read.communicationStatus, Configuration::NotConfigured);
    EXPECT_TRUE(log.contains(QtDebugMsg,
                             "Parsing unknown string in Configuration::parseSoftwareStatusString(): \"MediWinCBFound\". "
                             "Returning standard status NotFound.",
                             mediwincbCategory));
    EXPECT_TRUE(log.contains(QtDebugMsg,
                             "Parsing unknown string in Configuration::parseCommunicationStatusString(): "
                             "\"installed\". Returning standard status NotConfigured.",
                             mediwincbCategory));
}

TEST(MediWinCBConfigurationTest, ReplyWithoutOutputFolderStopsAfterTheFoldersBeforeIt)
{
    ConfigurationPublished reader;
    ASSERT_TRUE(reader.parse(QJsonDocument::fromJson(R"({"softwarestatus":"mediwincbfound",
        "communicationstatus":"communicationfilesinstalled","communicationfolder":"/c","inputfolder":"/i"})").object()));
    Configuration read;
    read.outputFolder = "untouched";
    EXPECT_FALSE(reader.find(read));
    EXPECT_EQ(read.softwareStatus, Configuration::Found);
    EXPECT_EQ(read.communicationStatus, Configuration::CommunicationFilesInstalled);
    EXPECT_EQ(read.communicationFolder, "/c");
    EXPECT_EQ(read.inputFolder, "/i");
    EXPECT_EQ(read.outputFolder, "untouched");

    ConfigurationPublished numberFolder;
    ASSERT_TRUE(numberFolder.parse(QJsonDocument::fromJson(R"({"softwarestatus":"mediwincbfound",
        "communicationstatus":"notconfigured","communicationfolder":12,"inputfolder":"/i","outputfolder":"/o"})").object()));
    Configuration other;
    EXPECT_FALSE(numberFolder.find(other));
}

TEST(MediWinCBConfigurationTest, ReaderWithoutObjectFindsNothing)
{
    ConfigurationPublished reader;
    EXPECT_FALSE(reader.parse(QJsonArray{}));
    Configuration read;
    read.softwareStatus = Configuration::Found;
    EXPECT_FALSE(reader.find(read));
    EXPECT_EQ(read.softwareStatus, Configuration::Found);
}

} // namespace
