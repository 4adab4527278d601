// The store following the shared context: the card and the typed card
// number, the context provider's signals, the changed profiles, the browser
// requests of the context and the answer of the "vumo" URL.
#include "storetestsupport.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/context/provider.h>

#include <fhir/stu3/util/identifier.h>
#include <testsupport/logcapture.h>

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

namespace constants = VumoUILib::buildconstants;

const QString storeCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.applicationStore");
// Both numbers have the shape the store also accepts as typed input: 8075 followed by sixteen
// digits.
const QString card1 = QStringLiteral("80756000000000000001");
const QString card2 = QStringLiteral("80756000000000000002");

// Builds a patient with one VeKa identifier per number, in the given order. The order matters, as
// the store announces the first number. An empty list gives a card that has an id but no number.
domain::Patient cardPatient(const QString &id, const QStringList &numbers)
{
    domain::Patient patient = patientWith(id);
    QVector<domain::Identifier> identifiers;
    for (const QString &number : numbers)
        identifiers << domain::util::createVekaNrIdentifier(number);
    patient.setIdentifier(identifiers);
    return patient;
}

// Flattens a spy on cardNumberChanged into the announced numbers, oldest first. A cleared number
// stays in the list as an empty string, so tests can tell a clearing from no signal at all.
QStringList cardNumbers(const QSignalSpy &spy)
{
    QStringList numbers;
    for (const QList<QVariant> &arguments : spy)
        numbers << arguments.at(0).toString();
    return numbers;
}

class StoreContext : public StoreTest
{
protected:
    // QSettings lives outside the fixture object, so a test whose result depends on this choice
    // sets it before handing over a card instead of relying on a default.
    void openPatientOnCard(bool on) { QSettings().setValue(QStringLiteral("openPatientOnCard"), on); }
    // Looks up just the two ids the card tests use, in fixed order. Other items in the store go
    // unnoticed here.
    QStringList itemIds() const
    {
        QStringList ids;
        for (const QString &id : {QStringLiteral("card-1"), QStringLiteral("card-2")}) {
            if (store.getItemById(id))
                ids << id;
        }
        return ids;
    }
};

// --- Card and typed card number ----------------------------------------------------

TEST_F(StoreContext, CardBecomesAMatchingItemAndTheCardNumber)
{
    openPatientOnCard(false);
    QSignalSpy numbers(&store, &ApplicationStore::cardNumberChanged);
    QSignalSpy patients(&store, &ApplicationStore::patientChanged);

    store.setCardContent(cardPatient("card-1", {card1, card2}));
    ASSERT_NE(store.getItemById("card-1"), nullptr);
    // The card carries two numbers, but the store announces one, the first.
    EXPECT_EQ(cardNumbers(numbers), QStringList{card1});
    EXPECT_EQ(patients.count(), 0);

    // The same card again changes nothing.
    SignalLog emitted(&store);
    store.setCardContent(cardPatient("card-1", {card1, card2}));
    EXPECT_TRUE(emitted.names.isEmpty()) << emitted.names.join(' ').toStdString();

    // A card without number clears the number and adds no item.
    store.setCardContent(cardPatient("card-2", {}));
    // The spy has run since the start, so two entries also prove that the repeated card announced
    // no number. The item of card-1 stays although the number is now empty.
    EXPECT_EQ(cardNumbers(numbers), (QStringList{card1, QString()}));
    EXPECT_EQ(itemIds(), QStringList{"card-1"});
    EXPECT_EQ(patients.count(), 0);
}

