// The hub and the controller as the search-bar window reaches them: their
// meta-objects, and a QML document in a real engine that reads every property
// path through modelContext and applicationModel and calls every controller
// slot, over a real store.
#include "hubtestsupport.h"

#include "../../../tests/storetestsupport.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/controller/searchbarcontroller.h>
#include <VumoUILib/model/applicationmodel.h>

#include <fhir/stu3/practitioner.h>
#include <testsupport/tempenvironment.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

using namespace hubtest;

namespace {

// "slot name(types) argumentNames" for the class's own methods, in order.
QStringList ownMethods(const QMetaObject &meta)
{
    QStringList result;
    // Counting from methodOffset() leaves out what QObject itself contributes, so the list holds
    // just what the class declares, in declaration order.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QStringList names;
        for (const QByteArray &name : method.parameterNames())
            names << QString::fromLatin1(name);
        // Anything that is not a slot, such as a signal or an invokable method, comes out as
        // "other" and so breaks a comparison with a list of slots.
        const QString kind = method.methodType() == QMetaMethod::Slot ? "slot" : "other";
        // The trim removes the space left when there are no argument names: "slot clearUser() "
        // becomes "slot clearUser()".
        result << (kind + ' ' + QString::fromLatin1(method.methodSignature()) + ' ' + names.join(',')).trimmed();
    }
    return result;
}

// "name type" plus "write", "notify" and "constant" where they hold.
QStringList ownProperties(const QMetaObject &meta)
{
    QStringList result;
    // As with the methods, starting at propertyOffset() skips inherited properties such as
    // objectName.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        QStringList parts{QString::fromLatin1(property.name()), QString::fromLatin1(property.typeName())};
        if (property.isWritable())
            parts << "write";
        if (property.hasNotifySignal())
            parts << "notify";
        if (property.isConstant())
            parts << "constant";
        result << parts.join(' ');
    }
    return result;
}

