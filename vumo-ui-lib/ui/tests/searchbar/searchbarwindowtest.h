#pragma once

// The search-bar window as the library loads it: "SearchBarWindow.qml" from
// the resource tree "ui" in a real engine, over the three context objects
// the composition root publishes. The controller dispatches to a real store,
// whose listener records every action; the test feeds the hub through its
// slots, as the store's announcements would. Any warning fails the test.

#include "../../../src/VumoUILib/tests/storetestsupport.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/controller/searchbarcontroller.h>
#include <VumoUILib/credential.h>
#include <VumoUILib/model/modelcontext.h>

#include <fhir/stu3/group.h>
#include <fhir/stu3/patient.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

// Waits (events processed) until the condition holds, then asserts it; the
// QTRY macros report to Qt Test only and would not fail a gtest case.
#define ASSERT_SOON(condition)                                                                                        \
    do {                                                                                                               \
        if (!QTest::qWaitFor([&] { return static_cast<bool>(condition); }, 5000)) {                                   \
            ASSERT_TRUE(condition);                                                                                    \
        }                                                                                                              \
    } while (false)
#define ASSERT_SOON_EQ(actual, expected)                                                                               \
    do {                                                                                                               \
        if (!QTest::qWaitFor([&] { return (actual) == (expected); }, 5000)) {                                         \
            ASSERT_EQ(actual, expected);                                                                               \
        }                                                                                                              \
    } while (false)

namespace searchbartest {

class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    // "TYPE payload" per action, the payload as text (maps as key=value).
    QStringList lines() const;
    QList<Actions::Action> actions;
};

QString actionName(Actions::Type type);

domain::Patient patient(const QString &id, const QString &given, const QString &family);
domain::Group profile(const QString &id, const QString &name);
domain::Address address(const QString &line, const QString &postalCode, const QString &city);
// A vaccination-record credential of the practitioner at an organisation.
Credential myvCredential(const QString &gln, const QString &name, const QString &orgId, const QString &orgName);

class SearchBarWindowTest : public storetest::StoreTest
{
protected:
    SearchBarWindowTest();
    ~SearchBarWindowTest() override;

    void SetUp() override;
    void TearDown() override;

    // Every object under the root (children, child items, popups' items) of
    // that object name, visible or not.
    QList<QObject *> findAll(const QString &name, QObject *root = nullptr) const;
    // The only one; fails the test when there is none or more.
    QQuickItem *item(const QString &name, QObject *root = nullptr) const;
    QObject *object(const QString &name, QObject *root = nullptr) const;
    // The texts of the visible Text items under the item, top to bottom,
    // once the next frame has laid them out.
    QStringList visibleTexts(QQuickItem *root);
    // Waits for the next frame: positioners and views lay out before it.
    void waitForFrame();

    // Shows the window and waits until it is exposed and active.
    void showWindow();
    // Waits until the item is visible on the window and clicks its centre.
    void click(QQuickItem *target);
    void doubleClick(QQuickItem *target);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString &text);
    // The recorded actions since the last call, as lines.
    QStringList takeActions();

    // Matching items as the store hands them over, and the text that
    // filters them.
    void announceMatches(const QList<std::pair<QString, domain::Resource *>> &items);
    void announceInput(const QString &text);

    // Hits of three sources; each source's rows arrive in key order, which
    // is not their alphabetical order.
    void announceHits();
    // Shows the window, types the text and announces it back with the hits
    // shown, as the store would; forgets the actions this sent.
    void searchFor(const QString &text);

    // What the services return for the current patient.
    void announceInsurance(const QString &gender = QStringLiteral("female"));
    void announceCard();
    // The patient's dossier, with a recommendation of that status code.
    void announceDossier(int statusCode);
    // The service searched and found no dossier.
    void announceNothingFound();

    QQuickItem *searchInput() const { return item(QStringLiteral("searchInput")); }
    QQuickItem *matchList() const { return item(QStringLiteral("matchList")); }
    QQuickItem *searchPanel() const { return item(QStringLiteral("searchPanel")); }
    QQuickItem *detailsPanel() const { return item(QStringLiteral("patientDetailsPanel")); }
    QString selectedId() const { return item(QStringLiteral("searchBarListView"))->property("selectedId").toString(); }

    testsupport::LogCapture log;
    testsupport::TempEnvironment environment;
    Recorder recorder;
    ModelContext hub;
    SearchBarController controller{store, nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    domain::Group practice = profile(QStringLiteral("profile_1"), QStringLiteral("Arztpraxis Alpha"));
    domain::Patient zora = patient(QStringLiteral("veka_1"), QStringLiteral("Zora"), QStringLiteral("Adler"));
    domain::Patient anna = patient(QStringLiteral("veka_2"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    domain::Patient anton = patient(QStringLiteral("vumocard_1"), QStringLiteral("Anton"), QStringLiteral("Abt"));
};

} // namespace searchbartest
