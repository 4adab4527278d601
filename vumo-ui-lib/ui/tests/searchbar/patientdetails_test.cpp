// The patient details panel under the input line: its identity column, its
// page buttons and pages, and the vaccination-record dialogs its pages open.
#include "searchbarwindowtest.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/util/identifier.h>

#include <QColor>
#include <QDir>
#include <QHash>
#include <QQmlComponent>
#include <QQuickItemGrabResult>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace searchbartest;

namespace {

// The same number the fixture gives the patient, written with dots as the input field expects it.
const QString validAhv = QStringLiteral("756.1234.5678.97");

// Brings up the search bar window with a known patient and the details panel open. Tests then feed
// the hub with announcements and check the panel, its pages and the actions that its dialogs send.
class PatientDetails : public SearchBarWindowTest
{
protected:
    void SetUp() override
    {
        SearchBarWindowTest::SetUp();
        // A fatal assertion in the base class leaves only that function; without this check the
        // set-up would carry on with a window that was never made.
        ASSERT_FALSE(HasFatalFailure());
        current.setGender(QStringLiteral("female"));
        current.setBirthDate(QDate(1980, 2, 1));
        // Given without dots on purpose: the identity column and the card page are expected to
        // show the number grouped with dots.
        current.setIdentifier({domain::util::createAhvIdentifier(QStringLiteral("7561234567897"))});
        hub.setPatient(current);
        showWindow();
        // The tests click at positions inside the panel, so none may start before the panel has
        // reached its full height.
        ASSERT_SOON_EQ(item(QStringLiteral("patientDetailsPanel"))->height(), 518.0);
    }

    // Searches below the page stack because several pages use the same object names, such as
    // statusRow and createNewButton.
    QQuickItem *page(const QString &name) const { return item(name, object(QStringLiteral("detailsPages"))); }
    // Index 0 is the summary, 1 the insurance card, 2 the insurance coverage and 3 the vaccination
    // record, as the page button test shows.
    int currentPage() const { return object(QStringLiteral("detailsPages"))->property("currentIndex").toInt(); }

    // A dialog is looked up below the page that opens it, by default the summary page.
    QObject *dialog(const QString &name, const QString &pageName = QStringLiteral("overviewPage")) const
    {
        return object(name, page(pageName));
    }

