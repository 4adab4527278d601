/*
 * Loads the search-bar window into a QML engine and gives tests the means to drive it and look
 * inside. SetUp() publishes the models and the controller before it creates the window, so that
 * its bindings find them. Clicks and keys go in as events, the resulting actions collect in the
 * recorder, and the announce methods play the answers back into the hub. Objects are looked up by
 * object name, and waits keep the event loop running until a state is reached. TearDown() finally
 * fails the test on any logged message above info level.
 */
#include "searchbarwindowtest.h"

#include <VumoUILib/applicationhelper.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/qml/ahvvalidator.h>

#include <fhir/stu3/immunizationrecommendation.h>
#include <fhir/stu3/util/identifier.h>

#include <QGuiApplication>
#include <QHash>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>

namespace searchbartest {

namespace {

// The types registered as uncreatable can be named in QML, for their enums or as property types,
// but not instantiated there; the C++ side supplies the objects. AhvValidator is the exception,
// which QML may create itself.
void registerTypes()
{
    const char *uri = "ch.orlaxe.vumo";
    qmlRegisterUncreatableType<ModelContext>(uri, 1, 0, "ModelContext", QString());
    qmlRegisterUncreatableType<SearchBarController>(uri, 1, 0, "SearchBarController", QString());
    qmlRegisterUncreatableType<InputBarModel>(uri, 1, 0, "InputBarModel", QString());
    qmlRegisterUncreatableType<PatientModel>(uri, 1, 0, "PatientModel", QString());
    qmlRegisterUncreatableType<InsuranceModel>(uri, 1, 0, "InsuranceModel", QString());
    // The QML name differs from the C++ class here, so a search for one does not find the other.
    qmlRegisterUncreatableType<CoveragesListModel>(uri, 1, 0, "CoveragesModel", QString());
    qmlRegisterUncreatableType<MyVaccinesModel>(uri, 1, 0, "MyVaccinesModel", QString());
    qmlRegisterUncreatableType<PatientPreviewModel>(uri, 1, 0, "PatientPreviewModel", QString());
    qmlRegisterUncreatableType<VekaPreviewModel>(uri, 1, 0, "VekaPreviewModel", QString());
    qmlRegisterUncreatableType<MyvPreviewModel>(uri, 1, 0, "MyvPreviewModel", QString());
    qmlRegisterUncreatableType<ProfilePreviewModel>(uri, 1, 0, "ProfilePreviewModel", QString());
    qmlRegisterUncreatableType<UserProfileModel>(uri, 1, 0, "UserProfileModel", QString());
    qmlRegisterUncreatableType<SearchListModel>(uri, 1, 0, "SearchListModel", QString());
    qmlRegisterUncreatableType<FilteredSearchListModel>(uri, 1, 0, "FilteredSearchListModel", QString());
    qmlRegisterUncreatableType<MyVaccinesCreateDossierDialogModel>(uri, 1, 0, "MyVaccinesCreateDossierDialogModel",
                                                                   QString());
    qmlRegisterUncreatableType<MyVaccinesGrantAccessDialogModel>(uri, 1, 0, "MyVaccinesGrantAccessDialogModel",
                                                                 QString());
    qmlRegisterType<AhvValidator>(uri, 1, 0, "AhvValidator");
}

// Turns a payload into text that a test can compare. A QVariantMap is sorted by key, so the order
// of insertion does not matter: b=2 and a=1 give "a=1 b=2". A value with no string form comes out
// blank.
QString payloadText(const QVariant &payload)
{
    if (payload.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = payload.toMap();
        QStringList entries;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries << it.key() + '=' + it.value().toString();
        return entries.join(' ');
    }
    return payload.toString();
}

// Walks two trees at once, depth first: the QObject children and the visual child items. An item's
// visual parent need not be its QObject parent, so either tree alone could miss some.
void collect(QObject *object, const QString &name, QList<QObject *> &found, QSet<QObject *> &seen)
{
    // An object reachable through both trees would otherwise be listed twice, and object() would
    // then complain about a name that is in fact unique.
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    if (object->objectName() == name)
        found << object;
    for (QObject *child : object->children())
        collect(child, name, found, seen);
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems())
            collect(child, name, found, seen);
    }
}