// Pins the exact interface: both helpers return entries in declaration order, so adding, renaming
// or merely reordering a slot or property fails here until the expected list is changed with it.
TEST(HubMetaObjects, MatchTheWindowsInterface)
{
    domain::registerMetaTypes();
    EXPECT_STREQ(ModelContext::staticMetaObject.superClass()->className(), "QObject");
    // Signatures are in moc's normalized form: "const QString &input" reads "QString", and there
    // is no space after a comma or before a "*". setToday is absent because it is a plain public
    // method, neither slot nor invokable, and so cannot be reached from QML.
    EXPECT_EQ(ownMethods(ModelContext::staticMetaObject),
              (QStringList{"slot setInput(QString) input",
                           "slot processMatchingItems(QMap<QString,domain::Resource*>) map",
                           "slot setUserProfile(domain::Group) group",
                           "slot clearUser()",
                           "slot setPossibleOrganizations(QVector<Credential>) group",
                           "slot onGrantedCredentialsChanged(QList<Credential>) grantedCredentials",
                           "slot setPatient(domain::Patient) patient",
                           "slot onPatientCoveragesChanged(QList<domain::Coverage>) coverages",
                           "slot onPatientDataChanged(QList<domain::Patient>) patients",
                           "slot onPatientInsurerChanged(domain::Organization) organization",
                           "slot onPatientImmunizationRecommendationsChanged(QList<domain::ImmunizationRecommendation>,"
                           "domain::Patient) recommendations,patient",
                           "slot clearPatient()",
                           "slot previewItem(domain::Resource*) item",
                           "slot onCardContentChanged(domain::Patient) cardPatient",
                           "slot onCreateMyvDossierRequested()",
                           "slot onCreateMyvDossierError(QString) message",
                           "slot onMyvServicePresentChanged(bool) present",
                           "slot onCreateMyvDossierSuccess()",
                           "slot onRequestMyvAccessStarted()",
                           "slot onRequestMyvAccessSuccess()",
                           "slot onRequestMyvAccessError(int,QString,domain::OperationOutcome) "
                           "httpCode,message,operationOutcome"}));
    // Each entry is "constant" with neither "write" nor "notify": the hub hands out the same model
    // pointers for its whole life, and changes have to be announced by the models behind them.
    EXPECT_EQ(ownProperties(ModelContext::staticMetaObject),
              (QStringList{"inputBarModel InputBarModel* constant", "patientModel PatientModel* constant",
                           "patientPreviewModel PatientPreviewModel* constant",
                           "profilePreviewModel ProfilePreviewModel* constant", "userModel UserProfileModel* constant",
                           "searchListModel SearchListModel* constant",
                           "filteredSearchListModel FilteredSearchListModel* constant",
                           "myVaccinesCreateDossierDialogModel MyVaccinesCreateDossierDialogModel* constant",
                           "myVaccinesGrantAccessDialogModel MyVaccinesGrantAccessDialogModel* constant"}));

    EXPECT_STREQ(SearchBarController::staticMetaObject.superClass()->className(), "QObject");
    // These slots take nothing but strings, so swapping two parameters leaves the signature as it
    // was. Only the argument names at the end of each entry reveal it, which matters most for the
    // ten strings of createDossierForOrg.
    EXPECT_EQ(ownMethods(SearchBarController::staticMetaObject),
              (QStringList{"slot setInput(QString) input", "slot setCardNumber(QString) cardNumber",
                           "slot setPatientFromCard()", "slot selectItem(QString) id", "slot setItem(QString) id",
                           "slot setPatient(QString) patient", "slot resetUser()", "slot resetPatient()",
                           "slot resetLastContextSetting()", "slot openDossier()",
                           "slot openDossierAs(QString,QString) gln,organization",
                           "slot addMatchingItemToPatient(QString) oid",
                           "slot grantAccessForOrgToPatient(QString,QString) patientId,orgId",
                           "slot createDossierForOrg(QString,QString,QString,QString,QString,QString,QString,QString,"
                           "QString,QString) selectedOrgId,firstName,lastName,birthDate,gender,cardNumber,ahvNumber,"
                           "address,zipCode,city"}));
    EXPECT_EQ(ownProperties(SearchBarController::staticMetaObject), QStringList());
}

TEST(HubMetaObjects, SlotsCanBeInvokedThroughTheMetaObject)
{
    domain::registerMetaTypes();
    ModelContext hub;
    // invokeMethod looks the slot up by name and compares argument types as text, so the type in
    // Q_ARG must be spelled as in the slot's normalized signature; otherwise it returns false and
    // the test stops. The hub lives in the calling thread, so the slot has run by the time the
    // model is read below.
    ASSERT_TRUE(QMetaObject::invokeMethod(&hub, "onPatientDataChanged",
                                          Q_ARG(QList<domain::Patient>, {patientFixture("veka")})));
    EXPECT_EQ(hub.patientModel()->veka()->lastName(), "Muster");
}

// Keeps a copy of each action it is notified of, in order of arrival, so that a test can check
// both the sequence and the payloads afterwards.
class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    QList<Actions::Action> actions;
};

