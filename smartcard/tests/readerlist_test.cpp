// Reader names from PC/SC's multi-string and the supported-reader filter.
#include <orlaxe/smartcard/pcscmanager.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <gtest/gtest.h>

using namespace orlaxe::smartcard;

namespace {

std::vector<char> raw(const std::string &text)
{
    return std::vector<char>(text.begin(), text.end());
}

TEST(ReaderMultiString, SplitsNamesAndNeverReadsPastTheBuffer)
{
    using Names = QVector<QString>;
    EXPECT_EQ(PcscManager::extractReadersFromRaw(raw(std::string("Reader A\0Reader B\0\0", 19))),
              (Names{QStringLiteral("Reader A"), QStringLiteral("Reader B")}));
    EXPECT_EQ(PcscManager::extractReadersFromRaw(raw(std::string("\0Reader A\0\0", 11))), Names{});
    EXPECT_EQ(PcscManager::extractReadersFromRaw(raw(std::string())), Names{});
    // Lists that lack their closing NULs end with the buffer.
    EXPECT_EQ(PcscManager::extractReadersFromRaw(raw(std::string("Reader A\0Reader B", 17))),
              (Names{QStringLiteral("Reader A"), QStringLiteral("Reader B")}));
    EXPECT_EQ(PcscManager::extractReadersFromRaw(raw(std::string("Reader A\0", 9))), Names{QStringLiteral("Reader A")});
    // Names are UTF-8 as pcsc-lite reports them, so they go back unchanged.
    EXPECT_EQ(PcscManager::extractReadersFromRaw(raw(std::string("Lecteur \xC3\xA9\0\0", 12))).value(0).toUtf8(),
              QByteArray("Lecteur \xC3\xA9"));
}

class ReaderFilter : public testsupport::TempDirTest
{
protected:
    void configure(const QByteArray &line)
    {
        const QString file = env->writeFile(QStringLiteral("filter.ini"), "[ch.orlaxe.scard]\n" + line + "\n");
        env->setEnv("OX_SETTINGS_INI_FILE", file.toLocal8Bit());
    }

    const QVector<QString> readers{
        QStringLiteral("CHERRY SmartTerminal ST-2xxx 00 00"), QStringLiteral("Cherry keyboard reader 01 00"),
        QStringLiteral("Vumo Smart Card Reader 07"),         QStringLiteral("Virtual PCD 00 00"),
        QStringLiteral("Generic CCID Reader 00 00"),
    };
};

TEST_F(ReaderFilter, DefaultsKeepCherryAndTokenReaders)
{
    EXPECT_EQ(PcscManager::filterReaders(readers),
              (QVector<QString>{readers[0], readers[1], readers[2]}));
}

TEST_F(ReaderFilter, SettingReplacesTheDefaults)
{
    testsupport::LogCapture log;
    configure("developer.supportedReadersFilter=PCD");
    EXPECT_EQ(PcscManager::filterReaders(readers), QVector<QString>{readers[3]});
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("Overriding supported readers filter."),
                             QStringLiteral("ch.orlaxe.scard.pcscmanager")));

    configure("developer.supportedReadersFilter=virtual pcd, generic");
    EXPECT_EQ(PcscManager::filterReaders(readers), (QVector<QString>{readers[3], readers[4]}));
}

TEST_F(ReaderFilter, EmptySettingMatchesEveryReaderAndBadPatternsNone)
{
    configure("developer.supportedReadersFilter=");
    EXPECT_EQ(PcscManager::filterReaders(readers), readers);

    configure("developer.supportedReadersFilter=\"(unclosed\"");
    EXPECT_TRUE(PcscManager::filterReaders(readers).isEmpty());
}

TEST_F(ReaderFilter, DuplicatesAreJudgedEachTime)
{
    const QVector<QString> twice{readers[0], readers[0], readers[4]};
    EXPECT_EQ(PcscManager::filterReaders(twice), (QVector<QString>{readers[0], readers[0]}));
}

} // namespace