// isVisible() already takes the parents into account but opacity() is the item's own value, so the
// walk stops at a fully transparent item and skips everything below it.
void collectTexts(QQuickItem *item, QList<QQuickItem *> &texts)
{
    if (!item->isVisible() || item->opacity() == 0.0)
        return;
    // Compared by class name because these Qt classes have no public header. Types derived from
    // them match too, while a single-line TextInput does not.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
        texts << item;
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

} // namespace

// A type outside the table comes out as its number, for example "#42", so an unexpected action
// still shows up in a comparison instead of vanishing.
QString actionName(Actions::Type type)
{
    // The actions the window dispatches.
    static const QHash<int, QString> names{
        {Actions::SET_INPUT, QStringLiteral("SET_INPUT")},
        {Actions::PREVIEW_ITEM_ID, QStringLiteral("PREVIEW_ITEM_ID")},
        {Actions::SET_ITEM_ID, QStringLiteral("SET_ITEM_ID")},
        {Actions::SET_PATIENT_FROM_CARD, QStringLiteral("SET_PATIENT_FROM_CARD")},
        {Actions::RESET_LAST_CONTEXT_SETTING, QStringLiteral("RESET_LAST_CONTEXT_SETTING")},
        {Actions::CLEAR_USER, QStringLiteral("CLEAR_USER")},
        {Actions::CLEAR_PATIENT, QStringLiteral("CLEAR_PATIENT")},
        {Actions::OPEN_DOSSIER_FOR_PATIENT_AS_ORG, QStringLiteral("OPEN_DOSSIER_FOR_PATIENT_AS_ORG")},
        {Actions::GRANT_ACCESS_TO_MYV_ORG, QStringLiteral("GRANT_ACCESS_TO_MYV_ORG")},
        {Actions::CREATE_DOSSIER_FOR_ORG, QStringLiteral("CREATE_DOSSIER_FOR_ORG")}};
    return names.value(type, QStringLiteral("#%1").arg(static_cast<int>(type)));
}

// Trimming removes the blank left behind by an empty payload, so that "CLEAR_USER " becomes
// "CLEAR_USER". It also cuts blanks at the end of a payload: typed text "a " is listed as
// "SET_INPUT a".
QStringList Recorder::lines() const
{
    QStringList result;
    for (const Actions::Action &action : actions)
        result << (actionName(action.type) + ' ' + payloadText(action.payload)).trimmed();
    return result;
}

domain::Patient patient(const QString &id, const QString &given, const QString &family)
{
    domain::Patient result;
    result.setId(id);
    domain::HumanName name;
    name.setGiven({given});
    name.setFamily(family);
    result.setName({name});
    return result;
}

domain::Group profile(const QString &id, const QString &name)
{
    domain::Group group;
    group.setId(id);
    group.setName(name);
    return group;
}

domain::Address address(const QString &line, const QString &postalCode, const QString &city)
{
    domain::Address result;
    result.setLine({line});
    result.setPostalCode(postalCode);
    result.setCity(city);
    return result;
}

// The practitioner goes into the primary id and subject name, the organisation into the secondary
// ones. The service key marks the credential as one for the vaccination record.
Credential myvCredential(const QString &gln, const QString &name, const QString &orgId, const QString &orgName)
{
    Credential credential;
    credential.setService(VumoUILib::buildconstants::myvServiceKey());
    credential.setPrimaryId(gln);
    credential.setSubjectName(name);
    credential.setSecondaryIds({orgId});
    credential.setSecondaryName(orgName);
    return credential;
}

SearchBarWindowTest::SearchBarWindowTest() = default;
SearchBarWindowTest::~SearchBarWindowTest() = default;

void SearchBarWindowTest::SetUp()
{
    // SetUp() runs for each test, but the QML type registry belongs to the process; the static's
    // initialiser runs registerTypes() just once.
    static const bool registered = (registerTypes(), true);
    Q_UNUSED(registered)
    store.registerActionListener(&recorder);
    engine.addImportPath(QStringLiteral(":/ui/imports"));
    // The context properties must be set before create(), which evaluates the bindings that use
    // these names.
    engine.rootContext()->setContextProperty(QStringLiteral("applicationModel"), &applicationModel);
    engine.rootContext()->setContextProperty(QStringLiteral("modelContext"), &hub);
    engine.rootContext()->setContextProperty(QStringLiteral("searchBarController"), &controller);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ui/SearchBarWindow.qml")));
    QObject *created = component.create();
    ASSERT_TRUE(created) << component.errorString().toStdString();
    // If the root object is of another class, the cast gives null and the assertion below names
    // that class.
    window.reset(qobject_cast<QQuickWindow *>(created));
    ASSERT_TRUE(window) << "not a window: " << created->metaObject()->className();
}