// The three context objects over a real store, and the document loaded in a
// real engine.
class HubSurface : public storetest::StoreTest
{
protected:
    // The order matters. Types have to be registered before the document that may import them is
    // loaded, and the three context properties have to be set before create(), because the
    // bindings are first evaluated there and an unknown name would log a ReferenceError. The
    // listener is in place before any slot can be called.
    void SetUp() override
    {
        registerTypes();
        store.registerActionListener(&recorder);
        engine.rootContext()->setContextProperty("modelContext", &hub);
        engine.rootContext()->setContextProperty("searchBarController", &controller);
        engine.rootContext()->setContextProperty("applicationModel", &applicationModel);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(HUB_QML_DIR "/HubSurface.qml")));
        // create() returns null when the document has errors, and the caller owns the object
        // otherwise, hence the smart pointer. A fatal failure in SetUp keeps the test body from
        // running, so the tests can use root without checking it.
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
    }

    // Uncreatable registration lets the document name these types while keeping it from
    // instantiating them; the instances come from the context properties alone.
    static void registerTypes()
    {
        const char *uri = "ch.orlaxe.vumo";
        qmlRegisterUncreatableType<ModelContext>(uri, 1, 0, "ModelContext", QString());
        qmlRegisterUncreatableType<SearchBarController>(uri, 1, 0, "SearchBarController", QString());
        qmlRegisterUncreatableType<InputBarModel>(uri, 1, 0, "InputBarModel", QString());
        qmlRegisterUncreatableType<PatientModel>(uri, 1, 0, "PatientModel", QString());
        qmlRegisterUncreatableType<InsuranceModel>(uri, 1, 0, "InsuranceModel", QString());
        // The QML name differs from the C++ class here: the document has to say CoveragesModel,
        // not CoveragesListModel.
        qmlRegisterUncreatableType<CoveragesListModel>(uri, 1, 0, "CoveragesModel", QString());
        qmlRegisterUncreatableType<MyVaccinesModel>(uri, 1, 0, "MyVaccinesModel", QString());
        qmlRegisterUncreatableType<PatientPreviewModel>(uri, 1, 0, "PatientPreviewModel", QString());
        qmlRegisterUncreatableType<VekaPreviewModel>(uri, 1, 0, "VekaPreviewModel", QString());
        qmlRegisterUncreatableType<MyvPreviewModel>(uri, 1, 0, "MyvPreviewModel", QString());
        qmlRegisterUncreatableType<ProfilePreviewModel>(uri, 1, 0, "ProfilePreviewModel", QString());
        qmlRegisterUncreatableType<UserProfileModel>(uri, 1, 0, "UserProfileModel", QString());
        qmlRegisterUncreatableType<SearchListModel>(uri, 1, 0, "SearchListModel", QString());
        qmlRegisterUncreatableType<FilteredSearchListModel>(uri, 1, 0, "FilteredSearchListModel", QString());
        qmlRegisterUncreatableType<MyVaccinesCreateDossierDialogModel>(uri, 1, 0,
                                                                       "MyVaccinesCreateDossierDialogModel", QString());
        qmlRegisterUncreatableType<MyVaccinesGrantAccessDialogModel>(uri, 1, 0, "MyVaccinesGrantAccessDialogModel",
                                                                     QString());
    }

    // The document's path bindings: its own properties named "ctx_..." or "app_...".
    QStringList boundPaths() const
    {
        // A QML root object that declares properties has a meta-object of its own, so starting at
        // the offset skips what its base type brings along. Properties without one of the two
        // prefixes are helpers of the document and are not checked as paths.
        QStringList names;
        const QMetaObject *meta = root->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QString name = QString::fromLatin1(meta->property(i).name());
            if (name.startsWith("ctx_") || name.startsWith("app_"))
                names << name;
        }
        return names;
    }

    // Returns null both for a value that is no object and for an object pointer that is null. A
    // caller that must tell the two apart has to look at the type flag itself, as
    // expectBindingsFollowTheModels does.
    static QObject *objectIn(const QVariant &value)
    {
        return QMetaType::typeFlags(value.userType()).testFlag(QMetaType::PointerToQObject) ? qvariant_cast<QObject *>(value)
                                                                                            : nullptr;
    }

    // The value of a bound path, read in C++.
    QVariant resolve(const QString &boundName)
    {
        // The underscore is the path separator, so no property or key on a path may contain one.
        // "ctx_patientModel_myvaccines_possibleOrgs_0_orgName" starts at the hub, reads
        // patientModel and then myvaccines as object properties, takes possibleOrgs as a list, its
        // entry 0, and that entry's orgName. Any first segment other than "ctx" starts at the
        // application model.
        QStringList segments = boundName.split('_');
        QVariant current = QVariant::fromValue<QObject *>(segments.takeFirst() == "ctx" ? static_cast<QObject *>(&hub)
                                                                                         : &applicationModel);
        for (const QString &segment : segments) {
            // Past the end of a list nothing is there.
            if (!current.isValid())
                return {};
            bool isIndex = false;
            const int index = segment.toInt(&isIndex);
            // The kind of the current value decides how a segment is read. Objects and maps come
            // first, so a property or key called "length" is still looked up by name; for what
            // remains, "length" stands for the list size, as in JavaScript, and a number is an
            // index.
            if (QObject *object = objectIn(current)) {
                // property() gives an invalid value for an unknown name, which would look like a
                // path with nothing there. Checking the index first turns a misspelt segment into
                // a failure.
                EXPECT_GE(object->metaObject()->indexOfProperty(segment.toLatin1()), 0) << segment.toStdString();
                current = object->property(segment.toLatin1());
            } else if (current.userType() == QMetaType::QVariantMap) {
                current = current.toMap().value(segment);
            } else if (segment == "length") {
                current = current.toList().size();
            } else if (isIndex) {
                // value() returns an invalid QVariant for an index past the end, where at() would
                // assert. That invalid value is the counterpart of undefined in QML.
                current = current.toList().value(index);
            } else {
                // Reached when segments are left over but the current value is a plain value or a
                // null object pointer.
                ADD_FAILURE() << boundName.toStdString() << ": no way into " << segment.toStdString();
                return {};
            }
        }
        return current;
    }

    // Every bound path reads in QML what C++ reads.
    void expectBindingsFollowTheModels()
    {
        // The same path is read twice, once through the QML binding and once by resolve(), and the
        // two must agree. A binding that misses a change signal keeps its old value and shows up
        // as a difference.
        for (const QString &name : boundPaths()) {
            SCOPED_TRACE(name.toStdString());
            const QVariant bound = root->property(name.toLatin1());
            const QVariant expected = resolve(name);
            // Objects must be the very same instance. The second half of the condition catches a
            // pointer type whose value is null, which objectIn() alone cannot tell from a
            // non-object.
            if (objectIn(expected) || QMetaType::typeFlags(expected.userType()).testFlag(QMetaType::PointerToQObject))
                EXPECT_EQ(qvariant_cast<QObject *>(bound), qvariant_cast<QObject *>(expected));
            else if (!expected.isValid())
                EXPECT_FALSE(bound.isValid()) << bound.toString().toStdString();
            else
                EXPECT_EQ(bound.toString(), expected.toString());
        }
    }

    // "displayName|icon|tags|oid|source" per row, as the document's delegates read them.
    static QString rowsOf(const QAbstractItemModel *model)
    {
        // The document's own row functions must build exactly this text, with commas between tags,
        // "|" between fields and a line break between rows. Reading through QAbstractItemModel
        // lets the same helper serve the filtered model too, which has to answer to the roles of
        // SearchListModel.
        QStringList lines;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            lines << QStringList{index.data(SearchListModel::DisplayNameRole).toString(),
                                 index.data(SearchListModel::IconRole).toString(),
                                 index.data(SearchListModel::TagsRole).toStringList().join(','),
                                 index.data(SearchListModel::OidRole).toString(),
                                 index.data(SearchListModel::SourceRole).toString()}
                         .join('|');
        }
        return lines.join('\n');
    }

    QString call(const char *function)
    {
        // Functions declared in QML take and return QVariant as far as invokeMethod is concerned,
        // so the return argument must have that type or the call is not found. A function that
        // returns nothing yields an empty string.
        QVariant result;
        EXPECT_TRUE(QMetaObject::invokeMethod(root.get(), function, Q_RETURN_ARG(QVariant, result))) << function;
        return result.toString();
    }

    void expectNoWarnings() const
    {
        // QML reports binding errors, such as reading a property of undefined, as warnings through
        // Qt's message handling, so this check also covers faulty expressions in the document.
        for (const auto &message : log.messages())
            EXPECT_TRUE(message.type == QtDebugMsg || message.type == QtInfoMsg)
                << message.category.toStdString() << ": " << message.text.toStdString();
    }

    // Everything the hub shows, from its slots.
    void feedTheHub()
    {
        // Recommendation texts depend on the current day, so the day is fixed before the
        // recommendations arrive; otherwise the expected text would change with the calendar.
        hub.setToday([] { return QDate(2024, 1, 15); });
        hub.onPatientDataChanged({patientFixture("vumocard"), patientFixture("veka"), patientFixture("myv")});
        hub.onPatientInsurerChanged(insurerFixture());
        hub.onPatientImmunizationRecommendationsChanged(recommendationsFixture(), patientFixture("veka"));
        domain::Coverage coverage;
        domain::CodableConcept type;
        type.setText("Grundversicherung");
        coverage.setType(type);
        hub.onPatientCoveragesChanged({coverage});

        Credential credential;
        credential.setService(VumoUILib::buildconstants::myvServiceKey());
        credential.setPrimaryId("7601000000001");
        credential.setSecondaryIds({"21"});
        credential.setSecondaryName("Praxis A");
        credential.setSubjectName("Dr. Anna Arzt");
        // The same credential goes in as possible and as granted, so that both possibleOrgs and
        // grantedOrgs have an entry 0 for the indexed paths to read.
        hub.setPossibleOrganizations({credential});
        hub.onGrantedCredentialsChanged({credential});

        domain::Group group;
        group.setName("Praxis");
        group.setIdentifier({domain::util::createGlnIdentifier("7601000000001")});
        domain::Practitioner practitioner;
        practitioner.setName({humanName({}, QString(), "Dr. Anna Arzt")});
        practitioner.setIdentifier({domain::util::createGlnIdentifier("7601000000001"),
                                    domain::util::createZsrIdentifier("Z1")});
        // The practitioner has to be in the group before the group is handed over, since the
        // profile and the preview are both fed from this one object.
        group.addContained(practitioner);
        hub.setUserProfile(group);
        // The address of a local is enough because previewItem reads the item only during the
        // call.
        hub.previewItem(&group);

        // processMatchingItems receives raw pointers and takes no ownership through them, so the
        // patients are kept in a fixture member and outlive this function.
        matching.push_back(std::make_unique<domain::Patient>(patientFixture("veka")));
        matching.push_back(std::make_unique<domain::Patient>(patientFixture("myv")));
        QMap<QString, domain::Resource *> items;
        // The id is the map key, so two patients with the same id would collapse into one hit.
        for (const auto &item : matching)
            items.insert(item->id(), item.get());
        hub.setPatient(patientFixture("veka"));
        hub.processMatchingItems(items);
        hub.setInput("an");
        hub.onCardContentChanged(patientFixture("vumocard"));
        hub.onRequestMyvAccessError(403, "Access to server forbidden", {});
    }

    // Members are destroyed in reverse order: root goes before the engine that runs it, and the
    // engine before the controller and the hub that its context refers to. The log comes first so
    // that it is already there when the objects below are built. Keep this order when adding
    // members.
    testsupport::LogCapture log;
    testsupport::TempEnvironment environment;
    Recorder recorder;
    ModelContext hub;
    SearchBarController controller{store, nullptr};
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    std::vector<std::unique_ptr<domain::Patient>> matching;
};