TEST_F(StoreContext, CardBecomesTheCurrentPatientWhenTheUserWishes)
{
    openPatientOnCard(true);
    QSignalSpy numbers(&store, &ApplicationStore::cardNumberChanged);
    QList<domain::Patient> patients;
    QObject::connect(&store, &ApplicationStore::patientChanged,
                     [&](const domain::Patient &patient) { patients << patient; });

    store.setCardContent(cardPatient("card-1", {card1}));

    // Stops the test before last() is called on an empty list. How often the patient is announced
    // is left open; the final one counts.
    ASSERT_FALSE(patients.isEmpty());
    EXPECT_EQ(patients.last().id(), QStringLiteral("card-1"));
    EXPECT_EQ(domain::util::findVekaNr(patients.last().identifier()), QStringList{card1});
    EXPECT_EQ(cardNumbers(numbers), QStringList{card1});
    // Choosing the patient rebuilt the matching items while the card number
    // was still empty: the card is no item.
    EXPECT_EQ(store.getItemById("card-1"), nullptr);
}

TEST_F(StoreContext, TypedCardNumberActsLikeACard)
{
    openPatientOnCard(false);
    QList<domain::Patient> cards;
    QObject::connect(&store, &ApplicationStore::cardContentChanged,
                     [&](const domain::Patient &patient) { cards << patient; });
    QSignalSpy numbers(&store, &ApplicationStore::cardNumberChanged);

    // Twenty characters in all, 8075 and sixteen digits. The inputs below each break this shape in
    // one way: 19 or 21 digits, a space before or after, the prefix 8076, or a letter among twenty
    // characters. None may produce a card, so the input is neither trimmed nor searched for a
    // number inside it.
    const QString typed = QStringLiteral("8075") + QString(16, QLatin1Char('7'));
    for (const QString &other : {QStringLiteral("8075") + QString(15, QLatin1Char('7')),
                                 QStringLiteral("8075") + QString(17, QLatin1Char('7')), QLatin1Char(' ') + typed,
                                 typed + QLatin1Char(' '), QStringLiteral("8076") + QString(16, QLatin1Char('7')),
                                 QStringLiteral("80751234567890123x56")}) {
        SCOPED_TRACE(other.toStdString());
        store.dispatch(Actions::setInput(other));
        EXPECT_TRUE(cards.isEmpty());
    }

    store.dispatch(Actions::setInput(typed));
    // Ordinary text between the two entries makes the second one a fresh input. The same number
    // then yields two cards.
    store.dispatch(Actions::setInput("Muster"));
    store.dispatch(Actions::setInput(typed));

    ASSERT_EQ(cards.size(), 2);
    // The id is a fixed prefix and a UUID in braces, 36 lower-case hex digits and hyphens. A typed
    // number has no card to take an id from, so each entry gets a new one.
    const QRegularExpression manualId(QStringLiteral("^manualcard_\\{[0-9a-f-]{36}\\}$"));
    for (const domain::Patient &card : qAsConst(cards)) {
        EXPECT_TRUE(manualId.match(card.id()).hasMatch()) << card.id().toStdString();
        EXPECT_EQ(domain::util::findVekaNr(card.identifier()), QStringList{typed});
        EXPECT_EQ(card.identifier().size(), 1);
        ASSERT_EQ(card.name().size(), 1);
        EXPECT_EQ(card.name().first().text(), QStringLiteral("..."));
        EXPECT_NE(store.getItemById(card.id()), nullptr);
    }
    // Different ids let both cards stand in the matching items side by side.
    EXPECT_NE(cards.at(0).id(), cards.at(1).id());
    // The second card carries the number that is already current, so it is not announced again.
    EXPECT_EQ(cardNumbers(numbers), QStringList{typed});
}

// --- The context provider's signals ----------------------------------------------------

QStringList times(int count, const QString &name)
{
    // Gives the name count times, for cases where each emission of the provider must cause one
    // signal of the store: times(2, "x") is x, x.
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << name;
    return names;
}

// One step of the provider test. The label appears in failure messages and also selects the extra
// checks in the loop, so renaming "one id twice" or "item updated" there alone would silently skip
// them.
struct SlotCase
{
    const char *what;
    std::function<void(context::Provider &)> emitIt;
    QStringList expected; // every signal of the store, in order
};

