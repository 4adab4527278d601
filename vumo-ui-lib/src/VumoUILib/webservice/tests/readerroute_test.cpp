// The reader list from the device plug-in in the daemon over HTTPS, on pcscd
// with vpcd. The daemon would read the cards other tests put into the
// virtual readers, so this test holds both reader slots.
#include "statusrequesttest.h"

#include <QJsonArray>
#include <QJsonDocument>

using statustest::run;
using testsupport::ServiceProcess;

namespace {

class ReaderRouteTest : public requesttest::ServiceTest
{
protected:
    ReaderRouteTest() : ServiceTest(ServiceProcess::DevicePlugin)
    {
        service.setSettings("[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD\n", "https");
    }
};

} // namespace

TEST_F(ReaderRouteTest, DoneCarriesTheDaemonsReaders)
{
    // vpcd's virtual readers, once the plug-in has listed them.
    QJsonArray readers;
    ASSERT_TRUE(requesttest::waitUntil([&] {
        readers = QJsonDocument::fromJson(service.request("GET", "/vumo/reader/").body).object().value("readers").toArray();
        return !readers.isEmpty();
    })) << "no card reader: is pcscd with vpcd running (scripts/test-services.sh start)? "
        << service.request("GET", "/vumo/reader/").body.constData();

    const QStringList lines = run(new GetReaderStatus(base(), &manager, nullptr));
    ASSERT_EQ(lines.size(), 1);
    ASSERT_TRUE(lines.first().startsWith("done "));
    const QJsonObject answer = QJsonDocument::fromJson(lines.first().mid(5).toUtf8()).object();
    EXPECT_EQ(answer.value("readers").toArray(), readers);
}
