// The window itself: how it loads and sits on the screen, the input line's
// keys and calls, the grouped matches, the tabs and the previews.
#include "searchbarwindowtest.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/organization.h>
#include <fhir/stu3/practitioner.h>
#include <fhir/stu3/util/identifier.h>

#include <QQuickTextDocument>
#include <QScreen>
#include <QTest>

using namespace searchbartest;

namespace {

using SearchBarWindow = SearchBarWindowTest;

// Checks the state right after loading, before showWindow is called, so the size and place below
// are those of a window with neither panel open.
TEST_F(SearchBarWindow, LoadsHiddenFramelessAndOnTop)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("appWindow"));
    EXPECT_FALSE(window->isVisible());
    const Qt::WindowFlags flags = window->flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Both sizes are a content size plus a fixed extra: 728 + 80 = 808 wide and 50 + 120 = 170
    // high. The same 50 and 120 come back when the details are open, with the panel's 518 between
    // them.
    EXPECT_EQ(window->width(), 728 + 80);
    EXPECT_EQ(window->height(), 50 + 120);
    const QRect screen = window->screen()->geometry();
    // The offset is 15% of the screen's size counted from the screen's own origin, which need not
    // be 0 when there are several screens. On a screen 1920 wide that starts at 0, x is 288.
    EXPECT_EQ(window->x(), screen.x() + qRound(screen.width() * 0.15));
    EXPECT_EQ(window->y(), screen.y() + qRound(screen.height() * 0.15));

    // The highlighter gets the input line's document.
    auto *document = applicationModel.searchTextEdit();
    ASSERT_TRUE(document);
    // The property is read without its type, so the pointer is wrapped in a QVariant too; the two
    // are equal only if both sides hold the same document.
    EXPECT_EQ(QVariant::fromValue(document), searchInput()->property("textDocument"));
}

// Each key press sends one action with the whole text so far, not just the new letter. The line
// shows the text at once, without waiting for announceInput, which plays the store's answer.
TEST_F(SearchBarWindow, TypingSendsEveryTextOfTheLine)
{
    showWindow();
    type(QStringLiteral("ab"));
    EXPECT_EQ(takeActions(), (QStringList{"SET_INPUT a", "SET_INPUT ab"}));
    EXPECT_EQ(searchInput()->property("text"), QVariant("ab"));

    // The store's answer changes nothing the user sees, and sends nothing.
    announceInput(QStringLiteral("ab"));
    EXPECT_EQ(searchInput()->property("text"), QVariant("ab"));
    // The check above already took the recorded actions, so an empty list here means that the
    // answer itself was not sent back as a new SET_INPUT, which could otherwise go round in a
    // loop.
    EXPECT_EQ(takeActions(), QStringList());
}

TEST_F(SearchBarWindow, MatchesStandUnderOneHeaderPerSourceInArrivalOrder)
{
    // The card reader's hit comes first; the others arrive later and are
    // listed after it, yet stand under their own headers before it.
    announceMatches({{QStringLiteral("vumocard_1"), &anton}});
    // The card reader's match must be announced before this call, as the test is about a source
    // that arrives first and is still listed last.
    searchFor(QStringLiteral("a"));
    // The texts come back as one flat list from top to bottom: three headers and four matches,
    // with Zora and Anna sharing the VeKa header.
    EXPECT_EQ(visibleTexts(matchList()),
              (QStringList{"Profile", "Arztpraxis Alpha", "VeKa Service", "Zora Adler", "Anna Muster",
                           "Vumo Card Reader", "Anton Abt"}));
    // The first row is highlighted and previewed; the line suggests it.
    EXPECT_EQ(selectedId(), QStringLiteral("profile_1"));
    EXPECT_EQ(item(QStringLiteral("suggestion"))->property("text"), QVariant("- Arztpraxis Alpha"));
    EXPECT_FALSE(detailsPanel()->isVisible());
}