void SearchBarWindowTest::TearDown()
{
    // The window goes before the log is read, so messages written during its destruction count as
    // well.
    window.reset();
    // The window's text document went with it.
    applicationModel.setSearchTextEdit(nullptr);
    for (const auto &message : log.messages()) {
        EXPECT_TRUE(message.type == QtDebugMsg || message.type == QtInfoMsg)
            << message.category.toStdString() << ": " << message.text.toStdString();
    }
}

// Without a root the search starts at the window and so covers everything below it.
QList<QObject *> SearchBarWindowTest::findAll(const QString &name, QObject *root) const
{
    QList<QObject *> found;
    QSet<QObject *> seen;
    collect(root ? root : window.get(), name, found, seen);
    return found;
}

// Uses EXPECT because a gtest ASSERT needs a void function. After a failure the caller still gets
// a value: null if nothing was found, the first match if there were several.
QObject *SearchBarWindowTest::object(const QString &name, QObject *root) const
{
    const QList<QObject *> found = findAll(name, root);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.value(0);
}

QQuickItem *SearchBarWindowTest::item(const QString &name, QObject *root) const
{
    QObject *found = object(name, root);
    auto *result = qobject_cast<QQuickItem *>(found);
    EXPECT_TRUE(result) << name.toStdString() << " is no item";
    return result;
}

// An idle window draws nothing, so update() asks for the frame that is awaited; the spy is
// connected before that and cannot miss it. The window must be exposed, or no frame comes and the
// wait fails after five seconds.
void SearchBarWindowTest::waitForFrame()
{
    QSignalSpy frame(window.get(), &QQuickWindow::frameSwapped);
    window->update();
    EXPECT_TRUE(frame.wait(5000));
}

QStringList SearchBarWindowTest::visibleTexts(QQuickItem *root)
{
    waitForFrame();
    QList<QQuickItem *> texts;
    collectTexts(root, texts);
    // Sorted by scene position, since the texts may have different parents. Texts at x 50, y 10
    // and at x 5, y 30 and x 5, y 10 come out as the third, the first, the second. Rows must match
    // exactly in y; a text one pixel lower sorts later whatever its x.
    std::stable_sort(texts.begin(), texts.end(), [](QQuickItem *left, QQuickItem *right) {
        const QPointF a = left->mapToScene({0, 0});
        const QPointF b = right->mapToScene({0, 0});
        return a.y() < b.y() || (a.y() == b.y() && a.x() < b.x());
    });
    QStringList result;
    for (QQuickItem *text : texts) {
        const QString value = text->property("text").toString();
        if (!value.isEmpty())
            result << value;
    }
    return result;
}

void SearchBarWindowTest::showWindow()
{
    // As the application core shows it: the flag, then the application to
    // the front (which the offscreen platform cannot raise).
    applicationModel.setVisible(true);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        window->requestActivate();
    else
        ApplicationHelper::activate();
    // Both waits are needed: without exposure waitForFrame() gets no frame, and without activation
    // the input field has no keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

void SearchBarWindowTest::click(QQuickItem *target)
{
    ASSERT_TRUE(target);
    // An item not yet laid out has width 0, and its centre would then be a point on its edge.
    ASSERT_SOON(target->isVisible() && target->width() > 0);
    // Positioners place what just appeared in the next frame.
    waitForFrame();
    // The event goes to a point of the window, not to the item, so whatever lies on top there
    // receives it. An item of 100 by 40 at 20, 30 is clicked at 70, 50.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
}

void SearchBarWindowTest::doubleClick(QQuickItem *target)
{
    ASSERT_TRUE(target);
    ASSERT_SOON(target->isVisible() && target->width() > 0);
    waitForFrame();
    // Worked out after the frame, because that frame may still have moved the item.
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre);
}

void SearchBarWindowTest::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window.get(), key, modifiers);
}

// Sends one key click per character, so each letter can trigger its own action. Text must stay
// within Latin-1: toLatin1() turns any other character into 0.
void SearchBarWindowTest::type(const QString &text)
{
    for (const QChar character : text)
        QTest::keyClick(window.get(), character.toLatin1());
}