    // The patient handed to the hub during set-up. Changing it has no effect on the window by
    // itself; a test passes it to hub.setPatient() again.
    domain::Patient current = patient(QStringLiteral("veka_1"), QStringLiteral("Anna"), QStringLiteral("Muster"));
};

TEST_F(PatientDetails, IdentityColumnShowsWhatIsKnown)
{
    QQuickItem *column = item(QStringLiteral("identityColumn"));
    // The exact list also proves that nothing else is visible in the column. The birth date
    // appears day first with leading zeros.
    EXPECT_EQ(visibleTexts(column), (QStringList{"Anna Muster", "01.02.1980", "AHV: 756.1234.5678.97"}));
    const QString picture = item(QStringLiteral("genderPicture"))->property("source").toString();
    EXPECT_TRUE(picture.endsWith(QLatin1String("patient_female_neutral.svg"))) << picture.toStdString();

    // Neither female nor male: no picture.
    current.setGender(QStringLiteral("other"));
    hub.setPatient(current);
    ASSERT_SOON_EQ(item(QStringLiteral("genderPicture"))->property("source").toString(), QString());
}

// Every text item of the window, visible or not.
void allTexts(QQuickItem *item, QList<QQuickItem *> &texts)
{
    // Compared by class name because the C++ class behind Text is not part of Qt's public
    // interface.
    if (item->inherits("QQuickText"))
        texts << item;
    // Descends through the visual children without asking for visibility, so text on closed pages
    // is found as well.
    for (QQuickItem *child : item->childItems())
        allTexts(child, texts);
}

// Names come from cards and services: the tab, the identity column and the
// summary show them as they are, never read as markup, fetch no image, and
// cut long ones at the right with the whole name as a tooltip.
TEST_F(PatientDetails, OutsideNamesArePlainTextAndLongOnesElide)
{
    // Counts the requests for each path and answers none.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QHash<QString, int> requested;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &requested] {
                // Data may arrive in pieces; until a whole line is there the handler returns and
                // waits for the next signal.
                if (!socket->canReadLine())
                    return;
                const QList<QByteArray> words = socket->readLine().split(' ');
                // The second word of a request line is its path: "GET /x.png HTTP/1.1" counts for
                // "/x.png". value(1) gives an empty key instead of failing when a line has no
                // second word.
                ++requested[QString::fromLatin1(words.value(1))];
                socket->abort();
                socket->deleteLater();
            });
        }
    });
    // Points at the listener on its automatically chosen port, so any attempt to load the image is
    // counted there.
    const QString image = QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\">").arg(listener.serverPort());
    const struct
    {
        // Identifies the case in failure messages and also becomes part of the picture's file
        // name, so it must be usable as one.
        const char *name;
        QString given;
        bool image;
        bool long_;
    } cases[] = {
        {"bold-and-image", "<b>x</b>" + image, true, false},
        {"entity", "Anna &amp; Co", false, false},
        {"right-to-left-marks", QStringLiteral("\u202eanna\u202c \u200fMaria"), false, false},
        {"200-characters", QString(QStringLiteral("Abcdefghij")).repeated(20), false, true},
    };
    const QString screenshots = QStringLiteral(VUMO_SCREENSHOT_DIR);
    QDir().mkpath(screenshots);
    // The offscreen platform grabs through the scene graph's item grab.
    const auto save = [&](const QString &name) {
        // The grab completes later, with a rendered frame, and the shared pointer keeps the result
        // alive until then.
        const QSharedPointer<QQuickItemGrabResult> grab = window->contentItem()->grabToImage();
        ASSERT_TRUE(grab);
        // The spy is attached before the update is requested, so the signal cannot be missed.
        QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
        window->update();
        ASSERT_TRUE(ready.wait(5000));
        EXPECT_TRUE(grab->image().save(QDir(screenshots).filePath(name + QStringLiteral(".png"))));
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        domain::Patient named = patient(QStringLiteral("veka_1"), entry.given, QStringLiteral("Muster"));
        named.setBirthDate(QDate(1980, 2, 1));
        named.setAddress({address(QStringLiteral("Seeweg 5"), QStringLiteral("3000"), QStringLiteral("Bern"))});
        hub.setPatient(named);
        // The name goes in twice, as the current patient and as patient data, so that the places
        // fed by either are covered.
        hub.onPatientDataChanged({named});
        const QString name = entry.given + QStringLiteral(" Muster");
        QQuickItem *tab = item(QStringLiteral("tabText"), object(QStringLiteral("patientTab")));
        QQuickItem *identity = item(QStringLiteral("patientName"));
        ASSERT_SOON_EQ(tab->property("text").toString(), name);
        ASSERT_SOON_EQ(identity->property("text").toString(), name);
        // The texts are set by now, but whether they are cut is known only after layout, so a
        // frame is awaited before `truncated` is read.
        waitForFrame();

        // Every item that shows the name: the tab, the identity column, the
        // summary's insurance section and the insurance page.
        QList<QQuickItem *> texts;
        allTexts(window->contentItem(), texts);
        QList<QQuickItem *> showing;
        for (QQuickItem *text : texts) {
            // Looks for the raw given name, markup included, and accepts other text around it,
            // since the name need not stand alone in an item.
            if (text->property("text").toString().contains(entry.given))
                showing << text;
        }
        // Without a minimum, the loop below would pass on an empty list.
        EXPECT_GE(showing.size(), 3);
        for (QQuickItem *text : showing) {
            // Text.PlainText has the value 0. The default, AutoText, would guess from the content
            // and turn the markup in the first case into formatting.
            EXPECT_EQ(text->property("textFormat").toInt(), 0) << "PlainText: " << text->objectName().toStdString();
            if (entry.long_)
                EXPECT_TRUE(text->property("truncated").toBool()) << text->objectName().toStdString();
        }
        // Long names must not push the layout: the tab stops at 240 pixels, and the right edge of
        // the identity name, in scene coordinates, stays inside the window.
        EXPECT_LE(tab->width(), 240.0);
        EXPECT_LE(identity->mapToScene({identity->width(), 0}).x(), window->width());
        save(QStringLiteral("markup-%1").arg(entry.name));

        if (entry.long_) {
            // Hovering the cut name shows the whole of it.
            QTest::mouseMove(window.get(), tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
            // A tooltip is a popup, not a visual child of the tab, so it is sought in the object
            // tree. It has to be visible and carry the uncut name.
            const auto tooltipShows = [&] {
                for (QObject *candidate : tab->findChildren<QObject *>()) {
                    if (candidate->inherits("QQuickToolTip") && candidate->property("visible").toBool()
                        && candidate->property("text").toString() == name)
                        return true;
                }
                return false;
            };
            ASSERT_SOON(tooltipShows());
            save(QStringLiteral("markup-%1-tooltip").arg(entry.name));
            // Moves the pointer off the tab so that the tooltip does not stay over the window in
            // what follows.
            QTest::mouseMove(window.get(), QPoint(1, 1));
        }

        if (entry.image) {
            // The same markup read as rich text does reach the listener:
            // whatever the window would have fetched came before it.
            QQmlComponent component(&engine);
            component.setData("import QtQuick 2.15; Text { textFormat: Text.RichText }", QUrl());
            std::unique_ptr<QQuickItem> rich(qobject_cast<QQuickItem *>(component.create()));
            ASSERT_TRUE(rich);
            rich->setParentItem(window->contentItem());
            // A different path keeps the two sources apart: "/rich.png" counts the deliberate
            // fetch and "/x.png" any fetch made by the window itself.
            rich->setProperty("text", QString(entry.given).replace(QStringLiteral("/x.png"), QStringLiteral("/rich.png")));
            waitForFrame();
            // Proves that the listener works and image markup can reach it; only then does a count
            // of zero for the other path mean anything.
            ASSERT_SOON(requested.value(QStringLiteral("/rich.png")) > 0);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(requested.value(QStringLiteral("/x.png")), 0);
    }
}

// Follows the buttons as information comes in. Opacity 0.3 marks a button whose page is closed,
// 1.0 one that opens; each announcement unlocks one page.
TEST_F(PatientDetails, PageButtonsOpenOnlyPagesWithSomethingToShow)
{
    QQuickItem *cardButton = item(QStringLiteral("cardPageButton"));
    QQuickItem *vekaButton = item(QStringLiteral("vekaPageButton"));
    QQuickItem *myvButton = item(QStringLiteral("myvPageButton"));
    QQuickItem *indicator = item(QStringLiteral("pageIndicator"));

    // Nothing known yet, the record search running: only the summary.
    EXPECT_EQ(cardButton->opacity(), 0.3);
    EXPECT_EQ(vekaButton->opacity(), 0.3);
    EXPECT_EQ(myvButton->opacity(), 0.3);
    EXPECT_EQ(item(QStringLiteral("summaryPageButton"))->opacity(), 1.0);
    for (QQuickItem *button : {cardButton, vekaButton, myvButton})
        click(button);
    // Gives a wrongly accepted click time to change the page before the index is read.
    waitForFrame();
    EXPECT_EQ(currentPage(), 0);
    EXPECT_EQ(indicator->y(), 0.0);
    EXPECT_TRUE(item(QStringLiteral("myvBusy"), page(QStringLiteral("overviewPage")))->isVisible());

    announceCard();
    ASSERT_SOON_EQ(cardButton->opacity(), 1.0);
    click(cardButton);
    ASSERT_SOON_EQ(currentPage(), 1);
    // The indicator moves 55 pixels per page: 55 for index 1 and, further down, 165 for index 3.
    ASSERT_SOON_EQ(indicator->y(), 55.0);
    EXPECT_EQ(visibleTexts(page(QStringLiteral("cardPage"))),
              (QStringList{"Insurance Card", "Anna Muster", "(01.02.1980)", "Bahnhofstrasse 1", "8001 Zürich",
                           "Switzerland", "AHV", "756.1234.5678.97",
                           "Card #", "80756000080000000017"}));

    announceInsurance();
    ASSERT_SOON_EQ(vekaButton->opacity(), 1.0);
    click(vekaButton);
    ASSERT_SOON_EQ(currentPage(), 2);
    // The address here differs from the one on the card page although the patient is the same:
    // each page shows the data of its own source.
    EXPECT_EQ(visibleTexts(page(QStringLiteral("vekaPage"))),
              (QStringList{"Insurance Coverage", "Anna Muster", "(01.02.1980)", "Seeweg 5", "3000 Bern", "Switzerland",
                           "Coverages"}));

    // A search that ends without a match opens the page too, since the page then has something to
    // offer: creating a dossier.
    announceNothingFound();
    ASSERT_SOON_EQ(myvButton->opacity(), 1.0);
    click(myvButton);
    ASSERT_SOON_EQ(currentPage(), 3);
    ASSERT_SOON_EQ(indicator->y(), 165.0);
    EXPECT_TRUE(item(QStringLiteral("createNewButton"), page(QStringLiteral("myvPage")))->isVisible());
}

// A local service without the vaccination-record plug-in: its section says
// so instead of spinning, and its page stays closed; once the service
// answers, the search runs again.
TEST_F(PatientDetails, AnAbsentVaccinationRecordServiceIsShownUnavailable)
{
    QQuickItem *overview = page(QStringLiteral("overviewPage"));
    QQuickItem *busy = item(QStringLiteral("myvBusy"), overview);
    QQuickItem *unavailable = item(QStringLiteral("myvUnavailable"), overview);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(unavailable->isVisible());

    hub.onMyvServicePresentChanged(false);
    ASSERT_SOON_EQ(unavailable->isVisible(), true);
    // The states of the section exclude each other: once it is unavailable, neither the spinner,
    // nor the create button, nor the list of matches may remain.
    EXPECT_FALSE(busy->isVisible());
    EXPECT_FALSE(item(QStringLiteral("createNewButton"), overview)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("matchingDossiers"), overview)->isVisible());
    EXPECT_EQ(item(QStringLiteral("myvPageButton"))->opacity(), 0.3);
    EXPECT_TRUE(visibleTexts(item(QStringLiteral("myvSection"), overview))
                    .contains(QStringLiteral("Not available: the local service does not offer it.")));

    // The spinner coming back is the visible sign that the search is under way again; the notice
    // has to go with it.
    hub.onMyvServicePresentChanged(true);
    ASSERT_SOON_EQ(busy->isVisible(), true);
    EXPECT_FALSE(unavailable->isVisible());
}