// Every property of the hub's models and of the application model, at any
// depth, and every key of their maps and list entries is bound.
TEST_F(HubSurface, DocumentBindsEveryPropertyPath)
{
    QStringList required;
    // Follows each non-null object property downwards, so a path reads "ctx_patientModel" and then
    // "ctx_patientModel_veka". It has no guard against cycles: a property leading back to an
    // object further up would recurse without end. The lambda needs a std::function because it
    // calls itself by name.
    std::function<void(QObject *, const QString &)> walk = [&](QObject *object, const QString &prefix) {
        const QMetaObject *meta = object->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QString path = prefix + QString::fromLatin1(property.name());
            required << path;
            if (QObject *child = objectIn(property.read(object)))
                walk(child, path + '_');
        }
    };
    walk(&hub, "ctx_");
    walk(&applicationModel, "app_");
    // The meta-object does not know the keys of a map or the entries of a list, so the walk stops
    // at the property holding them. These paths are listed by hand, and a new key has to be added
    // both here and in the document.
    const QStringList keys{
        "ctx_patientModel_cardData_available", "ctx_patientModel_cardData_name", "ctx_patientModel_cardData_birthdate",
        "ctx_patientModel_cardData_address", "ctx_patientModel_cardData_zipCode", "ctx_patientModel_cardData_city",
        "ctx_patientModel_cardData_validUntil", "ctx_patientModel_cardData_cardNumber", "ctx_patientModel_cardData_ahv",
        "ctx_patientModel_veka_address_address", "ctx_patientModel_veka_address_zipCode",
        "ctx_patientModel_veka_address_city", "ctx_patientModel_veka_insurer_name",
        "ctx_patientModel_veka_insurer_address", "ctx_patientModel_veka_insurer_zipCode",
        "ctx_patientModel_veka_insurer_city", "ctx_patientModel_veka_insurer_phone",
        "ctx_patientModel_myvaccines_possibleOrgs_0_orgName", "ctx_patientModel_myvaccines_possibleOrgs_0_orgId",
        "ctx_patientModel_myvaccines_grantedOrgs_0_gln", "ctx_patientModel_myvaccines_grantedOrgs_0_orgId",
        "ctx_patientModel_myvaccines_grantedOrgs_0_name", "ctx_patientModel_myvaccines_grantedOrgs_0_orgName",
        "ctx_patientModel_myvaccines_recommendations_0", "ctx_profilePreviewModel_credentials_0_name",
        "ctx_profilePreviewModel_credentials_0_gln", "ctx_profilePreviewModel_credentials_0_zsr",
        "ctx_profilePreviewModel_credentials_0_myvOrg", "ctx_profilePreviewModel_credentials_0_service"};

    const QStringList bound = boundPaths();
    for (const QString &path : required) {
        // A path counts as covered when it is bound itself or when something below it is. The
        // added underscore keeps the match to whole segments: "ctx_patientModel_veka_insurer_name"
        // covers "ctx_patientModel_veka_insurer" but would not cover "ctx_patientModel_veka_ins".
        const bool covered = std::any_of(bound.cbegin(), bound.cend(), [&path](const QString &name) {
            return name == path || name.startsWith(path + '_');
        });
        EXPECT_TRUE(covered) << path.toStdString();
    }
    for (const QString &key : keys)
        EXPECT_TRUE(bound.contains(key)) << key.toStdString();
}