QStringList SearchBarWindowTest::takeActions()
{
    const QStringList result = recorder.lines();
    recorder.actions.clear();
    return result;
}

// The map sorts the entries by id, whatever their order in the list, and of two entries with the
// same id the later one wins. It holds bare pointers; the resources still belong to the caller.
void SearchBarWindowTest::announceMatches(const QList<std::pair<QString, domain::Resource *>> &items)
{
    QMap<QString, domain::Resource *> map;
    for (const auto &entry : items)
        map.insert(entry.first, entry.second);
    hub.processMatchingItems(map);
}

void SearchBarWindowTest::announceInput(const QString &text)
{
    hub.setInput(text);
}

void SearchBarWindowTest::announceHits()
{
    announceMatches({{QStringLiteral("profile_1"), &practice},
                     {QStringLiteral("veka_1"), &zora},
                     {QStringLiteral("veka_2"), &anna},
                     {QStringLiteral("vumocard_1"), &anton}});
}

void SearchBarWindowTest::searchFor(const QString &text)
{
    showWindow();
    type(text);
    announceHits();
    announceInput(text);
    // Typing alone shows no hits; they and the text were announced above. The wait covers the
    // panel's growth and then the selection, so a key sent afterwards acts on a filled list.
    ASSERT_SOON_EQ(searchPanel()->height(), 518.0);
    ASSERT_SOON(!selectedId().isEmpty());
    // Comes last so that actions sent while the list settled are dropped too, not just those from
    // typing.
    takeActions();
}

// Here veka_1 is Anna Muster, while among the search hits the same id is Zora Adler. Tests that
// use both should compare names as well as ids.
void SearchBarWindowTest::announceInsurance(const QString &gender)
{
    domain::Patient insured = patient(QStringLiteral("veka_1"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    insured.setGender(gender);
    insured.setBirthDate(QDate(1980, 2, 1));
    insured.setAddress({address(QStringLiteral("Seeweg 5"), QStringLiteral("3000"), QStringLiteral("Bern"))});
    insured.setIdentifier({domain::util::createAhvIdentifier(QStringLiteral("7561234567897"))});
    hub.onPatientDataChanged({insured});
}

// Has the birth date and AHV number of announceInsurance() but a different address, which shows
// which source a displayed address came from.
void SearchBarWindowTest::announceCard()
{
    domain::Patient card = patient(QStringLiteral("vumocard_1"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    card.setBirthDate(QDate(1980, 2, 1));
    card.setAddress({address(QStringLiteral("Bahnhofstrasse 1"), QStringLiteral("8001"), QStringLiteral("Zürich"))});
    card.setIdentifier({domain::util::createVekaNrIdentifier(QStringLiteral("80756000080000000017")),
                        domain::util::createAhvIdentifier(QStringLiteral("7561234567897"))});
    hub.onPatientDataChanged({card});
}

// Announces the dossier's patient first and then the recommendation, which is passed along with
// that same patient.
void SearchBarWindowTest::announceDossier(int statusCode)
{
    domain::Patient dossier = patient(QStringLiteral("myv_1"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    dossier.setBirthDate(QDate(1980, 2, 1));
    hub.onPatientDataChanged({dossier});

    domain::ImmunizationRecommendation recommendation;
    // The status travels as an extension rather than a field of its own: announceDossier(1) yields
    // one with the url "code", the type integer and the value 1.
    domain::Extension code;
    code.setUrl(QStringLiteral("code"));
    code.setType(domain::Extension::ValueInteger);
    code.setValueInteger(statusCode);
    recommendation.setExtension({code});
    domain::ImmunizationRecommendation::Recommendation entry;
    domain::CodableConcept vaccine;
    vaccine.setText(QStringLiteral("Tetanus"));
    entry.setVaccineCode(vaccine);
    recommendation.setRecommendation({entry});
    hub.onPatientImmunizationRecommendationsChanged({recommendation}, dossier);
}

// An empty result is not an empty map but a single entry, recognised by its id and carrying a
// patient with a blank name.
void SearchBarWindowTest::announceNothingFound()
{
    domain::Patient marker = patient(QStringLiteral("myv_nothingfound"), QString(), QString());
    announceMatches({{QStringLiteral("myv_nothingfound"), &marker}});
}

} // namespace searchbartest