TEST_F(PatientDetails, StatusLightFollowsTheCodeAndTheSummaryHidesFourAndAbove)
{
    struct Case
    {
        int code;
        const char *light;
        bool onSummary;
    };
    // Codes 0 and 4 share the grey light but differ on the summary: 0 still shows its row there
    // and 4 hides it. The record page shows the row for all five.
    const Case cases[] = {{1, "status_light_green.svg", true},
                          {2, "status_light_yellow.svg", true},
                          {3, "status_light_red.svg", true},
                          {0, "status_light_gray.svg", true},
                          {4, "status_light_gray.svg", false}};
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.code);
        announceDossier(entry.code);
        QQuickItem *summaryRow = item(QStringLiteral("statusRow"), page(QStringLiteral("overviewPage")));
        QQuickItem *myvRow = item(QStringLiteral("statusRow"), page(QStringLiteral("myvPage")));
        // Keeps the part after the last slash, so the check depends on the picture's name and not
        // on its folder.
        ASSERT_SOON_EQ(item(QStringLiteral("statusLight"), myvRow)->property("source").toString().section('/', -1),
                       QString::fromLatin1(entry.light));
        EXPECT_TRUE(myvRow->isVisible());
        EXPECT_EQ(summaryRow->isVisible(), entry.onSummary);
        // Holds for code 4 as well: the hidden summary row still follows the same source as the
        // visible one.
        EXPECT_EQ(item(QStringLiteral("statusLight"), summaryRow)->property("source"),
                  item(QStringLiteral("statusLight"), myvRow)->property("source"));
    }
    EXPECT_EQ(item(QStringLiteral("recommendation"), page(QStringLiteral("myvPage")))->property("text"),
              QVariant("Tetanus"));
}