// All cases share one store and run in the listed order, each building on the state left before
// it. "known deleted", for instance, needs the item b that "item added" put in; run earlier, it
// would emit nothing.
TEST_F(StoreContext, ProviderSignalsReachTheStore)
{
    context::Provider provider;
    store.reconnectToContextProvider(provider);
    domain::Patient a1 = patientWith("a", "First");
    domain::Patient a2 = patientWith("a", "Later");
    // Its own id differs from the key "u" it is sent under, which shows which of the two the store
    // files it by.
    domain::Patient other = patientWith("own-id", "Updated");

    domain::Coverage coverage1, coverage2, coverage1Again, noId1, noId2;
    coverage1.setId("c1");
    coverage2.setId("c2");
    coverage1Again.setId("c1");
    // The status is what tells the later coverage from the earlier one with the same id; noId1 and
    // noId2 are told apart the same way.
    coverage1Again.setStatus(domain::Coverage::Cancelled);
    noId2.setStatus(domain::Coverage::Cancelled);

    domain::ImmunizationRecommendation recommendation;
    recommendation.setId("r1");
    domain::Organization insurer;
    insurer.setId("insurer");

    const std::vector<SlotCase> cases{
        {"available", [](context::Provider &p) { emit p.serviceAvailableChanged(true, "Available."); },
         {"serviceAvailabilityChanged"}},
        {"card without number", [](context::Provider &p) { emit p.cardContentChanged(patientWith("card")); },
         {"cardContentChanged"}},
        {"no items", [](context::Provider &p) { emit p.itemsAdded({}); }, {"matchingItemsChanged"}},
        {"one id twice", [&](context::Provider &p) { emit p.itemsAdded({&a1, &a2}); }, {"matchingItemsChanged"}},
        {"item added", [&](context::Provider &p) { emit p.itemAdded("b", &a1); }, {"matchingItemsChanged"}},
        {"item updated", [&](context::Provider &p) { emit p.itemUpdated("u", &other); }, {"matchingItemsChanged"}},
        {"unknown deleted", [](context::Provider &p) { emit p.itemDeleted("nobody"); }, {}},
        {"known deleted", [](context::Provider &p) { emit p.itemDeleted("b"); }, {"matchingItemsChanged"}},
        {"coverages",
         [&](context::Provider &p) {
             // The five coverages leave three entries: c1, c2 and noId1 are appended, then
             // coverage1Again takes the place of c1 at index 0 and noId2 that of noId1 at index 2.
             // The store still announces the list five times.
             for (const domain::Coverage *coverage : {&coverage1, &coverage2, &noId1, &coverage1Again, &noId2})
                 emit p.patientCoverageFound(*coverage);
         },
         times(5, "patientCoveragesChanged")},
        {"details", [](context::Provider &p) { emit p.patientDetailsFound(patientWith("d")); }, {"patientDataChanged"}},
        {"consents",
         [](context::Provider &p) {
             // The third consent differs from the first only in its last argument. It replaces the
             // first, so two consents remain for X and Y although three signals are sent.
             emit p.patientConsentFound(consentFor(card1, "X", "k1"));
             emit p.patientConsentFound(consentFor(card1, "Y"));
             emit p.patientConsentFound(consentFor(card1, "X", "k2"));
         },
         times(3, "grantedCredentialsChanged")},
        {"insurer", [&](context::Provider &p) { emit p.patientInsurerFound(insurer); }, {"patientInsurerChanged"}},
        {"recommendation",
         [&](context::Provider &p) {
             // The same recommendation twice is announced twice but kept once, as the size check
             // after the loop shows.
             emit p.patientImmunizationRecommendationFound(recommendation);
             emit p.patientImmunizationRecommendationFound(recommendation);
         },
         times(2, "patientImmunizationRecommendationsChanged")},
        {"no actions", [](context::Provider &p) { emit p.actionsChanged({}); }, {}},
        {"items cleared", [](context::Provider &p) { emit p.itemsCleared(); }, {"matchingItemsChanged"}},
    };

    SignalLog emitted(&store);
    QList<domain::Coverage> coverages;
    QObject::connect(&store, &ApplicationStore::patientCoveragesChanged,
                     [&](const QList<domain::Coverage> &list) { coverages = list; });
    QList<domain::ImmunizationRecommendation> recommendations;
    QObject::connect(&store, &ApplicationStore::patientImmunizationRecommendationsChanged,
                     [&](const QList<domain::ImmunizationRecommendation> &list) { recommendations = list; });
    // Captures across the whole loop, because the consent lines are looked up only after the last
    // case.
    testsupport::LogCapture log;
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.what);
        emitted.names.clear();
        // The store's slots must run within this call, since the signals are compared right after
        // it with no event loop in between.
        c.emitIt(provider);
        EXPECT_EQ(emitted.names, c.expected);

        if (QLatin1String(c.what) == QLatin1String("one id twice")) {
            const auto *kept = dynamic_cast<domain::Patient *>(store.getItemById("a"));
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->name().first().family(), QStringLiteral("Later"));
            // The store must keep a copy: the provider hands over pointers to objects that belong
            // to the sender, here locals of the test.
            EXPECT_NE(kept, &a2);
        }
        if (QLatin1String(c.what) == QLatin1String("item updated")) {
            ASSERT_NE(store.getItemById("u"), nullptr);
            // The item is found by the key of the signal, while its own id stays as it was and
            // can't be used to find it.
            EXPECT_EQ(store.getItemById("u")->id(), QStringLiteral("own-id"));
            EXPECT_EQ(store.getItemById("own-id"), nullptr);
        }
    }

    // Replaced in place: same id, or the first one without id.
    ASSERT_EQ(coverages.size(), 3);
    EXPECT_EQ(coverages[0].id(), QStringLiteral("c1"));
    EXPECT_EQ(coverages[0].status(), domain::Coverage::Cancelled);
    EXPECT_EQ(coverages[1].id(), QStringLiteral("c2"));
    EXPECT_TRUE(coverages[2].id().isEmpty());
    EXPECT_EQ(coverages[2].status(), domain::Coverage::Cancelled);
    EXPECT_EQ(recommendations.size(), 1);
    // The consent with the same parties replaced the first one.
    EXPECT_TRUE(log.contains("updatePatientConsents() Consent count: 2", storeCategory)) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(R"(updateGrantedCredentials() Granted orgs: ("X", "Y"))", storeCategory));
}

