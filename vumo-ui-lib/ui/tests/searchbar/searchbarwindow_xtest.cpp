// The window in a real window system: the process runs on its own Xvfb with
// no window manager, so only the window and the test move the keyboard focus.
// Keys come from xdotool, as from a keyboard.
#include "searchbarwindowtest.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/coverage.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/practitioner.h>
#include <fhir/stu3/util/identifier.h>
#include <xsession/xsession.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSet>

using namespace searchbartest;

namespace {

// Sends keys through the X server instead of handing them to the window as QTest does, so they
// reach whichever window holds the X focus. A test built on this class therefore also shows that
// the window really has the keyboard.
class SearchBarWindowOnX : public SearchBarWindowTest
{
protected:
    // A failed ASSERT leaves just this function, so the calling test is marked as failed but runs
    // on to its next statement.
    static void press(const QStringList &arguments)
    {
        bool ok = false;
        xsession::xdotool(arguments, &ok);
        ASSERT_TRUE(ok) << arguments.join(' ').toStdString();
    }
};

TEST_F(SearchBarWindowOnX, ShownByTheFlagItTakesTheKeyboard)
{
    // On the offscreen platform showWindow() takes another branch and keys from an X client could
    // not arrive, so the test stops here on any platform but X11.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    showWindow();
    EXPECT_TRUE(window->isExposed());
    press({QStringLiteral("type"), QStringLiteral("ab")});
    // The keys travel through the X server and arrive later, hence the wait on the count. Each
    // keystroke sends the whole text so far, not the added letter: "a" first, then "ab".
    ASSERT_SOON_EQ(recorder.actions.size(), 2);
    EXPECT_EQ(takeActions(), (QStringList{"SET_INPUT a", "SET_INPUT ab"}));
}

TEST_F(SearchBarWindowOnX, EscapeHidesTheWindowAndTheNextShowWorks)
{
    showWindow();
    press({QStringLiteral("key"), QStringLiteral("Escape")});
    // Escape is handled once the event loop gets to it. The model's flag has to fall with the
    // window, as the second show below starts from that flag.
    ASSERT_SOON(!window->isVisible());
    EXPECT_FALSE(applicationModel.isVisible());

    // What the next hot key does: the flag again.
    showWindow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SearchBarWindowOnX, ActivatingAnotherWindowHidesIt)
{
    showWindow();
    xsession::ForeignWindow other;
    // Zero is X11's value for no window. Without another window the focus would stay where it is
    // and the next wait would just run out.
    ASSERT_NE(other.id(), 0u);
    ASSERT_SOON(!window->isVisible());
    EXPECT_FALSE(applicationModel.isVisible());
}

TEST_F(SearchBarWindowOnX, StaysWhileHideOnDeactivationIsOff)
{
    // Switched off before the window is shown, so the setting already holds when the focus moves
    // away.
    applicationModel.setHideOnDeactivation(false);
    showWindow();
    xsession::ForeignWindow other;
    ASSERT_NE(other.id(), 0u);
    // Waits for the focus to be lost first. Checked straight after the other window appeared,
    // visibility would hold even if the deactivation had not been handled yet.
    ASSERT_SOON(!window->isActive());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(applicationModel.isVisible());
}

domain::Organization insurer()
{
    domain::Organization result;
    result.setName(QStringLiteral("Krankenkasse Beispiel"));
    result.setAddress({address(QStringLiteral("Hauptstrasse 7"), QStringLiteral("6002"), QStringLiteral("Luzern"))});
    domain::ContactPoint phone;
    phone.setSystem(QStringLiteral("phone"));
    phone.setValue(QStringLiteral("+41 11 111 11 11"));
    result.setTelecom({phone});
    return result;
}

// Pictures of every state for review, under the build tree.
class SearchBarScreenshots : public SearchBarWindowOnX
{
protected:
    // Saves one picture after checking that it has the right size and is not blank. The wait for a
    // frame comes first, so that changes announced just before the call are drawn.
    void shoot(const QString &name)
    {
        waitForFrame();
        const QImage image = window->grabWindow();
        // The grabbed image counts device pixels: a window of 400 by 300 at ratio 2 must give 800
        // by 600. A null image has size 0 by 0 and fails here as well.
        ASSERT_EQ(image.size(), window->size() * window->devicePixelRatio()) << name.toStdString();
        // Something is drawn: more than the transparent background.
        QSet<QRgb> colours;
        // Samples every fourth pixel of every fourth row, one in sixteen, which is enough to count
        // colours: 400 by 300 pixels take 7500 reads. At least four different colours must turn
        // up.
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 3) << name.toStdString();
        const QString directory = QStringLiteral(VUMO_SCREENSHOT_DIR);
        // Also succeeds when the directory exists, so each shot can call it; saving does not
        // create directories itself.
        QDir().mkpath(directory);
        EXPECT_TRUE(image.save(directory + '/' + name + QStringLiteral(".png"))) << name.toStdString();
    }