TEST_F(PatientDetails, OneGrantedCredentialOpensTheDossierTwoAskWhich)
{
    // The store opens the page of its current patient, who needs a dossier id.
    domain::Patient current = patient(QStringLiteral("myv_1"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    // The identifier under the record system is what makes this patient one with a dossier; the
    // fixture's own patient has just an insurance number.
    current.setIdentifier({domain::Identifier(VumoUILib::buildconstants::myvPatientSystem(), QStringLiteral("1"))});
    store.setPatient(current);
    announceDossier(1);
    QQuickItem *open = item(QStringLiteral("openDossierButton"), page(QStringLiteral("overviewPage")));
    waitForFrame();
    // A dossier alone is not enough: without a granted credential there is nobody to open it as,
    // so the button stays hidden.
    EXPECT_FALSE(open->isVisible());

    hub.onGrantedCredentialsChanged({myvCredential("7601000000001", "Dr. Anna Arzt", "21", "Praxis A")});
    click(open);
    // With a single credential there is nothing to choose, so the click sends the action at once
    // with that credential's number and organisation.
    EXPECT_EQ(takeActions(), QStringList{"OPEN_DOSSIER_FOR_PATIENT_AS_ORG gln=7601000000001 organization=21"});
    EXPECT_FALSE(dialog(QStringLiteral("openDossierDialog"))->property("opened").toBool());

    hub.onGrantedCredentialsChanged({myvCredential("7601000000001", "Dr. Anna Arzt", "21", "Praxis A"),
                                     myvCredential("7601000000002", "Dr. Beat Berg", "22", "Praxis B")});
    QObject *chooser = dialog(QStringLiteral("openDossierDialog"));
    // The second round shows that the dialog forgets: after a choice was made and sent, it opens
    // again with nothing checked and the continue button disabled.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        click(open);
        ASSERT_SOON(chooser->property("opened").toBool());
        QQuickItem *proceed = item(QStringLiteral("continueButton"), chooser);
        EXPECT_FALSE(proceed->isEnabled());
        const QList<QObject *> choices = findAll(QStringLiteral("credentialChoice"), chooser);
        ASSERT_EQ(choices.size(), 2);
        // Person and organisation together, since the same person could hold credentials for
        // several organisations.
        EXPECT_EQ(choices.at(1)->property("text"), QVariant("Dr. Beat Berg - Praxis B"));
        for (QObject *choice : choices)
            EXPECT_FALSE(choice->property("checked").toBool());
        click(qobject_cast<QQuickItem *>(choices.at(1)));
        ASSERT_SOON(proceed->isEnabled());
        click(proceed);
        ASSERT_SOON(!chooser->property("visible").toBool());
        // The second entry was clicked, so its number and organisation 22 must be sent, not those
        // of the first in the list.
        EXPECT_EQ(takeActions(), QStringList{"OPEN_DOSSIER_FOR_PATIENT_AS_ORG gln=7601000000002 organization=22"});
    }
}

// Walks the whole path: choose one of two matching dossiers, connect, choose an organisation, send
// the request, then see progress, success and error on the status page and go back from there.
TEST_F(PatientDetails, ConnectWaitsForADossierThenGrantAccessShowsHowItGoes)
{
    hub.setPossibleOrganizations({myvCredential("7601000000001", "Dr. Anna Arzt", "21", "Praxis A"),
                                  myvCredential("7601000000002", "Dr. Beat Berg", "22", "Praxis B")});
    const auto dossier = [](const QString &id, const QString &given) {
        domain::Patient result = patient(id, given, QStringLiteral("Muster"));
        // mid(4) drops the "myv_" prefix, so dossier "myv_3" carries the identifier value "3".
        result.setIdentifier({domain::Identifier(VumoUILib::buildconstants::myvPatientSystem(), id.mid(4))});
        return result;
    };
    domain::Patient first = dossier(QStringLiteral("myv_2"), QStringLiteral("Anna"));
    domain::Patient second = dossier(QStringLiteral("myv_3"), QStringLiteral("Anne"));
    // The patients are passed by address, which is why they are named locals that live to the end
    // of the test.
    announceMatches({{QStringLiteral("myv_2"), &first}, {QStringLiteral("myv_3"), &second}});

    QQuickItem *summary = page(QStringLiteral("overviewPage"));
    QQuickItem *matches = item(QStringLiteral("matchingDossiers"), summary);
    ASSERT_SOON(matches->isVisible());
    // With matches to connect to, creating a new dossier is not offered on the summary.
    EXPECT_FALSE(item(QStringLiteral("createNewButton"), summary)->isVisible());
    QQuickItem *connect = item(QStringLiteral("connectButton"), matches);
    EXPECT_FALSE(connect->isEnabled());
    const QList<QObject *> dossiers = findAll(QStringLiteral("dossierChoice"), matches);
    ASSERT_EQ(dossiers.size(), 2);
    // Takes the second match, so that the action below must name myv_3; a dialog that fell back on
    // the first entry would be noticed.
    click(qobject_cast<QQuickItem *>(dossiers.at(1)));
    ASSERT_SOON(connect->isEnabled());
    click(connect);

    QObject *grant = dialog(QStringLiteral("grantAccessDialog"));
    ASSERT_SOON(grant->property("opened").toBool());
    QQuickItem *proceed = item(QStringLiteral("continueButton"), grant);
    EXPECT_TRUE(item(QStringLiteral("selectionPage"), grant)->isVisible());
    EXPECT_FALSE(proceed->isEnabled());
    const QList<QObject *> organizations = findAll(QStringLiteral("organizationChoice"), grant);
    ASSERT_EQ(organizations.size(), 2);
    EXPECT_EQ(organizations.at(0)->property("text"), QVariant("Praxis A"));
    click(qobject_cast<QQuickItem *>(organizations.at(0)));
    ASSERT_SOON(proceed->isEnabled());
    click(proceed);
    EXPECT_EQ(takeActions(), QStringList{"GRANT_ACCESS_TO_MYV_ORG myvOrgId=21 patientId=myv_3"});

    // The status page follows the dialog model.
    QQuickItem *status = item(QStringLiteral("statusPage"), grant);
    QQuickItem *heading = item(QStringLiteral("statusHeading"), status);
    QQuickItem *ok = item(QStringLiteral("okButton"), status);
    QQuickItem *back = item(QStringLiteral("backButton"), status);
    // The hub's slots are called directly in place of a real answer, so each state holds still
    // while it is checked.
    hub.onRequestMyvAccessStarted();
    ASSERT_SOON(status->isVisible());
    EXPECT_EQ(heading->property("text"), QVariant("In progress..."));
    EXPECT_FALSE(ok->isVisible());
    // While the request runs the user can neither confirm nor go back; the buttons come with the
    // result.
    EXPECT_FALSE(back->isVisible());

    hub.onRequestMyvAccessSuccess();
    ASSERT_SOON_EQ(heading->property("text"), QVariant("Access granted."));
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(back->isVisible());

    // Reported on the still open dialog after a success, which shows that the page follows the
    // model's latest state. An error offers both ways out, success just the confirmation.
    hub.onRequestMyvAccessError(403, QStringLiteral("Access to server forbidden"), {});
    ASSERT_SOON_EQ(heading->property("text"), QVariant("Error"));
    // Compared with the model's own text rather than a literal, because the wording for the error
    // is made there.
    EXPECT_EQ(item(QStringLiteral("statusMessage"), status)->property("text"),
              hub.myVaccinesGrantAccessDialogModel()->statusMessage());
    EXPECT_TRUE(ok->isVisible());
    click(back);
    // Back on the choice, with the organisation still chosen.
    ASSERT_SOON(item(QStringLiteral("selectionPage"), grant)->isVisible());
    EXPECT_TRUE(proceed->isEnabled());
    click(item(QStringLiteral("cancelButton"), grant));
    ASSERT_SOON(!grant->property("visible").toBool());
}

} // namespace

