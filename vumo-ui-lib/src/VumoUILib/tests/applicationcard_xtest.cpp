// The card road through the whole library in a real window system: the
// daemon with the device and context plug-ins reads a virtual insurance card
// in the first virtual reader; the library opens the search bar and types the
// card's insurance-card number through the keyboard-emulation adapter.
#include "contexttest.h"
#include "pcsctestsupport.h"

#include <VumoUILib/actionadapter.h>
#include <VumoUILib/application.h>
#include <VumoUILib/applicationprivate.h>
#include <VumoUILib/webservice/localservice.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include <memory>

using requesttest::waitUntil;
using testsupport::ServiceProcess;

namespace {

// The first-generation card, its holder's name taken out when asked.
virtualcard::CardImage insuranceCard(bool named)
{
    QFile file(QStringLiteral(VIRTUALCARD_FIXTURES_DIR "/insurance-card-gen1.json"));
    // The checks here are non-fatal because GoogleTest's ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject card = QJsonDocument::fromJson(file.readAll()).object();
    if (!named) {
        // Qt's JSON conversions return copies, so a change deep inside does not reach the card by
        // itself. The edited name is therefore stored back level by level: items, holder, tlv,
        // data, files[i] and finally card["files"]. Leaving out one step would lose the edit.
        QJsonArray files = card["files"].toArray();
        for (int i = 0; i < files.size(); ++i) {
            QJsonObject identification = files[i].toObject();
            if (identification["fid"].toString() != "2F06")
                continue;
            QJsonObject data = identification["data"].toObject();
            QJsonArray tlv = data["tlv"].toArray();
            QJsonObject holder = tlv[0].toObject();
            QJsonArray items = holder["items"].toArray();
            QJsonObject name = items[0].toObject();
            // The entry stays in place with an empty text, so the positions of the other items do
            // not shift.
            name["text"] = QString();
            items[0] = name;
            holder["items"] = items;
            tlv[0] = holder;
            data["tlv"] = tlv;
            identification["data"] = data;
            files[i] = identification;
        }
        card["files"] = files;
    }
    QString error;
    const virtualcard::CardImage image = virtualcard::CardImage::fromJson(QJsonDocument(card).toJson(), &error);
    EXPECT_TRUE(image.isValid()) << error.toStdString();
    return image;
}

// Extends the daemon fixture with the library's side: the daemon's settings are given in the
// constructor, the library's user settings in SetUp() once the base has run its own.
class ApplicationCardRoad : public contexttest::ContextTest
{
protected:
    ApplicationCardRoad() : ContextTest(ServiceProcess::DevicePlugin | ServiceProcess::ContextPlugin)
    {
        // Names the same reader, slot0, whose state the tests wait on.
        service.setSettings("[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=" + smartcardtest::slot0.toUtf8() + '\n',
                            "https");
    }

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The tests need a card to arrive as new, so the reader must be empty before anything
        // starts.
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false)) << "a card is left in the reader";
        ContextTest::SetUp();
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("orlaxe.ch"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        setUserSetting(webservice::localServiceHostKey(), QStringLiteral("localhost"));
        // The port is asked for only after the base SetUp().
        setUserSetting(webservice::localServicePortKey(), service.port());
        QDir().mkpath(QStringLiteral(VUMO_SCREENSHOT_DIR));
    }
};

// Null means no root object, no loader or nothing loaded; a window that is loaded but hidden is
// still returned.
QQuickWindow *searchBarWindow(ApplicationPrivate &root)
{
    QObject *main = root.engine().rootObjects().value(0);
    auto *loader = main ? main->findChild<QQuickItem *>(QStringLiteral("searchBarLoader")) : nullptr;
    return loader ? qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>()) : nullptr;
}

TEST_F(ApplicationCardRoad, ANewCardOpensTheSearchBarAndTypesItsNumber)
{
    // The virtual readers report no type: their typing setting has an empty suffix.
    setUserSetting(QStringLiteral("writeVekaNumberToKeyboardOnCard."), true);
    // The user settings are written once, before the loop, and hold for all three cases.
    setUserSetting(QStringLiteral("openSearchBarOnCard"), true);
    setUserSetting(QStringLiteral("openPatientOnCard"), false);

    // The field opens is the expected result. In the table it is true only where both hotKey and
    // named are true.
    struct Case
    {
        const char *name;
        bool hotKey;
        bool named;
        bool opens;
    };
    const QList<Case> cases{
        {"named card, switch on", true, true, true},
        {"named card, switch off", false, true, false},
        {"card without a name", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new library object per case keeps visibility and switch state from leaking into the
        // next one; it is destroyed at the end of the round.
        VumoUILib::Application application;
        auto *root = application.findChild<ApplicationPrivate *>();
        ASSERT_NE(root, nullptr);
        application.setHotKeyEnabled(c.hotKey);
        application.initialize();
        ASSERT_NE(root->localContextProvider(), nullptr);

        // What the library did, in order, until the store heard of the card.
        QStringList events;
        QObject::connect(application.actionAdapter(), &VumoUILib::ActionAdapter::emulateKeyboard,
                         [&](const QString &text) { events << "typed " + text; });
        QObject::connect(&root->applicationModel(), &ApplicationModel::visibleChanged,
                         [&](bool visible) { events << QStringLiteral("visible %1").arg(visible); });
        // This entry serves as the end marker: the test waits for it and then compares the whole
        // list.
        QObject::connect(&root->store(), &ApplicationStore::cardContentChanged, [&] { events << "store"; });

        virtualcard::VpcdCard card(insuranceCard(c.named), virtualcard::VpcdCard::firstPort);
        ASSERT_TRUE(card.insert()) << "is pcscd with vpcd running (scripts/test-services.sh start)?";
        // On a timeout the daemon's log is printed, since the failure may lie on its side of the
        // road.
        ASSERT_TRUE(waitUntil([&] { return events.contains("store"); })) << service.log().toStdString();

        // The number is typed in all three cases; the switch and the name affect only the opening.
        // For the first case the full list is "visible 1", "typed 7560000000001", "store", so the
        // bar must be visible before the typing starts. An extra or repeated event fails the
        // comparison too.
        QStringList expected{"typed 7560000000001", "store"};
        if (c.opens)
            expected.prepend("visible 1");
        EXPECT_EQ(events, expected);
        EXPECT_EQ(root->applicationModel().isVisible(), c.opens);
        // The window is loaded in every case, so a bar that stayed closed shows in isVisible(),
        // not in a null pointer.
        QQuickWindow *window = searchBarWindow(*root);
        ASSERT_NE(window, nullptr);
        if (c.opens) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            const QImage image = window->grabWindow();
            EXPECT_TRUE(image.save(QStringLiteral(VUMO_SCREENSHOT_DIR "/search-bar-card.png")));
        } else {
            EXPECT_FALSE(window->isVisible());
        }

        // The reader must report empty before the next round, or the next card might not count as
        // a new one. After the last round this also leaves the reader ready for the check in
        // SetUp().
        card.remove();
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
    }
}

} // namespace