TEST_F(HubSurface, BindingsFollowTheHubWithoutWarnings)
{
    // The first round runs on a hub that has been fed nothing, where paths into empty lists must
    // read as undefined without the document logging an error.
    expectBindingsFollowTheModels();
    expectNoWarnings();

    feedTheHub();
    expectBindingsFollowTheModels();
    // Agreement between QML and C++ would also hold if both sides were empty, so a few values are
    // pinned to literal text to prove that the data really arrived.
    EXPECT_EQ(root->property("ctx_patientModel_cardData_validUntil"), QVariant("31.12.2027"));
    EXPECT_EQ(root->property("ctx_patientModel_myvaccines_recommendations_0"), QVariant("As soon as possible: Tetanus"));
    EXPECT_EQ(root->property("ctx_profilePreviewModel_credentials_0_service"), QVariant("VeKa Service"));
    // The text after the colon is the message passed to onRequestMyvAccessError together with code
    // 403.
    EXPECT_EQ(root->property("ctx_myVaccinesGrantAccessDialogModel_statusMessage"),
              QVariant("Communication with service is unauthorized: Access to server forbidden"));
    EXPECT_EQ(call("firstCoverageDescription"), "Grundversicherung");

    EXPECT_EQ(call("hitRows"), rowsOf(hub.searchListModel()));
    EXPECT_EQ(call("filteredRows"), rowsOf(hub.filteredSearchListModel()));
    EXPECT_EQ(call("dossierRows"), rowsOf(hub.patientModel()->myvaccines()->matchingPatients()));
    // Two empty strings would satisfy the comparison above, so this makes sure that there were
    // rows to compare.
    EXPECT_FALSE(call("dossierRows").isEmpty());
    // The coverage was given nothing but a type text, which leaves the field before the separator
    // empty.
    EXPECT_EQ(call("coverageRows"), QStringLiteral("|Grundversicherung"));

    // The way back is checked as well: bindings have to follow when values disappear, again
    // without an expression failing on what is gone.
    hub.clearPatient();
    hub.clearUser();
    hub.onPatientDataChanged({});
    expectBindingsFollowTheModels();
    expectNoWarnings();
}