namespace {

// The create-dossier dialog, opened by "Create new" on the summary page.
class CreateDossier : public PatientDetails
{
protected:
    void SetUp() override
    {
        PatientDetails::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        hub.setPossibleOrganizations({myvCredential("7601000000001", "Dr. Anna Arzt", "21", "Praxis A")});
        announceCard();
        announceNothingFound();
    }

    void openDialog(const QString &gender = QStringLiteral("female"))
    {
        announceInsurance(gender);
        click(item(QStringLiteral("createNewButton"), page(QStringLiteral("overviewPage"))));
        creator = dialog(QStringLiteral("createDossierDialog"));
        ASSERT_SOON(creator->property("opened").toBool());
        ASSERT_SOON(item(QStringLiteral("dataPage"), creator)->isVisible());
    }

    QQuickItem *field(const QString &name) const { return item(name, creator); }

    // Replaces the field's text as typed, then leaves the field.
    void retype(const QString &name, const QString &text)
    {
        QQuickItem *target = field(name);
        click(target);
        ASSERT_SOON(target->hasActiveFocus());
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Delete);
        type(text);
    }

    bool canContinue() const { return item(QStringLiteral("continueButton"), creator)->isEnabled(); }

    QObject *creator = nullptr;
};

TEST_F(CreateDossier, OpensWithThePatientsData)
{
    openDialog();
    EXPECT_EQ(object(QStringLiteral("dialogTitle"), creator)->property("text"),
              QVariant("Create new dossier on " + VumoUILib::buildconstants::myvServiceDisplayName().toLower()));
    const QList<std::pair<const char *, const char *>> values{
        {"firstNameField", "Anna"}, {"lastNameField", "Muster"}, {"birthDateField", "01.02.1980"},
        {"addressField", "Seeweg 5"}, {"zipCodeField", "3000"}, {"ahvField", "756.1234.5678.97"},
        {"cityField", "Bern"}, {"cardNumberField", "80756000080000000017"}};
    for (const auto &[name, value] : values)
        EXPECT_EQ(field(name)->property("text"), QVariant(value)) << name;
    EXPECT_TRUE(field(QStringLiteral("femaleChoice"))->property("checked").toBool());
    EXPECT_TRUE(canContinue());
}