    // Clicks a button of an open dialog and waits for the page it shows.
    void clickIn(QObject *dialog, const QString &button, const QString &pageShown)
    {
        // The search is limited to the dialog because button and page names such as continueButton
        // and statusPage occur in more than one. item() runs again at each poll and reports a
        // missing name as a failure, so the page must already exist, merely hidden.
        click(item(button, dialog));
        ASSERT_SOON(item(pageShown, dialog)->isVisible());
    }
};

// One long test, since each state grows out of the one before: the picture numbers follow that
// order, and a step moved or dropped changes what the later pictures show.
TEST_F(SearchBarScreenshots, EveryStateOfTheWindow)
{
    showWindow();
    shoot(QStringLiteral("01-input-line"));

    domain::Patient card = patient(QStringLiteral("vumocard_7"), QStringLiteral("Carla"), QStringLiteral("Karte"));
    card.setIdentifier({domain::util::createVekaNrIdentifier(QStringLiteral("80756000080000000017"))});
    hub.onCardContentChanged(card);
    searchFor(QStringLiteral("a"));
    key(Qt::Key_Down);
    ASSERT_SOON_EQ(selectedId(), QStringLiteral("veka_1"));
    // A copy, because announceHits() handed out a pointer to zora itself; the added birth date,
    // address and identifiers belong to the preview alone.
    domain::Patient preview = zora;
    preview.setBirthDate(QDate(1975, 6, 30));
    preview.setAddress({address(QStringLiteral("Seeweg 5"), QStringLiteral("3000"), QStringLiteral("Bern"))});
    preview.setIdentifier({domain::util::createAhvIdentifier(QStringLiteral("7561234567897")),
                           domain::util::createVekaNrIdentifier(QStringLiteral("80756000080000000033"))});
    hub.previewItem(&preview);
    shoot(QStringLiteral("02-search-patient-preview"));

    domain::Group group = practice;
    domain::Practitioner practitioner;
    domain::HumanName name;
    name.setText(QStringLiteral("Dr. Anna Arzt"));
    practitioner.setName({name});
    practitioner.setIdentifier({domain::util::createZsrIdentifier(QStringLiteral("Z123456"))});
    // The practitioner travels inside the copied group, and the fixture's own practice stays as it
    // was for setUserProfile() below.
    group.addContained(practitioner);
    hub.previewItem(&group);
    shoot(QStringLiteral("03-search-profile-preview"));

    // The patient chosen: the details and their pages.
    key(Qt::Key_Return);
    domain::Patient chosen = anna;
    chosen.setGender(QStringLiteral("female"));
    chosen.setBirthDate(QDate(1980, 2, 1));
    chosen.setIdentifier({domain::util::createAhvIdentifier(QStringLiteral("7561234567897"))});
    hub.setPatient(chosen);
    hub.setUserProfile(practice);
    announceInput(QString());
    hub.setPossibleOrganizations({myvCredential("7601000000001", "Dr. Anna Arzt", "21", "Praxis A"),
                                  myvCredential("7601000000002", "Dr. Beat Berg", "22", "Praxis B")});
    announceCard();
    announceInsurance();
    domain::Coverage coverage;
    domain::CodableConcept type;
    type.setText(QStringLiteral("Grundversicherung"));
    coverage.setType(type);
    hub.onPatientCoveragesChanged({coverage});
    domain::Patient first = patient(QStringLiteral("myv_2"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    first.setIdentifier({domain::Identifier(VumoUILib::buildconstants::myvPatientSystem(), QStringLiteral("2"))});
    announceMatches({{QStringLiteral("myv_2"), &first}});
    // Waits for the panel's full height, so the picture does not catch it half open.
    ASSERT_SOON_EQ(detailsPanel()->height(), 518.0);
    shoot(QStringLiteral("04-details-summary-matches"));
    // A local service without the vaccination-record plug-in.
    hub.onMyvServicePresentChanged(false);
    ASSERT_SOON(item(QStringLiteral("myvUnavailable"))->isVisible());
    shoot(QStringLiteral("04a-details-summary-myv-unavailable"));
    // Switched back on before the dossier controls are used, and the notice must be gone before
    // the next click.
    hub.onMyvServicePresentChanged(true);
    ASSERT_SOON(!item(QStringLiteral("myvUnavailable"))->isVisible());

    QQuickItem *summary = item(QStringLiteral("overviewPage"));
    click(item(QStringLiteral("dossierChoice"), summary));
    click(item(QStringLiteral("connectButton"), summary));
    // object() and not item(): a Qt Quick popup is a QObject but not an item, so the cast in
    // item() would fail. Its "opened" property turns true once the opening transition has ended.
    QObject *grant = object(QStringLiteral("grantAccessDialog"), summary);
    ASSERT_SOON(grant->property("opened").toBool());
    // More than one choice can carry this name, which item() would reject, so the first of the
    // list is taken. With none found value(0) is null, and click() reports that as a failure.
    click(qobject_cast<QQuickItem *>(findAll(QStringLiteral("organizationChoice"), grant).value(0)));
    shoot(QStringLiteral("05-grant-access-choice"));
    clickIn(grant, QStringLiteral("continueButton"), QStringLiteral("statusPage"));
    hub.onRequestMyvAccessError(403, QStringLiteral("Access to server forbidden"), {});
    shoot(QStringLiteral("06-grant-access-error"));
    click(item(QStringLiteral("okButton"), grant));
    // The dialog stays visible while it closes; a click sent before that could land on it instead
    // of the page below.
    ASSERT_SOON(!grant->property("visible").toBool());

    announceNothingFound();
    click(item(QStringLiteral("createNewButton"), summary));
    QObject *creator = object(QStringLiteral("createDossierDialog"), summary);
    ASSERT_SOON(creator->property("opened").toBool());
    shoot(QStringLiteral("07-create-dossier-data"));
    clickIn(creator, QStringLiteral("continueButton"), QStringLiteral("organizationPage"));
    click(qobject_cast<QQuickItem *>(findAll(QStringLiteral("organizationChoice"), creator).value(0)));
    shoot(QStringLiteral("08-create-dossier-organisation"));
    clickIn(creator, QStringLiteral("createButton"), QStringLiteral("statusPage"));
    hub.onCreateMyvDossierSuccess();
    shoot(QStringLiteral("09-create-dossier-done"));
    click(item(QStringLiteral("okButton"), creator));
    ASSERT_SOON(!creator->property("visible").toBool());

    announceDossier(1);
    hub.onGrantedCredentialsChanged({myvCredential("7601000000001", "Dr. Anna Arzt", "21", "Praxis A"),
                                     myvCredential("7601000000002", "Dr. Beat Berg", "22", "Praxis B")});
    hub.onPatientInsurerChanged(insurer());
    shoot(QStringLiteral("10-details-summary"));
    click(item(QStringLiteral("openDossierButton"), summary));
    QObject *opener = object(QStringLiteral("openDossierDialog"), summary);
    ASSERT_SOON(opener->property("opened").toBool());
    shoot(QStringLiteral("11-open-dossier"));
    click(item(QStringLiteral("cancelButton"), opener));
    ASSERT_SOON(!opener->property("visible").toBool());

    const QStringList pages{QStringLiteral("cardPageButton"), QStringLiteral("vekaPageButton"),
                            QStringLiteral("myvPageButton")};
    // Button 0 leads to page 1, hence index + 1 throughout. For index 2 the page is 3, the marker
    // rests at 55 * 3 = 165 and the file is named 14-details-page-4.
    for (int index = 0; index < pages.size(); ++index) {
        click(item(pages.at(index)));
        QQuickItem *pageView = item(QStringLiteral("detailsPages"));
        ASSERT_SOON_EQ(pageView->property("currentIndex").toInt(), index + 1);
        // The pages slide and the marker moves: shot once both rest.
        auto *slider = pageView->property("contentItem").value<QQuickItem *>();
        // The index changes ahead of the movement, so the scroll position is awaited too: with
        // pages 400 wide, page 2 rests at 800.
        ASSERT_SOON_EQ(slider->property("contentX").toReal(), (index + 1) * pageView->width());
        ASSERT_SOON_EQ(item(QStringLiteral("pageIndicator"))->y(), 55.0 * (index + 1));
        shoot(QStringLiteral("%1-details-page-%2").arg(12 + index).arg(index + 2));
    }
}

} // namespace