TEST_F(SearchBarWindow, UpAndDownWrapAroundTheMatchesAndPreviewEach)
{
    searchFor(QStringLiteral("a"));
    // Up on the first row goes to the last one, and the Down that follows wraps back to the first.
    // Each step waits for the selection before the next key, so the three previews come in a known
    // order.
    key(Qt::Key_Up);
    ASSERT_SOON_EQ(selectedId(), QStringLiteral("vumocard_1"));
    key(Qt::Key_Down);
    ASSERT_SOON_EQ(selectedId(), QStringLiteral("profile_1"));
    key(Qt::Key_Down);
    ASSERT_SOON_EQ(selectedId(), QStringLiteral("veka_1"));
    // Only the three key presses show up here; what searchFor itself caused is no longer in the
    // record.
    EXPECT_EQ(takeActions(), (QStringList{"PREVIEW_ITEM_ID vumocard_1", "PREVIEW_ITEM_ID profile_1",
                                          "PREVIEW_ITEM_ID veka_1"}));
    // The cursor stays where it was: the keys went to the list.
    EXPECT_EQ(searchInput()->property("cursorPosition"), QVariant(1));
}

TEST_F(SearchBarWindow, ReturnTakesTheHighlightedPatientAndTheDetailsFollow)
{
    // No patient yet: the details are not made.
    const auto loaded = [](QQuickItem *loader) { return loader->property("item").value<QObject *>(); };
    // The panel is a loader, whose item stays null until its content is created. This is the
    // starting point for the check after the patient is set.
    EXPECT_EQ(loaded(detailsPanel()), nullptr);
    searchFor(QStringLiteral("a"));
    key(Qt::Key_Down);
    ASSERT_SOON_EQ(selectedId(), QStringLiteral("veka_1"));
    // Drops the preview sent for Down, so that the next check sees only what Return sends.
    takeActions();

    key(Qt::Key_Return);
    // The match is sent first, then a SET_INPUT without text, which stands for an emptied line.
    EXPECT_EQ(takeActions(), (QStringList{"SET_ITEM_ID veka_1", "SET_INPUT"}));

    // The store makes it the patient and empties the search.
    hub.setPatient(zora);
    announceInput(QString());
    // The heights are waited for rather than read once, because the panels need not reach their
    // final size at the moment the model changes.
    ASSERT_SOON_EQ(searchPanel()->height(), 0.0);
    ASSERT_SOON_EQ(detailsPanel()->height(), 518.0);
    QObject *details = loaded(detailsPanel());
    EXPECT_NE(details, nullptr);
    // Both tabs contain an item called tabText, so the lookup has to start at the patient's tab to
    // find the right one.
    EXPECT_EQ(item(QStringLiteral("tabText"), object(QStringLiteral("patientTab")))->property("text"),
              QVariant("Zora Adler"));
    EXPECT_TRUE(item(QStringLiteral("patientTab"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("userTab"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("patientName"))->property("text"), QVariant("Zora Adler"));
    EXPECT_EQ(searchInput()->property("text"), QVariant(""));
    // The window grows by exactly the height of the open panel: 50 + 518 + 120 = 688, against 170
    // when nothing is open.
    EXPECT_EQ(window->height(), 50 + 518 + 120);
}

// Covers two ways of having no match: an empty line, and a text that none of the hits fits. In
// both cases nothing may be taken.
TEST_F(SearchBarWindow, ReturnWithoutAMatchSendsNothing)
{
    showWindow();
    key(Qt::Key_Return);
    EXPECT_EQ(takeActions(), QStringList());

    type(QStringLiteral("x"));
    // Hits are present but none fits "x", although the profile's name "Arztpraxis Alpha" has that
    // letter inside a word.
    announceHits();
    announceInput(QStringLiteral("x"));
    takeActions();
    // Key_Enter is the key on the number pad, which Qt reports separately from Key_Return, so both
    // need a check.
    key(Qt::Key_Enter);
    EXPECT_EQ(takeActions(), QStringList());
    EXPECT_EQ(searchPanel()->height(), 0.0);
}

TEST_F(SearchBarWindow, DoubleClickTakesTheRowAndEmptiesTheLine)
{
    searchFor(QStringLiteral("a"));
    QQuickItem *row = nullptr;
    // A list's rows are children of its content item, next to other items such as headers. The row
    // is therefore found by its oid; a child without that property yields an empty string and is
    // passed over.
    for (QQuickItem *candidate : matchList()->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (candidate->property("oid").toString() == QLatin1String("veka_2"))
            row = candidate;
    }
    // Stops the test if the row was not found, because the double click below needs an item to aim
    // at.
    ASSERT_TRUE(row);
    // The first click of the pair highlights and previews the row, and the double click then takes
    // it, so a preview of veka_2 comes before its SET_ITEM_ID.
    doubleClick(row);
    // Emptying the line highlights the first row again, which is previewed.
    EXPECT_EQ(takeActions(), (QStringList{"PREVIEW_ITEM_ID veka_2", "SET_ITEM_ID veka_2", "PREVIEW_ITEM_ID profile_1",
                                          "SET_INPUT"}));
    EXPECT_EQ(searchInput()->property("text"), QVariant(""));

    // The line keeps following the model afterwards.
    announceInput(QStringLiteral("Mus"));
    // In QML, assigning a value to a bound property from script removes the binding. Emptying the
    // line must not cut it off from the model like that, so a later text has to arrive.
    EXPECT_EQ(searchInput()->property("text"), QVariant("Mus"));
}

// Tab has three outcomes, tried in turn: nothing, taking the card holder while the line is empty,
// and completing the text when a match is highlighted.
TEST_F(SearchBarWindow, TabCompletesTheSuggestionOrTakesTheCardHolder)
{
    showWindow();
    // Nothing to complete and no card: nothing happens.
    key(Qt::Key_Tab);
    EXPECT_EQ(takeActions(), QStringList());

    domain::Patient card = patient(QStringLiteral("vumocard_7"), QStringLiteral("Carla"), QStringLiteral("Karte"));
    card.setIdentifier({domain::util::createVekaNrIdentifier(QStringLiteral("80756000080000000017"))});
    hub.onCardContentChanged(card);
    QQuickItem *cardButton = item(QStringLiteral("cardButton"));
    ASSERT_SOON(cardButton->isVisible());
    // With an empty line there is no suggestion, which leaves Tab free to take the card holder.
    EXPECT_FALSE(item(QStringLiteral("suggestion"))->isVisible());
    key(Qt::Key_Tab);
    key(Qt::Key_Right);
    click(cardButton);
    // Tab, Right and a click on the button each send the same action once.
    EXPECT_EQ(takeActions(), (QStringList{"SET_PATIENT_FROM_CARD", "SET_PATIENT_FROM_CARD", "SET_PATIENT_FROM_CARD"}));

    // With text and a highlighted match the line completes to its name.
    type(QStringLiteral("z"));
    announceHits();
    announceInput(QStringLiteral("z"));
    // For "z" the first match is Zora Adler, not the profile "Arztpraxis Alpha", which has a z
    // only in the middle of a word.
    ASSERT_SOON_EQ(selectedId(), QStringLiteral("veka_1"));
    EXPECT_EQ(item(QStringLiteral("suggestion"))->property("text"), QVariant("- Zora Adler"));
    takeActions();
    key(Qt::Key_Tab);
    // The full name is sent, not just the missing letters, as SET_INPUT carries the whole text of
    // the line.
    EXPECT_EQ(takeActions(), QStringList{"SET_INPUT Zora Adler"});
    announceInput(QStringLiteral("Zora Adler"));
    EXPECT_EQ(searchInput()->property("text"), QVariant("Zora Adler"));
}

TEST_F(SearchBarWindow, BackspaceInAnEmptyLineResetsTheLastContextSettingEachTime)
{
    showWindow();
    type(QStringLiteral("a"));
    // This Backspace still has a letter to delete, so it sends the emptied text and no reset. Only
    // the two presses that follow find the line already empty.
    key(Qt::Key_Backspace);
    EXPECT_EQ(takeActions(), (QStringList{"SET_INPUT a", "SET_INPUT"}));
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(takeActions(), (QStringList{"RESET_LAST_CONTEXT_SETTING", "RESET_LAST_CONTEXT_SETTING"}));
}

TEST_F(SearchBarWindow, HomeAndEndMoveTheCursor)
{
    showWindow();
    type(QStringLiteral("abc"));
    key(Qt::Key_Home);
    EXPECT_EQ(searchInput()->property("cursorPosition"), QVariant(0));
    // Typing at position 0 shows that Home moved the real insertion point: the x lands before
    // "abc". End then goes to 4, behind the last letter of "xabc".
    type(QStringLiteral("x"));
    EXPECT_EQ(searchInput()->property("text"), QVariant("xabc"));
    key(Qt::Key_End);
    EXPECT_EQ(searchInput()->property("cursorPosition"), QVariant(4));
}

TEST_F(SearchBarWindow, TabsShowUserAndPatientAndCloseEachOnItsOwn)
{
    showWindow();
    QQuickItem *userTab = item(QStringLiteral("userTab"));
    QQuickItem *patientTab = item(QStringLiteral("patientTab"));
    EXPECT_FALSE(userTab->isVisible());
    EXPECT_FALSE(patientTab->isVisible());

    hub.setUserProfile(profile(QStringLiteral("profile_1"), QStringLiteral("Arztpraxis Alpha")));
    // The tab has reached its place when it stands 45 above its parent's origin, hence the
    // negative value.
    ASSERT_SOON_EQ(userTab->y(), -45.0);
    EXPECT_FALSE(patientTab->isVisible());
    EXPECT_EQ(item(QStringLiteral("tabText"), userTab)->property("text"), QVariant("Arztpraxis Alpha"));

    hub.setPatient(anna);
    ASSERT_SOON_EQ(patientTab->y(), -45.0);
    EXPECT_EQ(item(QStringLiteral("tabText"), patientTab)->property("text"), QVariant("Anna Muster"));
    EXPECT_GT(patientTab->x(), userTab->x() + userTab->width());

    // Each tab has its own closeMark, so the search is limited to one tab at a time. The clicks
    // only send actions; the tabs stay until the hub changes.
    click(item(QStringLiteral("closeMark"), patientTab));
    click(item(QStringLiteral("closeMark"), userTab));
    EXPECT_EQ(takeActions(), (QStringList{"CLEAR_PATIENT", "CLEAR_USER"}));

    // The user goes; the patient's tab moves into its place.
    hub.clearUser();
    ASSERT_SOON(!userTab->isVisible());
    // Only the user was cleared in the hub, so the patient's tab remains although its close mark
    // was clicked too.
    ASSERT_SOON_EQ(patientTab->x(), 0.0);
    EXPECT_TRUE(patientTab->isVisible());
}

// Search panel and details take each other's place: when one is 518 high the other is 0. The steps
// switch between them by changing first the matches and then the focus.
TEST_F(SearchBarWindow, SearchPanelNeedsMatchesAndTheLinesFocus)
{
    hub.setPatient(anna);
    showWindow();
    ASSERT_SOON_EQ(detailsPanel()->height(), 518.0);
    // Remembered so that the end of the test can tell whether the same object survived being
    // hidden.
    QObject *details = detailsPanel()->property("item").value<QObject *>();
    ASSERT_NE(details, nullptr);

    // An empty line matches nothing: the details stay.
    announceHits();
    announceInput(QString());
    EXPECT_EQ(searchPanel()->height(), 0.0);

    // Patient hits stay hidden while a patient is set; a matching profile
    // replaces the details while the line has the focus.
    type(QStringLiteral("z"));
    announceInput(QStringLiteral("z"));
    // "z" fits Zora Adler, but she is a patient hit and Anna is already set, so no row is left to
    // show.
    EXPECT_EQ(searchPanel()->height(), 0.0);
    key(Qt::Key_Backspace);
    type(QStringLiteral("a"));
    announceInput(QStringLiteral("a"));
    ASSERT_SOON_EQ(searchPanel()->height(), 518.0);
    ASSERT_SOON_EQ(detailsPanel()->height(), 0.0);

    // The list taking the keyboard hides itself: the panel needs the line's focus.
    item(QStringLiteral("searchBarListView"))->forceActiveFocus();
    ASSERT_SOON_EQ(searchPanel()->height(), 0.0);
    ASSERT_SOON_EQ(detailsPanel()->height(), 518.0);
    // The details made for the first patient are kept, not made anew.
    EXPECT_EQ(detailsPanel()->property("item").value<QObject *>(), details);

    // Return received by the list takes its current row and empties the line.
    takeActions();
    // The list still holds the keyboard focus although its panel has closed, so it is the list
    // that gets this key and not the input line.
    key(Qt::Key_Return);
    EXPECT_EQ(takeActions(), (QStringList{"SET_ITEM_ID profile_1", "SET_INPUT"}));
    EXPECT_EQ(searchInput()->property("text"), QVariant(""));
}

TEST_F(SearchBarWindow, PatientPreviewShowsABlockPerService)
{
    const QString myvService = VumoUILib::buildconstants::myvServiceDisplayName();
    domain::Patient dossier = patient(QStringLiteral("myv_5"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    // The name is a copy, so the changed one has to be put back with setName. Its text is made
    // different from the given and family names to tell apart which of them the preview shows
    // where.
    domain::HumanName name = dossier.name().first();
    name.setText(QStringLiteral("Dossier Muster"));
    dossier.setName({name});
    dossier.setGender(QStringLiteral("male"));
    // Day and month differ, so the expected "03.01.1970" also proves that the day is written
    // first.
    dossier.setBirthDate(QDate(1970, 1, 3));
    domain::Address address;
    address.setLine({QStringLiteral("Dorfplatz 2")});
    address.setPostalCode(QStringLiteral("6000"));
    address.setCity(QStringLiteral("Luzern"));
    dossier.setAddress({address});
    dossier.setIdentifier({domain::util::createAhvIdentifier(QStringLiteral("7560000000019")),
                           domain::util::createVekaNrIdentifier(QStringLiteral("80756000080000000033"))});

    searchFor(QStringLiteral("a"));
    hub.previewItem(&dossier);
    QQuickItem *preview = item(QStringLiteral("patientPreview"));
    ASSERT_SOON(preview->isVisible());
    EXPECT_FALSE(item(QStringLiteral("profilePreview"))->isVisible());
    // One previewed patient can fill more than one block: this dossier, which also carries a card
    // number, appears under both services.
    EXPECT_TRUE(item(QStringLiteral("myvBlock"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("vekaBlock"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("cardReaderBlock"))->isVisible());
    // Both blocks end with the same address and numbers, so these are listed once and added to
    // each block's own heading below. The space after "Luzern" is part of the shown text.
    const QStringList identity{"Dorfplatz 2", "6000 Luzern ", "AHV:", "7560000000019", "Card #:",
                               "80756000080000000033"};
    EXPECT_EQ(visibleTexts(item(QStringLiteral("myvBlock"))),
              QStringList({myvService, "Dossier:", "Dossier Muster"}) + identity);
    EXPECT_EQ(visibleTexts(item(QStringLiteral("vekaBlock"))), QStringList("Insurance Card Service") + identity);
    // The heading is built from the given and family names, "Anna Muster", while the name's text,
    // "Dossier Muster", appears only in the dossier's block.
    EXPECT_EQ(visibleTexts(preview).mid(0, 2), (QStringList{"Anna Muster", "03.01.1970"}));
    // Only "male" shows the male picture; anything else the female one.
    QQuickItem *picture = item(QStringLiteral("previewPicture"), preview);
    EXPECT_TRUE(picture->property("source").toString().endsWith(QLatin1String("patient_male_neutral.svg")));

    // A card-reader hit without address or numbers shows only its heading.
    hub.previewItem(&anton);
    // Waiting for this block makes sure the second preview has replaced the first before the
    // others are checked as hidden.
    ASSERT_SOON(item(QStringLiteral("cardReaderBlock"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("myvBlock"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("vekaBlock"))->isVisible());
    EXPECT_EQ(visibleTexts(item(QStringLiteral("cardReaderBlock"))), QStringList("Vumo Card Reader"));
    EXPECT_TRUE(picture->property("source").toString().endsWith(QLatin1String("patient_female_neutral.svg")));
}

TEST_F(SearchBarWindow, ProfilePreviewListsTheCredentialsOfEachServiceByName)
{
    const QString myvService = VumoUILib::buildconstants::myvServiceDisplayName();
    const auto practitioner = [](const QString &name, const QVector<domain::Identifier> &identifiers) {
        domain::Practitioner result;
        domain::HumanName humanName;
        humanName.setText(name);
        result.setName({humanName});
        result.setIdentifier(identifiers);
        return result;
    };
    // The same identifier is put on the practitioners and on the organization they contain. The
    // preview shows the organization's name, "Praxis am See", instead of the bare number 21.
    const domain::Identifier organization(VumoUILib::buildconstants::myvOrganizationSystem(), QStringLiteral("21"));
    domain::Organization praxis;
    praxis.setName(QStringLiteral("Praxis am See"));
    praxis.setIdentifier({organization});

    domain::Group group = profile(QStringLiteral("profile_1"), QStringLiteral("Arztpraxis Alpha"));
    // Zeta is added before Alpha on purpose: the expected list has them the other way round, which
    // shows sorting by name and not the order of adding.
    for (const QString &name : {QStringLiteral("Dr. Zeta"), QStringLiteral("Dr. Alpha")}) {
        domain::Practitioner withAccess =
            practitioner(name, {domain::util::createGlnIdentifier(QStringLiteral("7601000000001")), organization});
        withAccess.addContained(praxis);
        group.addContained(withAccess);
    }
    group.addContained(
        practitioner(QStringLiteral("Praxis Z"), {domain::util::createZsrIdentifier(QStringLiteral("Z123456"))}));
    // Without any identifier this practitioner belongs to neither service and must be missing from
    // both lists below.
    group.addContained(practitioner(QStringLiteral("Nobody"), {}));

    searchFor(QStringLiteral("a"));
    hub.previewItem(&group);
    QQuickItem *preview = item(QStringLiteral("profilePreview"));
    ASSERT_SOON(preview->isVisible());
    EXPECT_FALSE(item(QStringLiteral("patientPreview"))->isVisible());
    // Each entry is a name followed by pairs of label and value, so two practitioners with a GLN
    // and an organization give ten texts after the heading.
    EXPECT_EQ(visibleTexts(item(QStringLiteral("myvCredentials"))),
              (QStringList{myvService + " credentials", "Dr. Alpha", "GLN:", "7601000000001", "Organization: ",
                           "Praxis am See", "Dr. Zeta", "GLN:", "7601000000001", "Organization: ", "Praxis am See"}));
    // The practitioner with a ZSR number is listed here and not among the credentials above.
    EXPECT_EQ(visibleTexts(item(QStringLiteral("vekaCredentials"))),
              (QStringList{"VeKa Service credentials", "Praxis Z", "ZSR:", "Z123456"}));
    EXPECT_EQ(visibleTexts(preview).first(), QStringLiteral("Arztpraxis Alpha"));
}

} // namespace