TEST_F(HubSurface, EveryControllerSlotCalledFromQmlReachesTheStore)
{
    call("callEverySlot");
    QList<Actions::Type> types;
    for (const Actions::Action &action : recorder.actions)
        types << action.type;
    // The whole sequence is compared, so each of the fourteen slots must lead to exactly one
    // recorded action, in the order in which the controller declares them. A missing, doubled or
    // additional action fails.
    EXPECT_EQ(types, (QList<Actions::Type>{
                         Actions::SET_INPUT, Actions::SET_CARD_NUMBER, Actions::SET_PATIENT_FROM_CARD,
                         Actions::PREVIEW_ITEM_ID, Actions::SET_ITEM_ID, Actions::SET_PATIENT, Actions::CLEAR_USER,
                         Actions::CLEAR_PATIENT, Actions::RESET_LAST_CONTEXT_SETTING, Actions::OPEN_DOSSIER,
                         Actions::OPEN_DOSSIER_FOR_PATIENT_AS_ORG, Actions::ADD_MATCHING_ITEM_TO_PATIENT,
                         Actions::GRANT_ACCESS_TO_MYV_ORG, Actions::CREATE_DOSSIER_FOR_ORG}));
    // Stops here if the count is off, because at() below asserts on an index out of range.
    ASSERT_EQ(recorder.actions.size(), 14);
    // Index 5 is setPatient: the slot takes a string, yet the action carries a parsed patient. The
    // umlaut shows that text beyond ASCII survives the way from QML.
    EXPECT_EQ(recorder.actions.at(5).payload.value<domain::Patient>().name().value(0).family(), QStringLiteral("Müller"));
    // Index 13 is createDossierForOrg, whose payload is a map; the birth date travels in it as
    // plain text.
    EXPECT_EQ(recorder.actions.at(13).payload.toMap().value("birthDate"), QVariant("1980-02-01"));
    EXPECT_EQ(recorder.actions.at(13).payload.toMap().value("city"), QVariant(QStringLiteral("Zürich")));
    // The store refuses to open a dossier page for the cleared patient, who
    // has no dossier id; nothing else warns.
    const QString refusal = QStringLiteral("openMyvDossierAsOrg(...) could not determine myv id of patient. abort");
    // expectNoWarnings() cannot be used here since it would reject the expected refusal.
    // resetPatient comes before openDossierAs in the sequence, so that call finds no patient, and
    // the refusal must appear exactly once.
    int refusals = 0;
    for (const auto &message : log.messages()) {
        if (message.type == QtWarningMsg && message.text == refusal) {
            ++refusals;
            continue;
        }
        EXPECT_TRUE(message.type == QtDebugMsg || message.type == QtInfoMsg)
            << message.category.toStdString() << ": " << message.text.toStdString();
    }
    EXPECT_EQ(refusals, 1);
}

} // namespace