// Covers onProfileChanged in two states. Without a chosen user the credentials of all profiles are
// published together and no user is announced. With p1 chosen, a change of p2 announces p2 as the
// user and publishes only the credentials of p2.
TEST_F(StoreContext, ChangedProfileIsPublishedForTheChosenProfileOrForAll)
{
    Credential first, second;
    first.setPrimaryId("gln-1");
    second.setPrimaryId("gln-2");
    repository.addProfile("p1", "One", {first});
    repository.addProfile("p2", "Two", {second});
    QList<QStringList> published;
    QObject::connect(&store, &ApplicationStore::availableCredentialsChanged, [&](const QVector<Credential> &list) {
        QStringList glns;
        for (const Credential &credential : list)
            glns << credential.primaryId();
        published << glns;
    });
    QList<domain::Group> users;
    QObject::connect(&store, &ApplicationStore::userProfileChanged,
                     [&](const domain::Group &group) { users << group; });

    store.dispatch(Actions::clearUser());
    // Drops what clearUser itself may have announced. The published list is not cleared here, so
    // the single entry expected below also shows that clearUser published no credentials.
    users.clear();
    store.onProfileChanged("p2");
    EXPECT_TRUE(users.isEmpty());
    EXPECT_EQ(published, QList<QStringList>{(QStringList{"gln-1", "gln-2"})});

    store.setUserProfile(groupWith("p1", "One"));
    // Choosing p1 emits signals of its own; both lists are emptied so that only the effect of the
    // next profile change is compared.
    users.clear();
    published.clear();
    store.onProfileChanged("p2");
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.first().id(), QStringLiteral("p2"));
    EXPECT_EQ(published, QList<QStringList>{QStringList{"gln-2"}});
}

