#include <orlaxe/smartcard/scardreader.h>
#include <orlaxe/smartcard/scerrors.h>

#include <testsupport/logcapture.h>

#include <QHostInfo>

#include <gtest/gtest.h>

// The token layer is not linked here; a stand-in is enough to hold one.
namespace vumo {
class Vumo
{
};
} // namespace vumo

using namespace orlaxe::smartcard;

namespace {

struct ErrorCase
{
    quint32 code;
    const char *name;
    const char *text;
};

TEST(SCardErrors, NamesAndTexts)
{
    const ErrorCase cases[] = {
        {0x00000000u, "SCARD_S_SUCCESS", "SCARD_S_SUCCESS"},
        {0x80100001u, "SCARD_F_INTERNAL_ERROR", "SCARD_F_INTERNAL_ERROR"},
        {0x80100002u, "SCARD_E_CANCELLED", "The action was cancelled by an SCardCancel request. (SCARD_E_CANCELLED)"},
        {0x80100006u, "SCARD_E_NO_MEMORY", "Memory allocation failed(SCARD_E_NO_MEMORY)"},
        {0x8010000Au, "SCARD_E_TIMEOUT", "SCARD_E_TIMEOUT"},
        {0x80100011u, "SCARD_E_INVALID_VALUE",
         "One or more of the supplied parameters values could not be properly interpreted. (SCARD_E_INVALID_VALUE)"},
        {0x80100017u, "SCARD_E_READER_UNAVAILABLE", "SCARD_E_READER_UNAVAILABLE"},
        {0x80100018u, "Unknown error", "UNKNOWN (2148532248)"},
        {0x80100019u, "SCARD_E_PCI_TOO_SMALL", "The PCI Receive buffer was too small. (SCARD_E_PCI_TOO_SMALL)"},
        {0x8010001Du, "SCARD_E_NO_SERVICE", "The Smart Card Resource Manager is not running. (SCARD_E_NO_SERVICE)"},
        {0x8010001Eu, "SCARD_E_SERVICE_STOPPED",
         "The Smart Card Resource Manager has shut down. (SCARD_E_SERVICE_STOPPED)"},
        {0x8010001Fu, "Unknown error", "UNKNOWN (2148532255)"},
        {0x8010002Eu, "Unknown error", "No readers available(SCARD_E_NO_READERS_AVAILABLE)"},
        {0x80100064u, "Unknown error", "UNKNOWN (2148532324)"},
        {0x80100065u, "SCARD_W_UNSUPPORTED_CARD", "SCARD_W_UNSUPPORTED_CARD"},
        {0x80100069u, "SCARD_W_REMOVED_CARD", "SCARD_W_REMOVED_CARD"},
        {0x8010006Au, "Unknown error", "UNKNOWN (2148532330)"},
        {0xFFFFFFFFu, "Unknown error", "UNKNOWN (4294967295)"},
        {7u, "Unknown error", "UNKNOWN (7)"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.code);
        SCErrors holder;
        holder.setLastError(c.code);
        EXPECT_STREQ(holder.lastErrStr(), c.name);
        EXPECT_EQ(getSCardErrorMessage(c.code), QString::fromLatin1(c.text));
    }
}

TEST(SCardErrors, FreshHolderHasNoResultYet)
{
    const SCErrors holder;
    EXPECT_EQ(holder.lastError(), 0xFFFFFFFFu);
    EXPECT_STREQ(holder.lastErrStr(), "Unknown error");
}

TEST(SCardErrors, LogsTheTextInThePcscManagerCategory)
{
    testsupport::LogCapture log;
    logSCardError(0x80100069u);
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("    ERROR: SCARD_W_REMOVED_CARD"),
                             QStringLiteral("ch.orlaxe.scard.pcscmanager")))
        << log.dump().toStdString();
}

TEST(SCardReaderRecord, EqualityIgnoresTheTokenAndHostnameIsLive)
{
    SCardReader plain(QStringLiteral("Reader A"), QStringLiteral("host-1"), nullptr);
    SCardReader withToken(QStringLiteral("Reader A"), QStringLiteral("host-1"), nullptr);
    withToken.setVumo(vumo::VumoPtr::create());
    EXPECT_TRUE(plain == withToken);
    EXPECT_EQ(plain.getClass(), SCardReader::PcscReader);
    EXPECT_EQ(int(plain.getClass()), 2);

    EXPECT_EQ(plain.getHost(), QStringLiteral("host-1"));
    EXPECT_EQ(plain.GetHostname(), QHostInfo::localHostName());
    EXPECT_EQ(SCardReader(QStringLiteral("B"), nullptr).getHost(), QHostInfo::localHostName());

    const SCardReader copy(withToken);
    EXPECT_TRUE(copy == withToken);
    EXPECT_TRUE(copy.getVumo().isNull());
    EXPECT_TRUE(plain != SCardReader(QStringLiteral("Reader B"), QStringLiteral("host-1"), nullptr));
}

} // namespace
