// The debug window's notification slots against a fixture of what each one
// sends: route, texts, category actions, delivery time, identifier.
#include "notificationservicetest.h"

#include <testsupport/logcapture.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

using notificationtest::BoxAnswerer;
using notificationtest::NotificationServiceTest;
using notificationtest::Sent;
using VumoUILib::NotificationActivation;
using VumoUILib::NotificationCategory;
using VumoUILib::NotificationDeliveryTime;
using VumoUILib::NotificationExpirationTime;
using VumoUILib::NotificationServerSettings;
using Action = VumoUILib::NotificationCategory::Action;

namespace {

// Opens and parses the file anew on each call. A file that cannot be opened records a nonfatal
// failure here and yields an empty object, so callers then see no slots at all.
QJsonObject fixture()
{
    QFile file(QStringLiteral(DIAGNOSTICS_FIXTURE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Keeps the fixture's own order, whatever the order of the names in routes. An entry without a
// route reads as an empty string and is dropped.
QList<QJsonObject> slotsOf(const QStringList &routes)
{
    QList<QJsonObject> found;
    // toArray() returns by value, so the array outlives the temporary object that fixture() hands
    // back.
    for (const QJsonValue &slot : fixture().value("slots").toArray()) {
        if (routes.contains(slot.toObject().value("route").toString()))
            found << slot.toObject();
    }
    return found;
}

// Flattens each action to type|identifier|button name|placeholder, so that two lists can be
// compared as strings. A Button with identifier c, name C and no placeholder becomes
// "Button|c|C|", with the last bar kept.
QStringList describe(const QVector<Action> &actions)
{
    // action.type() is the index, so the order has to follow the enum's numeric values, and a new
    // kind of action needs its entry here.
    static const char *const types[] = {"None", "Button", "TextField"};
    QStringList lines;
    for (const Action &action : actions) {
        lines << QStringList{QLatin1String(types[action.type()]), action.identifier(), action.buttonName(),
                             action.placeHolderText()}
                     .join('|');
    }
    return lines;
}

// The slot names its actions, and the fixture's top-level "actions" object maps each name to an
// array of fields. These have to be stored in the order describe() writes them. A name missing
// from that object gives an empty line, which matches no line of describe(), since those hold
// three bars.
QStringList expectedActions(const QJsonObject &slot)
{
    const QJsonObject named = fixture().value("actions").toObject();
    QStringList lines;
    for (const QJsonValue &name : slot.value("actions").toArray()) {
        QStringList fields;
        for (const QJsonValue &field : named.value(name.toString()).toArray())
            fields << field.toString();
        lines << fields.join('|');
    }
    return lines;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Calls the slot by name through the meta-object, so it has to be invokable without arguments; an
// unknown name returns false. The service lives in the test's thread, which makes the call direct:
// what the slot does has happened by the time this returns.
bool invoke(VumoUILib::NotificationService &service, const QJsonObject &slot)
{
    return QMetaObject::invokeMethod(&service, slot.value("slot").toString().toLatin1().constData());
}

// One notification as the slot should have sent it between the two moments.
void expectSent(const Sent &sent, const QJsonObject &slot, const QDateTime &before, const QDateTime &after)
{
    const std::string name = slot.value("slot").toString().toStdString();
    EXPECT_EQ(sent.content.title, slot.value("title").toString()) << name;
    // "$now" stands for the time of the call. The text has whole seconds, so a call that crosses a
    // second boundary may match either end: with before at 12:00:07.998 and after at 12:00:08.001,
    // both :07 and :08 are accepted.
    if (slot.value("subtitle").toString() == "$now") {
        EXPECT_TRUE(sent.content.subtitle == before.toString(Qt::TextDate)
                    || sent.content.subtitle == after.toString(Qt::TextDate))
            << name << ": " << sent.content.subtitle.toStdString();
    } else {
        EXPECT_EQ(sent.content.subtitle, slot.value("subtitle").toString()) << name;
    }
    EXPECT_EQ(sent.content.text, slot.value("text").toString()) << name;
    EXPECT_EQ(sent.category.type(), slot.value("category").toString() == "Reminder" ? NotificationCategory::Reminder
                                                                                     : NotificationCategory::Standard)
        << name;
    EXPECT_EQ(describe(sent.category.action_vec()), expectedActions(slot)) << name;

    const QJsonObject delivery = slot.value("delivery").toObject();
    // A slot without a "delivery" object reads as an empty one and has to go out as soon as
    // possible, with a null time.
    if (delivery.isEmpty()) {
        EXPECT_EQ(sent.time.type(), NotificationDeliveryTime::ASAP) << name;
        EXPECT_TRUE(sent.time.time().isNull()) << name;
    } else {
        EXPECT_EQ(sent.time.type(), NotificationDeliveryTime::SetTime) << name;
        // Moves both ends of the window by the same offset; a missing key counts as 0. With 10
        // seconds, a call between 12:00:00.000 and 12:00:00.005 has to give a time from
        // 12:00:10.000 to 12:00:10.005. Days go through addDays, which keeps the clock time across
        // a daylight saving change.
        const auto shift = [&delivery](const QDateTime &moment) {
            return moment.addSecs(delivery.value("seconds").toInt()).addDays(delivery.value("days").toInt());
        };
        EXPECT_GE(sent.time.time(), shift(before)) << name;
        EXPECT_LE(sent.time.time(), shift(after)) << name;
    }
    // The fixture has to spell the value as the enumerator does; any other text expects Momentary.
    EXPECT_EQ(sent.expirationTime.type(), slot.value("expiration").toString() == "Persistant"
                                              ? NotificationExpirationTime::Persistant
                                              : NotificationExpirationTime::Momentary)
        << name;
    EXPECT_TRUE(sent.expirationTime.expirationTime().isNull()) << name;
    EXPECT_EQ(sent.identifier, slot.value("identifier").toString()) << name;
}

} // namespace

TEST_F(NotificationServiceTest, DirectSlotsSendTheirNotificationAlsoWithNotificationsOff)
{
    const QList<QJsonObject> direct = slotsOf({"direct", "cancel"});
    // Guards the loops below, which would pass without checking anything on an empty list. A slot
    // added to the fixture under either route changes this number.
    ASSERT_EQ(direct.size(), 17);
    // No box is expected, but one that opened would hold invoke() in its own event loop. The
    // answerer closes it and records it for the check at the end.
    BoxAnswerer answerer;
    for (const bool enabled : {true, false}) {
        settings.setNotificationsEnabled(enabled);
        for (const QJsonObject &slot : direct) {
            sent.clear();
            cancelled.clear();
            const QDateTime before = QDateTime::currentDateTime();
            ASSERT_TRUE(invoke(*service, slot)) << slot.value("slot").toString().toStdString();
            const QDateTime after = QDateTime::currentDateTime();
            // A cancel slot only withdraws its identifier, so the checks of a sent notification do
            // not apply.
            if (slot.value("route").toString() == "cancel") {
                EXPECT_TRUE(sent.isEmpty());
                EXPECT_EQ(cancelled, QStringList{slot.value("identifier").toString()});
                continue;
            }
            EXPECT_TRUE(cancelled.isEmpty());
            ASSERT_EQ(sent.size(), 1) << slot.value("slot").toString().toStdString();
            expectSent(sent[0], slot, before, after);
        }
    }
    EXPECT_TRUE(answerer.boxes.isEmpty());
    EXPECT_TRUE(dispatched.isEmpty());
}

TEST_F(NotificationServiceTest, InteractiveAndSeveritySlotsGoThroughTheSelectionAndDispatchTheUpdateCheck)
{
    const QList<QJsonObject> interactive = slotsOf({"interactive", "severity"});
    ASSERT_EQ(interactive.size(), 6);
    using Flag = NotificationServerSettings;
    // Together the three tell each severity from the others.
    const QList<NotificationServerSettings> reports{
        NotificationServerSettings(),
        Flag::createMacOSServerSettings(true, Flag::Unsupported, Flag::Supported),
        Flag::createMacOSServerSettings(true, Flag::Supported, Flag::Unsupported),
    };
    for (int report = 0; report < reports.size(); ++report) {
        {
            // The default report denies: the prompt comes first.
            BoxAnswerer prompt({"OK"});
            // The prompt is modal and blocks this call until its button is pressed, so an answerer
            // has to be alive. The block ends its life before each slot gets its own, so that two
            // never compete for one box.
            service->onNotificationSettingsFetched(reports[report]);
        }
        for (const QJsonObject &slot : interactive) {
            const std::string name = slot.value("slot").toString().toStdString() + " under report "
                                     + std::to_string(report);
            // Interactive slots are expected to send under each report. For severity slots the
            // expectation comes from selectAction() itself, so this test checks that the service
            // follows the selection, not the selection's own table.
            const NotificationSelector::Action choice =
                slot.value("route").toString() == "interactive"
                    ? NotificationSelector::PersistentNotification
                    : NotificationSelector::selectAction(NotificationSeverity(slot.value("severity").toInt()),
                                                         reports[report]);
            sent.clear();
            dispatched.clear();
            testsupport::LogCapture log;
            BoxAnswerer answerer({"CheckforUpdates"});
            const QDateTime before = QDateTime::currentDateTime();
            ASSERT_TRUE(invoke(*service, slot)) << name;
            const QDateTime after = QDateTime::currentDateTime();
            EXPECT_TRUE(log.contains(QtDebugMsg, "Sending interactive notification...", "default")) << name;

            switch (choice) {
            // With nothing shown there is nothing to press; the continue moves on to the next slot
            // and skips the dispatch check after the switch.
            case NotificationSelector::Ignore:
                EXPECT_TRUE(sent.isEmpty()) << name;
                EXPECT_TRUE(answerer.boxes.isEmpty()) << name;
                continue;
            case NotificationSelector::MessageBox:
                EXPECT_TRUE(sent.isEmpty()) << name;
                ASSERT_EQ(answerer.boxes.size(), 1) << name;
                EXPECT_EQ(answerer.boxes[0].text, slot.value("title").toString() + '\n'
                                                      + slot.value("subtitle").toString() + '\n'
                                                      + slot.value("text").toString())
                    << name;
                // In the platform's button order.
                EXPECT_EQ(sorted(answerer.boxes[0].buttons), (QStringList{"Abort", "CheckforUpdates"})) << name;
                break;
            default:
                EXPECT_TRUE(answerer.boxes.isEmpty()) << name;
                ASSERT_EQ(sent.size(), 1) << name;
                expectSent(sent[0], slot, before, after);
                // A box is answered by the answerer, but a sent notification needs its press
                // played back through the adapter: "dispatch" holds the action identifier to
                // press.
                emit adapter.onNotificationActivated(NotificationActivation(
                    slot.value("dispatch").toString(), QString(), slot.value("identifier").toString()));
                break;
            }
            // Both ways of showing the message meet here and have to lead to the same single
            // action.
            ASSERT_EQ(dispatched.size(), 1) << name;
            EXPECT_EQ(dispatched[0].type, Actions::CHECK_FOR_UPDATES) << name;
        }
    }
}

// The counterpart of the direct slots, which send even when switched off.
TEST_F(NotificationServiceTest, InteractiveAndSeveritySlotsShowNothingWithNotificationsOff)
{
    settings.setNotificationsEnabled(false);
    BoxAnswerer answerer;
    for (const QJsonObject &slot : slotsOf({"interactive", "severity"}))
        ASSERT_TRUE(invoke(*service, slot));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(answerer.boxes.isEmpty());
}