TEST_F(StoreContext, NewUserProfileRecomputesGrantedThenPossibleCredentials)
{
    SignalLog emitted(&store);
    store.setUserProfile(groupWith("p1", "One"));
    // The lists are compared with their order, so a swapped, missing or repeated signal fails the
    // test.
    EXPECT_EQ(emitted.only({"grantedCredentialsChanged", "possibleOrganizationsChanged"}),
              (QStringList{"grantedCredentialsChanged", "possibleOrganizationsChanged"}));
}

// --- Browser requests of the context ----------------------------------------------------

ActionRequest request(const QString &name, const QList<QPair<QString, QString>> &parameters)
{
    // Builds the request as a FHIR Parameters resource and parses it with fromFHIR, so the tests
    // also cover the parsing. The request's type travels in the meta tag, as the prefix, a hash
    // sign and the name. Parameters come as a list of pairs, not a map, because names such as url
    // and header may repeat and their order counts.
    domain::Parameters resource;
    domain::Meta meta;
    domain::Coding tag;
    tag.setSystem(constants::actionRequestPrefix() + QLatin1Char('#') + name);
    meta.setTag({tag});
    resource.setMeta(meta);
    std::vector<domain::Parameters::Parameter> list;
    for (const auto &pair : parameters) {
        domain::Parameters::Parameter parameter;
        parameter.setName(pair.first);
        parameter.setValueString(pair.second);
        list.push_back(parameter);
    }
    resource.setParameter(list);
    return ActionRequest::fromFHIR(resource);
}