TEST_F(CreateDossier, BirthDateNeedsDotsAndFourDigitYear)
{
    openDialog();
    struct Case
    {
        const char *typed;
        bool acceptable;
    };
    for (const Case &entry : {Case{"1.2.1980", false}, Case{"01-02-1980", false}, Case{"01.02.80", false},
                              Case{"01.02.1980", true}}) {
        SCOPED_TRACE(entry.typed);
        retype(QStringLiteral("birthDateField"), QString::fromLatin1(entry.typed));
        EXPECT_EQ(field(QStringLiteral("birthDateField"))->property("acceptableInput").toBool(), entry.acceptable);
        EXPECT_EQ(canContinue(), entry.acceptable);
        const QColor colour = field(QStringLiteral("birthDateField"))->property("color").value<QColor>();
        EXPECT_EQ(colour == QColor(Qt::red), !entry.acceptable);
    }
}

TEST_F(CreateDossier, PartialAhvNumberBlocksAnEmptyOnePasses)
{
    openDialog();
    retype(QStringLiteral("ahvField"), QStringLiteral("756.1234"));
    EXPECT_FALSE(canContinue());
    EXPECT_EQ(field(QStringLiteral("ahvField"))->property("color").value<QColor>(), QColor(Qt::red));
    retype(QStringLiteral("ahvField"), QString());
    EXPECT_TRUE(canContinue());
    retype(QStringLiteral("ahvField"), validAhv);
    EXPECT_TRUE(canContinue());
    // A name of blanks is no name.
    retype(QStringLiteral("lastNameField"), QStringLiteral("   "));
    EXPECT_FALSE(canContinue());
}

