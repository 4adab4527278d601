// Every slot of the tray page controllers dispatches the action the fixture
// names to a real store; the ADSwiss controller's authorization request and
// the vaccination-record import are checked beyond the fixture.
#include "../../../tests/storetestsupport.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/controller/systrayadswisscontroller.h>
#include <VumoUILib/controller/systraymediwincbcontroller.h>
#include <VumoUILib/controller/systraymyvaccinescontroller.h>
#include <VumoUILib/controller/systrayprofilescontroller.h>
#include <VumoUILib/controller/systraysettingscontroller.h>
#include <VumoUILib/controller/systrayvekacontroller.h>
#include <VumoUILib/hin/hinsettings.h>
#include <VumoUILib/model/systray/configurationmodel.h>

#include <testsupport/logcapture.h>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

#include <map>
#include <vector>

using namespace storetest;

namespace {

// Keeps the actions the store reports, in order of arrival, so a test can count them and look at
// type and payload. It sees nothing until SetUp registers it.
class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    QList<Actions::Action> actions;
};

// Takes the place of the browser: every URL that would be opened.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, so it must stay a slot
    // called open that takes a QUrl.
    void open(const QUrl &url) { urls << url; }
};

// A payload as JSON; a date-time becomes {"dateTime": ISO text}, so the
// fixture can tell it from a plain text.
QJsonValue toJson(const QVariant &value)
{
    // This check has to come before the general conversion at the end, which would turn a
    // date-time into an ordinary string.
    if (value.userType() == QMetaType::QDateTime)
        return QJsonObject{{"dateTime", value.toDateTime().toString(Qt::ISODate)}};
    // Maps are walked by hand so that date-times nested in them are marked too. A list goes to the
    // general conversion instead, so a date-time inside a list is not marked.
    if (value.userType() == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    return QJsonValue::fromVariant(value);
}

QString compact(const QJsonValue &value)
{
    // A JSON document can hold only an array or an object, so the value is wrapped in an array:
    // the text abc becomes ["abc"]. Object keys are kept sorted, so the order in which a payload
    // was filled does not affect the comparison.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// The fixture names the vaccination-record service key by a placeholder.
QJsonValue withServiceKey(const QJsonValue &value)
{
    if (value.isString() && value.toString() == "$myvServiceKey")
        return VumoUILib::buildconstants::myvServiceKey();
    // Placeholders are replaced at any depth of nested objects, but arrays are returned as they
    // are.
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = withServiceKey(it.value());
        return object;
    }
    return value;
}

// The PKCE verifier of a payload is random: the fixture names it by a
// placeholder, which stands for any well-formed one.
QVariant withVerifierPlaceholder(QVariant payload)
{
    // A payload that is not a map gives an empty map here, hence an empty verifier, and is
    // returned unchanged below.
    QVariantMap map = payload.toMap();
    const QString verifier = map.value("codeVerifier").toString();
    // The length follows from 32 bytes: 256 bits at 6 bits a character need 43 characters. A
    // malformed verifier stays in the payload, so the comparison with the fixture's placeholder
    // fails and shows it.
    if (payload.userType() != QMetaType::QVariantMap
        || !QRegularExpression("^[A-Za-z0-9_-]{43}$").match(verifier).hasMatch())
        return payload;
    map.insert("codeVerifier", "$codeVerifier");
    return map;
}

// Computes the S256 challenge of PKCE independently of the controller: the SHA-256 of the
// verifier's characters, as base64url without padding.
QString challengeOf(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The slot of that name and argument count, as QML would find it.
QMetaMethod findSlot(const QObject &object, const QString &name, int argumentCount)
{
    const QMetaObject *meta = object.metaObject();
    // Starting at methodOffset leaves out inherited methods, so QObject's own slots such as
    // deleteLater are not found.
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        // The argument count is part of the match because overloads and slots with default
        // arguments appear in the meta-object once for each count.
        if (method.methodType() == QMetaMethod::Slot && method.name() == name.toLatin1()
            && method.parameterCount() == argumentCount)
            return method;
    }
    return {};
}

class TrayControllers : public StoreTest
{
protected:
    void SetUp() override
    {
        store.registerActionListener(&recorder);
        // Both schemes are caught, so no test starts a real browser, and a plain http page would
        // be noticed if one were opened.
        QDesktopServices::setUrlHandler("https", &opened, "open");
        QDesktopServices::setUrlHandler("http", &opened, "open");
    }

    void TearDown() override
    {
        // The handlers apply to the whole process and point to a member of this fixture, so they
        // must be gone before it is destroyed.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }

    // Calls the slot through the meta-object with the JSON arguments turned
    // into its parameter types; false when there is no such slot.
    bool invoke(QObject &controller, const QString &name, const QJsonArray &arguments)
    {
        const QMetaMethod slot = findSlot(controller, name, arguments.size());
        if (!slot.isValid())
            return false;
        std::vector<QVariant> values;
        for (int i = 0; i < arguments.size(); ++i) {
            QVariant value = arguments.at(i).toVariant();
            // The conversion happens in place, because the meta-object call needs the exact
            // parameter type; an ISO text becomes a QDateTime where the slot takes one. An
            // argument that cannot be converted also ends in false.
            if (!value.convert(slot.parameterType(i)))
                return false;
            values.push_back(value);
        }
        // There is room for six arguments, which is the most a fixture case may have. Entries that
        // are not filled stay empty and are ignored by the call.
        QGenericArgument args[6];
        // The arguments only point into values, so they are taken after the vector has stopped
        // growing, and the vector must live until the call is over.
        for (size_t i = 0; i < values.size(); ++i)
            args[i] = QGenericArgument(values[i].typeName(), values[i].constData());
        // A direct connection runs the slot before invoke returns, so the test can look at the
        // recorder straight away.
        return slot.invoke(&controller, Qt::DirectConnection, args[0], args[1], args[2], args[3], args[4], args[5]);
    }

    // The URL the authorization request opened (none: empty).
    QUrl requestedUrl()
    {
        // Dropping earlier URLs makes the first entry the one opened by this call.
        opened.urls.clear();
        adswiss.requestAuthCode();
        // Opening the page must not dispatch anything. The recorder is not emptied here, so a test
        // has to clear it first if it has already caused an action.
        EXPECT_TRUE(recorder.actions.isEmpty());
        return opened.urls.value(0);
    }

    QString stateOf(const QUrl &url) { return QUrlQuery(url).queryItemValue("state"); }

    ADSwissViewModel &adswissModel() { return *configurationModel.servicesViewModel()->adSwissViewModel(); }

    Recorder recorder;
    OpenedUrls opened;
    // Must be declared before the ADSwiss controller, whose constructor receives it; members are
    // initialised in the order of declaration.
    ConfigurationModel configurationModel;
    SysTrayProfilesController profiles{store, nullptr};
    SysTrayVekaController veka{store, nullptr};
    SysTrayAdSwissController adswiss{store, configurationModel, nullptr};
    SysTrayMyVaccinesController myVaccines{store, nullptr};
    SysTrayMediWinCBController mediWinCb{store, nullptr};
    SysTraySettingsController settings{store, nullptr};
    // The keys are the controller names used in the fixture. The check for forgotten slots walks
    // this map, so a new controller is covered only once it is entered here.
    const std::map<QString, QObject *> controllers{
        {"sysTrayProfilesController", &profiles}, {"sysTrayVekaController", &veka},
        {"sysTrayAdSwissController", &adswiss},   {"sysTrayMyVaccinesController", &myVaccines},
        {"sysTrayMediWinCBController", &mediWinCb}, {"sysTraySettingsController", &settings}};
};

// Runs each fixture case through the meta-object and compares the single action it causes, then
// walks the slots of the controllers to find any the fixture does not mention.
TEST_F(TrayControllers, EverySlotDispatchesTheFixturesActionAndPayload)
{
    QFile file(QStringLiteral(TRAY_ACTION_FIXTURE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    // Broken JSON also gives an empty array, so this stops the test with a clear message instead
    // of running no cases.
    ASSERT_FALSE(cases.isEmpty());

    QSet<QString> covered;
    for (const QJsonValue &entry : cases) {
        const QJsonObject c = entry.toObject();
        const QString controllerName = c["controller"].toString();
        const QString slot = c["slot"].toString();
        const QJsonArray arguments = c["arguments"].toArray();
        SCOPED_TRACE((controllerName + "." + slot + QJsonDocument(arguments).toJson(QJsonDocument::Compact))
                         .toStdString());
        ASSERT_EQ(controllers.count(controllerName), 1u);

        // The recorder is shared by all cases, so it is emptied to let the size check count this
        // call alone.
        recorder.actions.clear();
        ASSERT_TRUE(invoke(*controllers.at(controllerName), slot, arguments));
        ASSERT_EQ(recorder.actions.size(), 1);
        EXPECT_EQ(recorder.actions[0].type, c["type"].toInt());
        // The placeholders are resolved in opposite directions: the random verifier in the actual
        // payload is replaced by its placeholder, while the service key's placeholder in the
        // expected payload is replaced by the real key.
        EXPECT_EQ(compact(toJson(withVerifierPlaceholder(recorder.actions[0].payload))),
                  compact(withServiceKey(c["payload"])));
        // The key includes the argument count, as in sysTrayAdSwissController.getToken/3, so each
        // overload needs a case of its own.
        covered << controllerName + "." + slot + "/" + QString::number(arguments.size());
    }

    // No slot is left out of the fixture but the two that dispatch nothing.
    for (const auto &[name, controller] : controllers) {
        const QMetaObject *meta = controller->metaObject();
        for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
            const QMetaMethod method = meta->method(index);
            const QString key = name + "." + method.name() + "/" + QString::number(method.parameterCount());
            if (method.methodType() == QMetaMethod::Slot && key != "sysTrayAdSwissController.clear/0"
                && key != "sysTrayAdSwissController.requestAuthCode/0") {
                EXPECT_TRUE(covered.contains(key)) << key.toStdString();
            }
        }
    }
}

TEST_F(TrayControllers, AuthorizationPageOpensOverHttpsWithTheStateOfTheLastClear)
{
    const QString host = "oauth2.fakepeer.test";
    QSettings().setValue(hin::oauth2UrlKey(), "https://" + host);
    // Matched against the fully encoded URL, so the redirect address must appear with %3A and %2F
    // in place of its colon and slashes.
    const QString prefix = "^https://" + QRegularExpression::escape(host)
                           + R"(/REST/v1/OAuth/GetAuthCode/ADSwiss_CI-Test\?response_type=code)"
                             R"(&client_id=ch\.orlaxe\.vumo&redirect_uri=vumo%3A%2F%2Fui%2Fadswiss%2FauthCode&state=)";
    const QString pkce = "&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256$";

    // Before any clear the state is empty.
    const QUrl first = requestedUrl();
    // With nothing between prefix and pkce, the pattern accepts only an empty state, yet a
    // challenge must already be there.
    EXPECT_TRUE(QRegularExpression(prefix + pkce).match(first.toString(QUrl::FullyEncoded)).hasMatch())
        << first.toString().toStdString();

    adswiss.clear();
    const QUrl second = requestedUrl();
    // After a clear the state has ten characters out of 1 to 9 and A to Z; zero does not occur.
    EXPECT_TRUE(
        QRegularExpression(prefix + "[1-9A-Z]{10}" + pkce).match(second.toString(QUrl::FullyEncoded)).hasMatch())
        << second.toString().toStdString();
    // The same state until the next clear; start makes a new one.
    EXPECT_EQ(requestedUrl(), second);
    adswiss.start();
    // start also dispatches an action, which would trip the check for an empty recorder in
    // requestedUrl.
    recorder.actions.clear();
    EXPECT_NE(stateOf(requestedUrl()), stateOf(second));

    // A base that is not HTTPS opens nothing.
    testsupport::LogCapture log;
    QSettings().setValue(hin::oauth2UrlKey(), "http://" + host);
    // The http scheme is caught as well, so an empty URL here means that no page was opened.
    EXPECT_EQ(requestedUrl(), QUrl());
    EXPECT_TRUE(log.contains(QtWarningMsg, "requestAuthCode()", "ch.orlaxe.vumo.vumoui.systray.adswisscontroller"));
}

// Checks the PKCE pair end to end: the verifier sent with the token request must hash to the
// challenge in the opened URL, stay the same until the next clear and differ after it.
TEST_F(TrayControllers, TheTokenRequestCarriesTheVerifierOfTheOpenedChallenge)
{
    QSettings().setValue(hin::oauth2UrlKey(), "https://oauth2.fakepeer.test");
    const auto verifierSent = [this] {
        adswiss.getToken("p-1", "amuster", "code-1");
        const QString verifier = recorder.actions.value(0).payload.toMap().value("codeVerifier").toString();
        // Emptied so that the next call finds its own action at the front and requestedUrl finds
        // none.
        recorder.actions.clear();
        return verifier;
    };
    QSet<QString> verifiers;
    for (int i = 0; i < 100; ++i) {
        // The first round goes without a clear, to show that a new controller already has a usable
        // verifier.
        if (i > 0)
            adswiss.clear();
        const QString challenge = QUrlQuery(requestedUrl()).queryItemValue("code_challenge");
        const QString verifier = verifierSent();
        // 32 random bytes, base64url without padding.
        ASSERT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(verifier).hasMatch()) << verifier.toStdString();
        EXPECT_EQ(challengeOf(verifier), challenge);
        // A second token request must send the same verifier; reading it does not use it up.
        EXPECT_EQ(verifierSent(), verifier);
        verifiers << verifier;
    }
    EXPECT_EQ(verifiers.size(), 100);
}

TEST_F(TrayControllers, ClearMakesAFreshStateEveryTimeAndEmptiesTheDialog)
{
    QSet<QString> states;
    for (int i = 0; i < 1000; ++i) {
        adswiss.clear();
        const QString state = stateOf(requestedUrl());
        ASSERT_TRUE(QRegularExpression("^[1-9A-Z]{10}$").match(state).hasMatch()) << state.toStdString();
        states << state;
    }
    // With 35 possible characters in ten places there are about 2.8e15 states, so a repeat among
    // 1000 evenly drawn ones is practically ruled out and points to a real error.
    EXPECT_EQ(states.size(), 1000);

    // The fields are filled first, since clearing fields that are already empty would prove
    // nothing.
    adswissModel().setToken("token-1");
    adswissModel().setAuthCodeError("denied");
    adswissModel().setActiveHinIdentity("amuster");
    adswiss.clear();
    EXPECT_EQ(adswissModel().token(), "");
    EXPECT_EQ(adswissModel().authCodeError(), "");
    EXPECT_EQ(adswissModel().activeHinIdentity(), "");
    EXPECT_TRUE(recorder.actions.isEmpty());
}

TEST_F(TrayControllers, OnlyTheAnswerToTheOpenRequestIsTaken)
{
    // Before any request every code is refused.
    configurationModel.onNewADSwissAuthCode("code-0", "");
    // The code came with an empty state, which equals the controller's state before any clear. It
    // must be refused all the same, because no request is open.
    EXPECT_EQ(adswissModel().authCode(), "");
    EXPECT_NE(adswissModel().authCodeError(), "");

    // Also empties the error left by the first refusal, so the error checked below belongs to the
    // wrong state.
    adswiss.clear();
    const QString state = stateOf(requestedUrl());
    testsupport::LogCapture log;
    configurationModel.onNewADSwissAuthCode("code-1", "ZZZZZZZZZZ");
    EXPECT_EQ(adswissModel().authCode(), "");
    EXPECT_NE(adswissModel().authCodeError(), "");
    EXPECT_TRUE(log.contains(QtWarningMsg, "onNewADSwissAuthCode()", "ch.orlaxe.vumo.vumoui.configurationmodel"));

    // The refused answer has not closed the request: the right state is still accepted afterwards,
    // and the error disappears.
    configurationModel.onNewADSwissAuthCode("code-2", state);
    EXPECT_EQ(adswissModel().authCode(), "code-2");
    EXPECT_EQ(adswissModel().authCodeError(), "");
}

TEST_F(TrayControllers, TracesKeepCodesTokensAndStatesOut)
{
    // Debug traces have to be switched on, or the search for secrets would succeed merely because
    // nothing was written.
    QLoggingCategory::setFilterRules("ch.orlaxe.vumo.*.debug=true");
    testsupport::LogCapture log;
    adswiss.clear();
    const QString state = stateOf(requestedUrl());
    // The made-up secrets are numbered S1 to S6, so a leaked one shows which call wrote it.
    adswiss.getToken("p-1", "amuster", "authcode-S1");
    const QString verifier = recorder.actions.value(0).payload.toMap().value("codeVerifier").toString();
    // An empty verifier would make the later search for it in the log meaningless.
    ASSERT_FALSE(verifier.isEmpty());
    adswiss.addToken("p-1", "token-S2", "7601000000001", "amuster", QDateTime::currentDateTimeUtc(), "Anna");
    myVaccines.startRegistration("p-1", "7601000000001", "regcode-S3");
    configurationModel.onNewADSwissAccessToken("token-S4", QDateTime::currentDateTimeUtc());
    configurationModel.onNewADSwissAuthCode("authcode-S5", state);
    configurationModel.onNewADSwissAuthCode("authcode-S6", "OTHERSTATE");
    // An empty rule text removes the filter again, as the rules apply to the whole process.
    QLoggingCategory::setFilterRules(QString());

    // First make sure that the traces were written at all; only then does the absence of the
    // secrets mean anything.
    for (const char *trace : {"using auth code", "addSecret() - Add", "with code", "onNewADSwissAccessToken() token:",
                              "onNewADSwissAuthCode() code:"})
        EXPECT_TRUE(log.contains(trace)) << trace;
    // The shared beginnings cover several values at once: authcode-S stands for S1, S5 and S6, and
    // token-S for S2 and S4.
    for (const QString &secret : {QString("authcode-S"), QString("token-S"), QString("regcode-S"), state,
                                  QString("OTHERSTATE"), verifier})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.dump().toStdString();
}

} // namespace

#include "systraycontrollers_test.moc"