TEST_F(StoreContext, BrowserRequestsOfTheContext)
{
    // Opening and closing write to the same list, so the order between the two signals is checked
    // as well.
    QStringList calls;
    QObject::connect(&store, &ApplicationStore::openBrowser,
                     [&](const QUrl &url, const QString &id, const QStringList &headers) {
                         // The arg overload with several strings fills all places in one pass, so
                         // a percent sign in the URL can't be taken for a placeholder.
                         calls << QStringLiteral("open %1 %2 [%3]").arg(url.toString(), id, headers.join('|'));
                     });
    QObject::connect(&store, &ApplicationStore::closeBrowser, [&](const QString &id) { calls << "close " + id; });

    struct Case
    {
        const char *what;
        QVector<ActionRequest> requests;
        QStringList expected;
    };
    // Opening needs both a url and a correlation id, closing a non-empty id; otherwise the request
    // is skipped without a signal. Of two urls the last one wins, and headers arrive in reverse
    // order, so A then B is expected as "B: 2|A: 1".
    const std::vector<Case> cases{
        {"empty list", {}, {}},
        {"no url", {request("open-browser", {{"correlation-id", "w1"}})}, {}},
        {"no id", {request("open-browser", {{"url", "https://a.test/"}})}, {}},
        {"no headers",
         {request("open-browser", {{"url", "https://a.test/"}, {"correlation-id", "w1"}})},
         {"open https://a.test/ w1 []"}},
        {"two urls and headers",
         {request("open-browser", {{"url", "https://a.test/"},
                                   {"url", "https://b.test/"},
                                   {"header", "A: 1"},
                                   {"header", "B: 2"},
                                   {"correlation-id", "w1"}})},
         {"open https://b.test/ w1 [B: 2|A: 1]"}},
        {"empty close id", {request("close-browser", {{"correlation-id", ""}})}, {}},
        {"unknown type", {request("print", {{"url", "https://a.test/"}, {"correlation-id", "w1"}})}, {}},
        {"open then close",
         {request("open-browser", {{"url", "https://a.test/"}, {"correlation-id", "w2"}}),
          request("close-browser", {{"correlation-id", "w2"}})},
         {"open https://a.test/ w2 []", "close w2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        testsupport::LogCapture log;
        store.handleActions(c.requests);
        EXPECT_EQ(calls, c.expected);
        // The logged count is that of the requests received, including those that cause no signal;
        // an empty list logs 0.
        EXPECT_TRUE(log.contains(QStringLiteral("handleActions() count: %1").arg(c.requests.size()), storeCategory));
    }
}

// --- The "vumo" URL ---------------------------------------------------------------------------

TEST_F(StoreContext, CustomUrlCarriesTheAuthorisationAnswer)
{
    QStringList calls;
    QObject::connect(&store, &ApplicationStore::newADSwissAuthCode,
                     [&](const QString &code, const QString &state) { calls << "code " + code + " " + state; });
    QObject::connect(&store, &ApplicationStore::errorADSwissAuthCode,
                     [&](const QString &error, const QString &state) { calls << "error " + error + " " + state; });

    struct Case
    {
        QString url;
        QStringList expected;
        QString line; // a debug line of the store, when one is expected
    };
    // An error wins over a code in the same query, and a state must be present and not empty. Of
    // repeated keys the last counts, so code=1 and code=2 give 2, while unknown keys are ignored.
    // A value with further equal signs is refused. With the host build, the path segment x before
    // /adswiss is accepted. The upper-case scheme passes because QUrl lower-cases schemes.
    const std::vector<Case> cases{
        {"vumo://ui/adswiss/authCode?code=abc&state=xyz", {"code abc xyz"}, {}},
        {"vumo://ui/adswiss/authCode?code=abc&error=denied&state=xyz", {"error denied xyz"}, {}},
        {"vumo://ui/adswiss/authCode?code=abc", {}, "handleCustomUrl() no code and state in query: \"code=***\""},
        {"vumo://ui/adswiss/authCode?code=abc&state=", {}, "handleCustomUrl() no code and state in query:"},
        {"vumo://ui/adswiss/authCode?code=a=b=c&state=xyz", {}, "handleCustomUrl() no code and state in query:"},
        {"vumo://ui/adswiss/authCode?code=&state=xyz", {}, "handleCustomUrl() no code and state in query:"},
        {"vumo://ui/adswiss/authCode?code=1&state=s&code=2&other&x=y", {"code 2 s"}, {}},
        {"vumo://build/x/adswiss/authCode?code=abc&state=xyz", {"code abc xyz"}, {}},
        {"VUMO://ui/adswiss/authCode?code=abc&state=xyz", {"code abc xyz"}, {}},
        {"vumo://ui/adswiss/other?code=abc&state=xyz", {}, "handleCustomUrl() invalid path: \"/adswiss/other\""},
        {"vumo://host/adswiss/authCode?code=abc&state=xyz", {}, "handleCustomUrl() invalid host: \"host\""},
        {"https://ui/adswiss/authCode?code=abc&state=xyz", {}, "handleCustomUrl() unknown scheme: \"https\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        calls.clear();
        testsupport::LogCapture log;
        store.dispatch(Actions::handleCustomUrl(QUrl(c.url)));
        EXPECT_EQ(calls, c.expected);
        // An empty line means that the case makes no demand on the log; the checks below still run
        // for it.
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(log.contains(c.line, storeCategory)) << log.dump().toStdString();
        }
        // No authorisation code reaches a log line.
        for (const auto &message : log.messages()) {
            EXPECT_FALSE(message.text.contains("abc")) << message.text.toStdString();
            // Needs its own check, because the code a=b=c doesn't contain the text abc. The state
            // xyz is not checked and may be logged.
            EXPECT_FALSE(message.text.contains("a=b=c")) << message.text.toStdString();
        }
    }
}

} // namespace