TEST_F(CreateDossier, GenderOtherThanFemaleOrMaleBlocksUntilChosen)
{
    openDialog(QStringLiteral("other"));
    EXPECT_FALSE(field(QStringLiteral("femaleChoice"))->property("checked").toBool());
    EXPECT_FALSE(field(QStringLiteral("maleChoice"))->property("checked").toBool());
    EXPECT_FALSE(canContinue());
    click(field(QStringLiteral("maleChoice")));
    ASSERT_SOON(canContinue());
    EXPECT_EQ(creator->property("gender"), QVariant("male"));
}

TEST_F(CreateDossier, CreateSendsTheTenValuesAndBackFromAnErrorKeepsThem)
{
    openDialog();
    retype(QStringLiteral("firstNameField"), QStringLiteral("Annemarie"));
    click(item(QStringLiteral("continueButton"), creator));
    QQuickItem *organizations = field(QStringLiteral("organizationPage"));
    ASSERT_SOON(organizations->isVisible());
    QQuickItem *create = item(QStringLiteral("createButton"), creator);
    EXPECT_FALSE(create->isEnabled());
    click(item(QStringLiteral("organizationChoice"), creator));
    ASSERT_SOON(create->isEnabled());
    click(create);
    EXPECT_EQ(takeActions(),
              QStringList{"CREATE_DOSSIER_FOR_ORG address=Seeweg 5 ahvNumber=756.1234.5678.97 birthDate=1980-02-01 "
                          "cardNumber=80756000080000000017 city=Bern firstName=Annemarie gender=female "
                          "lastName=Muster orgId=21 zipCode=3000"});

    QQuickItem *status = field(QStringLiteral("statusPage"));
    QQuickItem *heading = item(QStringLiteral("statusHeading"), status);
    hub.onCreateMyvDossierRequested();
    ASSERT_SOON(status->isVisible());
    EXPECT_EQ(heading->property("text"), QVariant("In progress..."));
    hub.onCreateMyvDossierError(QStringLiteral("The service refused the dossier."));
    ASSERT_SOON_EQ(heading->property("text"), QVariant("Error"));
    EXPECT_EQ(item(QStringLiteral("statusMessage"), status)->property("text"),
              QVariant("The service refused the dossier."));

    click(item(QStringLiteral("backButton"), status));
    ASSERT_SOON(field(QStringLiteral("dataPage"))->isVisible());
    EXPECT_EQ(field(QStringLiteral("firstNameField"))->property("text"), QVariant("Annemarie"));
    EXPECT_EQ(creator->property("selectedOrgId"), QVariant("21"));
    EXPECT_TRUE(canContinue());

    hub.onCreateMyvDossierSuccess();
    click(item(QStringLiteral("continueButton"), creator));
    click(create);
    takeActions();
    ASSERT_SOON_EQ(heading->property("text"), QVariant("Successfully created."));
    EXPECT_FALSE(item(QStringLiteral("backButton"), status)->isVisible());
    click(item(QStringLiteral("okButton"), status));
    ASSERT_SOON(!creator->property("visible").toBool());

    // Opened again, it starts from the patient's data.
    openDialog();
    EXPECT_EQ(field(QStringLiteral("firstNameField"))->property("text"), QVariant("Anna"));
    EXPECT_EQ(creator->property("selectedOrgId"), QVariant(""));
}

} // namespace
