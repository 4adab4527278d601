// The view models as the search-bar window reaches them: each class's
// meta-object (signals, slots and invokables in order with their argument
// names; properties in order with type, access, notify signal and constancy)
// and a QML document in a real engine that binds every property and handles
// every signal.
#include "modeltestsupport.h"

#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/model/filteredsearchlistmodel.h>
#include <VumoUILib/model/inputbarmodel.h>
#include <VumoUILib/model/myvaccinescreatedossierdialogmodel.h>
#include <VumoUILib/model/myvaccinesgrantaccessdialogmodel.h>
#include <VumoUILib/model/patientmodel.h>
#include <VumoUILib/model/patientpreviewmodel.h>
#include <VumoUILib/model/profilepreviewmodel.h>
#include <VumoUILib/model/userprofilemodel.h>

#include <fhir/stu3/metatypes.h>

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>

#include <map>

using namespace modeltest;

namespace {

// "signal name(type argument, ...)", "slot ...", "invokable <return> name(...)"
// for the class's own methods, in meta-object order.
QStringList methods(const QMetaObject &meta)
{
    // methodOffset() skips inherited methods, so members of the Qt base classes, such as
    // deleteLater() or rowsInserted(), stay out and the list depends on the class itself.
    QStringList result;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QStringList arguments;
        for (int a = 0; a < method.parameterCount(); ++a) {
            // The meta-object holds an empty name for a parameter declared without one. Only the
            // type is written then, as in networkAccessibleChanged(bool) next to
            // visibleChanged(bool visible).
            const QByteArray name = method.parameterNames().at(a);
            arguments << QString::fromLatin1(method.parameterTypes().at(a) + (name.isEmpty() ? "" : " " + name));
        }
        QString kind;
        switch (method.methodType()) {
        case QMetaMethod::Signal:
            kind = QStringLiteral("signal");
            break;
        case QMetaMethod::Slot:
            kind = QStringLiteral("slot");
            break;
        // Q_INVOKABLE methods have the type QMetaMethod::Method and end up here.
        default:
            kind = QStringLiteral("invokable");
            break;
        }
        // A void return is left out, which gives "invokable reset()" but "invokable bool
        // removeRows(...)".
        if (method.returnType() != QMetaType::Void)
            kind += QLatin1Char(' ') + QString::fromLatin1(method.typeName());
        result << QStringLiteral("%1 %2(%3)").arg(kind, QString::fromLatin1(method.name()), arguments.join(", "));
    }
    return result;
}

// "name type read [write] [notify=signal] [constant] [computed]" per own property.
QStringList properties(const QMetaObject &meta)
{
    // Attributes are appended in a fixed order and an absent one leaves no trace, so the expected
    // texts must keep that order. InsuranceModel's name has a getter and a notify signal, no
    // setter, and is not stored, which gives "name QString read notify=nameChanged computed".
    QStringList result;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        QStringList parts{QString::fromLatin1(property.name()), QString::fromLatin1(property.typeName())};
        if (property.isReadable())
            parts << QStringLiteral("read");
        if (property.isWritable())
            parts << QStringLiteral("write");
        // The signal's name is asked for only when there is one; constant properties such as
        // isWinOS go without and read "isWinOS bool read constant".
        if (property.hasNotifySignal())
            parts << QStringLiteral("notify=") + QString::fromLatin1(property.notifySignal().name());
        if (property.isConstant())
            parts << QStringLiteral("constant");
        // "computed" marks a property declared with STORED false, a value worked out from others,
        // such as InsuranceModel's available.
        if (!property.isStored())
            parts << QStringLiteral("computed");
        result << parts.join(QLatin1Char(' '));
    }
    return result;
}

// The expected interface of one class. The meta-object is static and the base name a literal, so
// the pointers own nothing and stay valid for the whole run.
struct Surface
{
    const QMetaObject *meta;
    // Name of the direct base class. It is checked on its own because the two lists stop at the
    // class's own members and would not show a changed base.
    const char *base;
    QStringList methods;
    QStringList properties;
};

// Both dialog models share these two lists, so a signal or property added to just one of them
// needs a list of its own.
const QStringList dialogMethods{"signal stateChanged(QString state)", "signal statusMessageChanged(QString message)"};
const QStringList dialogProperties{"state QString read write notify=stateChanged",
                                   "statusMessage QString read write notify=statusMessageChanged"};

TEST(ModelSurface, MetaObjectsMatchTheQmlInterface)
{
    domain::registerMetaTypes();
    // Each row gives the methods as the meta-object orders them, signals first, then slots, then
    // invokables, and the properties in the order of their declaration. SearchListModel shows all
    // three kinds of method. Renaming an argument counts as a change of interface too, since QML
    // handlers are matched against these names further down.
    const std::vector<Surface> surfaces{
        {&ApplicationModel::staticMetaObject,
         "QObject",
         {"signal visibleChanged(bool visible)", "signal screenNrChanged(int screen)",
          "signal hideOnDeactivationChanged(bool stayOnTop)",
          "signal searchTextEditChanged(QQuickTextDocument* document)", "signal networkAccessibleChanged(bool)",
          "signal debugChanged(bool)", "signal isSynchronizingChanged(bool)", "signal versionChanged(QString)",
          "signal availableServicesChanged(QStringList availableServices)"},
         {"debug bool read write notify=debugChanged", "visible bool read write notify=visibleChanged",
          "screenNr int read write notify=screenNrChanged",
          "hideOnDeactivation bool read write notify=hideOnDeactivationChanged",
          "searchTextEdit QQuickTextDocument* read write notify=searchTextEditChanged",
          "isSynchronizing bool read write notify=isSynchronizingChanged",
          "version QString read write notify=versionChanged",
          "availableServices QStringList read write notify=availableServicesChanged", "isWinOS bool read constant",
          "isMacOS bool read constant", "qtVersion QString read constant"}},
        {&InputBarModel::staticMetaObject,
         "QObject",
         {"signal cardHolderNameChanged(QString)", "signal vekaNumberChanged(QString vekaNumber)",
          "signal inputChanged(QString input)"},
         {"vekaNumber QString read write notify=vekaNumberChanged", "input QString read write notify=inputChanged",
          "cardHolderName QString read write notify=cardHolderNameChanged"}},
        {&PatientModel::staticMetaObject,
         "QObject",
         {"signal nameChanged(QString name)", "signal birthdateChanged(QString age)",
          "signal genderChanged(QString gender)", "signal ahvChanged(QString ahv)", "signal addressChanged(QString)",
          "signal zipCodeChanged(QString)", "signal cityChanged(QString)",
          "signal cardDataChanged(QVariantMap cardData)", "invokable reset()", "invokable resetFields()"},
         {"name QString read write notify=nameChanged", "birthdate QString read write notify=birthdateChanged",
          "gender QString read write notify=genderChanged", "ahv QString read write notify=ahvChanged",
          "address QString read write notify=addressChanged", "zipCode QString read write notify=zipCodeChanged",
          "city QString read write notify=cityChanged", "cardData QVariantMap read write notify=cardDataChanged",
          "veka InsuranceModel* read constant", "myvaccines MyVaccinesModel* read constant"}},
        {&InsuranceModel::staticMetaObject,
         "QObject",
         {"signal nameChanged(QString name)", "signal firstNameChanged(QString)", "signal lastNameChanged(QString)",
          "signal birthdateChanged(QString birthdate)", "signal genderChanged(QString gender)",
          "signal ahvChanged(QString ahv)", "signal cardNumberChanged(QString)",
          "signal addressChanged(QVariantMap address)", "signal insurerChanged(QVariantMap insurer)",
          "signal availableChanged(bool)"},
         {"available bool read notify=availableChanged computed", "name QString read notify=nameChanged computed",
          "firstName QString read notify=firstNameChanged", "lastName QString read notify=lastNameChanged",
          "birthdate QString read notify=birthdateChanged", "gender QString read notify=genderChanged",
          "ahv QString read notify=ahvChanged", "cardNumber QString read write notify=cardNumberChanged",
          "address QVariantMap read notify=addressChanged", "insurer QVariantMap read notify=insurerChanged",
          "coverages CoveragesListModel* read constant"}},
        {&CoveragesListModel::staticMetaObject, "QAbstractListModel", {"invokable QVariantMap get(int row)"}, {}},
        {&MyVaccinesModel::staticMetaObject,
         "QObject",
         {"signal availableChanged(bool)", "signal matchesAvailableChanged(bool)", "signal nothingFoundChanged(bool)",
          "signal isSearchingChanged(bool)", "signal serviceAbsentChanged(bool)", "signal statusCodeChanged(int)",
          "signal descriptionChanged(QString)",
          "signal nameChanged(QString)", "signal birthDateChanged(QString)", "signal genderChanged(QString)",
          "signal addressChanged(QString)", "signal zipCodeChanged(QString)", "signal cityChanged(QString)",
          "signal ahvChanged(QString)", "signal cardChanged(QString)", "signal recommendationsChanged(QVariantList)",
          "signal possibleOrgsChanged(QVariantList)", "signal grantedOrgsChanged(QVariantList)", "invokable reset()"},
         {"available bool read write notify=availableChanged",
          "matchesAvailable bool read write notify=matchesAvailableChanged",
          "isSearching bool read write notify=isSearchingChanged", "statusCode int read write notify=statusCodeChanged",
          "description QString read write notify=descriptionChanged", "name QString read write notify=nameChanged",
          "birthDate QString read write notify=birthDateChanged", "gender QString read write notify=genderChanged",
          "address QString read write notify=addressChanged", "zipCode QString read write notify=zipCodeChanged",
          "city QString read write notify=cityChanged", "ahv QString read write notify=ahvChanged",
          "card QString read write notify=cardChanged",
          "recommendations QVariantList read write notify=recommendationsChanged",
          "matchingPatients SearchListModel* read constant",
          "serviceAbsent bool read notify=serviceAbsentChanged",
          "possibleOrgs QVariantList read write notify=possibleOrgsChanged",
          "grantedOrgs QVariantList read write notify=grantedOrgsChanged"}},
        {&PatientPreviewModel::staticMetaObject,
         "QObject",
         {"signal displayNameChanged(QString name)", "signal birthdateChanged(QString birthdate)",
          "signal genderChanged(QString gender)", "signal addressChanged(QString address)",
          "signal postalCodeChanged(QString postalCode)", "signal cityChanged(QString city)",
          "signal ahvChanged(QString ahv)", "signal cardChanged(QString card)", "signal vumoCardAvailableChanged(bool)"},
         {"displayName QString read notify=displayNameChanged", "birthdate QString read notify=birthdateChanged",
          "gender QString read notify=genderChanged", "address QString read notify=addressChanged",
          "postalCode QString read notify=postalCodeChanged", "city QString read notify=cityChanged",
          "ahv QString read notify=ahvChanged", "card QString read notify=cardChanged",
          "vekaPreviewModel VekaPreviewModel* read constant", "myvPreviewModel MyvPreviewModel* read constant",
          "vumoCardAvailable bool read notify=vumoCardAvailableChanged"}},
        {&VekaPreviewModel::staticMetaObject,
         "QObject",
         {"signal connectedChanged(bool connected)"},
         {"connected bool read notify=connectedChanged"}},
        {&MyvPreviewModel::staticMetaObject,
         "QObject",
         {"signal connectedChanged(bool connected)", "signal dossierNameChanged(QString)"},
         {"connected bool read notify=connectedChanged", "dossierName QString read write notify=dossierNameChanged"}},
        {&ProfilePreviewModel::staticMetaObject,
         "QObject",
         {"signal nameChanged(QString name)", "signal credentialsChanged(QVariantList credentials)"},
         {"name QString read notify=nameChanged", "credentials QVariantList read notify=credentialsChanged"}},
        {&UserProfileModel::staticMetaObject,
         "QObject",
         {"signal nameChanged(QString name)", "signal glnChanged(QString gln)", "signal zsrChanged(QString zsr)",
          "signal myvOrgChanged(QString myvOrg)", "signal myvOrgsChanged(QStringList myvOrgs)"},
         {"name QString read write notify=nameChanged", "gln QString read write notify=glnChanged",
          "zsr QString read write notify=zsrChanged", "myvOrg QString read write notify=myvOrgChanged",
          "myvOrgs QStringList read write notify=myvOrgsChanged"}},
        {&SearchListModel::staticMetaObject,
         "QAbstractListModel",
         {"signal rowCountChanged(int rowCount)", "slot updateItems(QMap<QString,domain::Resource*> map)",
          "invokable bool removeRows(int row, int count, QModelIndex parent)"},
         {}},
        {&FilteredSearchListModel::staticMetaObject,
         "QSortFilterProxyModel",
         {"signal tagFilterChanged()", "signal excludedTagsChanged(QStringList excluded)",
          "signal allowedTagsChanged(QStringList allowed)", "signal countChanged()",
          "invokable addAllowedTag(QString tag)", "invokable removeAllowedTag(QString tag)",
          "invokable addExcludedTag(QString tag)", "invokable removeExcludedTag(QString tag)",
          "invokable removeLastExcludedTag()", "invokable removeLastAllowedTag()"},
         {"count int read notify=countChanged", "excludedTags QStringList read notify=excludedTagsChanged",
          "allowedTags QStringList read notify=allowedTagsChanged"}},
        {&MyVaccinesCreateDossierDialogModel::staticMetaObject, "QObject", dialogMethods, dialogProperties},
        {&MyVaccinesGrantAccessDialogModel::staticMetaObject, "QObject", dialogMethods, dialogProperties},
    };
    // The free functions methods() and properties() supply the actual lists, the fields of the
    // same names the expected ones. EXPECT instead of ASSERT lets the loop go on after a mismatch,
    // and the trace puts the class name into the failure message.
    for (const Surface &surface : surfaces) {
        SCOPED_TRACE(surface.meta->className());
        EXPECT_STREQ(surface.meta->superClass()->className(), surface.base);
        EXPECT_EQ(methods(*surface.meta), surface.methods);
        EXPECT_EQ(properties(*surface.meta), surface.properties);
    }
}

// The objects the window finds, created and registered as the application
// core does, and the document loaded in a real engine.
class QmlSurface : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Types and context properties have to be in place before the component is created:
        // bindings are evaluated during create(), and a name unknown at that moment would end in a
        // ReferenceError warning and an undefined value.
        registerTypes();
        for (const auto &property : contextObjects())
            engine.rootContext()->setContextProperty(property.first, property.second);

        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(VUMO_MODEL_QML_DIR "/ModelSurface.qml")));
        // create() passes ownership to the caller and returns null when the document cannot be
        // loaded. The ASSERT below is then fatal to the set-up, GoogleTest skips the test body,
        // and so the tests can use root without checking it.
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
    }

    void TearDown() override
    {
        // Ends the document while the engine and the models it is bound to still exist, and before
        // the base fixture is torn down.
        root.reset();
        ModelTest::TearDown();
    }

    // What the document reaches by name: the context properties.
    std::map<QString, QObject *> contextObjects()
    {
        // The keys serve twice: as the names the document sees and as the targets looked up in the
        // handler test. A new entry therefore also needs a Connections block in the document, or
        // that test fails on the count.
        return {{"applicationModel", &application},
                {"inputBarModel", &inputBar},
                {"patientModel", &patient},
                {"patientPreviewModel", &patientPreview},
                {"profilePreviewModel", &profilePreview},
                {"userModel", &user},
                {"searchListModel", &searchList},
                {"filteredSearchListModel", &filtered},
                {"createDossierDialogModel", &createDossier},
                {"grantAccessDialogModel", &grantAccess}};
    }

    static void registerTypes()
    {
        domain::registerMetaTypes();
        const char *uri = "ch.orlaxe.vumo";
        // Uncreatable types can be named in QML, for instance as a property type, but not
        // instantiated there; the objects come from the fixture. ApplicationModel is the one
        // context object whose class is not registered, so the document reaches it by its context
        // name alone.
        qmlRegisterUncreatableType<InputBarModel>(uri, 1, 0, "InputBarModel", QString());
        qmlRegisterUncreatableType<PatientModel>(uri, 1, 0, "PatientModel", QString());
        qmlRegisterUncreatableType<InsuranceModel>(uri, 1, 0, "InsuranceModel", QString());
        // The QML name differs from the class name here: documents have to write CoveragesModel.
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

    QString call(const char *function)
    {
        // Functions written in QML without type annotations return a QVariant, so the return
        // argument must have exactly that type for invokeMethod() to find them. A function that is
        // not found fails the test and yields an empty string; a bool comes back as "true" or
        // "false".
        QVariant result;
        EXPECT_TRUE(QMetaObject::invokeMethod(root.get(), function, Q_RETURN_ARG(QVariant, result))) << function;
        return result.toString();
    }

    // The document returns its events as one text with a line per event. Skipping empty parts
    // turns an empty text into an empty list instead of a list with one empty string. The tests
    // rely on each call also emptying the record.
    QStringList takeEvents() { return call("takeEvents").split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // Reads a property of the document's root object, whose value is a binding to a model. An
    // unknown name raises no error and gives an invalid QVariant, so a typing mistake shows up as
    // a failed comparison.
    QVariant bound(const char *name) const { return root->property(name); }

    void expectNoWarnings()
    {
        // Only debug and info messages pass. That takes in binding and handler errors inside the
        // document, because the QML engine reports them as warnings by default.
        for (const auto &message : m_log.messages())
            EXPECT_TRUE(message.type == QtDebugMsg || message.type == QtInfoMsg)
                << message.category.toStdString() << ": " << message.text.toStdString();
    }

    // Members are destroyed in reverse order: root, then the engine, then the models. Neither
    // document nor engine thus outlives an object it refers to, so a new model belongs above the
    // engine.
    ApplicationModel application;
    InputBarModel inputBar;
    PatientModel patient;
    PatientPreviewModel patientPreview;
    ProfilePreviewModel profilePreview;
    UserProfileModel user;
    SearchListModel searchList;
    // Takes its rows from searchList, which has to be declared before it so that it is constructed
    // first and destroyed last.
    FilteredSearchListModel filtered{&searchList, nullptr};
    MyVaccinesCreateDossierDialogModel createDossier;
    MyVaccinesGrantAccessDialogModel grantAccess;
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
};

TEST_F(QmlSurface, LoadsWithoutWarningsAndStartsFromTheInitialValues)
{
    expectNoWarnings();
    EXPECT_EQ(bound("appHideOnDeactivation"), QVariant(true));
    EXPECT_EQ(bound("appVisible"), QVariant(false));
    EXPECT_EQ(bound("appIsMacOS"), QVariant(false));
    // Compared with the Qt library in use at run time, so a Qt upgrade does not break the test.
    EXPECT_EQ(bound("appQtVersion"), QVariant(QString::fromLatin1(qVersion())));
    EXPECT_EQ(bound("patientCardAvailable"), QVariant(false));
    // A new vaccines model counts as searching from the start; it stops when matching items
    // arrive, as the binding test below shows.
    EXPECT_EQ(bound("myvIsSearching"), QVariant(true));
    EXPECT_EQ(bound("createDossierState"), QVariant(QStringLiteral("InProgress")));
    EXPECT_EQ(bound("filteredCount"), QVariant(0));
    // Creating the document must not trigger a handler: the bindings read their first values
    // without any model emitting a change.
    EXPECT_EQ(takeEvents(), QStringList());
}

// The document handles every signal of every object it reaches, each with
// the signal's own argument names.
TEST_F(QmlSurface, HandlesEverySignalByItsArgumentNames)
{
    // The handlers are checked in the document's source text, so the comparison depends on its
    // layout: block heads, indentation and the spacing inside argument lists.
    QFile file(QStringLiteral(VUMO_MODEL_QML_DIR "/ModelSurface.qml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(file.readAll());
    // The context properties and, under the document's names, the sub-models.
    std::map<QString, QObject *> targets = contextObjects();
    // Sub-models are reached through their parents and are not context properties, so they are
    // added here under the names the document gives them as targets.
    targets.insert({{"veka", patient.veka()},
                    {"myv", patient.myvaccines()},
                    {"vekaPreview", patientPreview.vekaPreviewModel()},
                    {"myvPreview", patientPreview.myvPreviewModel()}});

    // Each Connections block: its target and the handler functions up to the
    // block's closing brace.
    std::map<QString, QStringList> handled;
    // Without the multiline option ^ matches only at the very start of the text, so target has to
    // be the first entry of its block.
    const QRegularExpression target(QStringLiteral("^\\s*target: (\\w+)"));
    // Captures the handler with its argument list, for example "onScreenNrChanged(screen)".
    const QRegularExpression handler(QStringLiteral("function (on\\w+\\([^)]*\\))"));
    // The first piece is the text before the first Connections block and is dropped.
    const QStringList blocks = document.split(QStringLiteral("Connections {")).mid(1);
    for (const QString &block : blocks) {
        // A line break, four spaces and a brace mark the end of the block. The braces of the
        // functions inside are indented further and do not match. If no such line were found,
        // indexOf() would give -1 and left() the whole rest.
        const QString body = block.left(block.indexOf(QStringLiteral("\n    }")));
        const QString name = target.match(body).captured(1);
        for (auto functions = handler.globalMatch(body); functions.hasNext();)
            handled[name] << functions.next().captured(1);
    }
    // Catches a block for a target missing from the map as well as a target without a block.
    EXPECT_EQ(handled.size(), targets.size());

    for (const auto &target : targets) {
        SCOPED_TRACE(target.first.toStdString());
        const QMetaObject *meta = target.second->metaObject();
        QStringList expected;
        // Starts at the class's own methods, so inherited signals, such as the row signals of the
        // list models, need no handler in the document.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod signal = meta->method(i);
            if (signal.methodType() != QMetaMethod::Signal)
                continue;
            QStringList names;
            // Unnamed parameters cannot be received by name and are left out:
            // networkAccessibleChanged(bool) is expected as "onNetworkAccessibleChanged()".
            for (const QByteArray &name : signal.parameterNames()) {
                if (!name.isEmpty())
                    names << QString::fromLatin1(name);
            }
            // QML forms a handler's name from "on" and the signal with its first letter in upper
            // case, so inputChanged(QString input) becomes "onInputChanged(input)".
            QString name = QString::fromLatin1(signal.name());
            name[0] = name.at(0).toUpper();
            expected << QStringLiteral("on%1(%2)").arg(name, names.join(QStringLiteral(", ")));
        }
        // Compares in order, so the handlers must stand in the document as the signals do in the
        // class. A target without a block gets an empty list from operator[] and fails here by
        // name.
        EXPECT_EQ(handled[target.first], expected);
    }
}

TEST_F(QmlSurface, BindingsAndHandlersFollowTheModels)
{
    patient.setName(QStringLiteral("Anna Muster"));
    patient.setBirthdate(QStringLiteral("02.01.1970"));
    patient.veka()->setFirstName(QStringLiteral("Anna"));
    patient.veka()->setInsurer({{"name", "Krankenkasse"}});
    patient.veka()->coverages()->addItem({QStringLiteral("KVG"), QStringLiteral("Grundversicherung")});
    // The entry with the key "myv_nothingfound" ends the search without a match: it sets off
    // nothingFoundChanged, turns isSearching to false and still leaves one row, which dossierRows
    // shows below as "Nothing found.".
    patient.myvaccines()->updateMatchingItems(Items{{{"myv_nothingfound", namelessPatient()}}}.map());
    patientPreview.setDisplayName(QStringLiteral("Ben Beispiel"));
    patientPreview.vekaPreviewModel()->setConnected(true);
    profilePreview.setCredentials({QVariantMap{{"name", "Dr. Beispiel"}, {"service", "VeKa Service"}}});
    user.setGln(QStringLiteral("7601000000000"));
    searchList.updateItems(Items{{{"veka_1", modeltest::patient({"Anna"}, "Muster")}, {"profile", group("Praxis")}}}.map());
    // Matches "an" at the start of any word, ignoring case. "Anna Muster" has such a word and
    // "Praxis" has none, so one of the two rows remains and filteredCount is 1.
    filtered.setFilterRegularExpression(QRegularExpression(QStringLiteral("(^|\\s)an"),
                                                           QRegularExpression::CaseInsensitiveOption));
    // Excludes a tag so that the filter's own signals fire; the events below expect
    // excludedTagsChanged, tagFilterChanged and countChanged.
    filtered.addExcludedTag(QStringLiteral("user"));
    grantAccess.setState(QStringLiteral("Error"));
    grantAccess.setStatusMessage(QStringLiteral("Unknown error"));

    EXPECT_EQ(bound("patientName"), QVariant(QStringLiteral("Anna Muster")));
    // The binding reads name(), which ends in the joining space, whereas the event
    // "veka.nameChanged Anna" below shows the signal's argument without it.
    EXPECT_EQ(bound("vekaName"), QVariant(QStringLiteral("Anna ")));
    EXPECT_EQ(bound("vekaAvailable"), QVariant(true));
    EXPECT_EQ(bound("vekaInsurerName"), QVariant(QStringLiteral("Krankenkasse")));
    EXPECT_EQ(bound("myvIsSearching"), QVariant(false));
    EXPECT_EQ(bound("previewDisplayName"), QVariant(QStringLiteral("Ben Beispiel")));
    EXPECT_EQ(bound("vekaPreviewConnected"), QVariant(true));
    EXPECT_EQ(bound("profileFirstService"), QVariant(QStringLiteral("VeKa Service")));
    EXPECT_EQ(bound("userGln"), QVariant(QStringLiteral("7601000000000")));
    EXPECT_EQ(bound("filteredCount"), QVariant(1));
    EXPECT_EQ(bound("grantAccessStatusMessage"), QVariant(QStringLiteral("Unknown error")));
    // Five fields joined by bars. The row for the nameless patient in the next check has the same
    // five, three of them empty.
    EXPECT_EQ(call("hitRows"), QStringLiteral("Anna Muster|png/patient.png|patient|veka_1|VeKa Service"));
    EXPECT_EQ(call("dossierRows"), QStringLiteral("Nothing found.|||myv_nothingfound|"));
    EXPECT_EQ(call("coverageRows"), QStringLiteral("KVG|Grundversicherung"));

    const QStringList events = takeEvents();
    // Each text has to be present as a complete line, but order and further events are left open.
    // Entries without a value, such as "veka.availableChanged", are lines the document records by
    // name alone.
    for (const char *expected :
         {"patient.nameChanged Anna Muster", "patient.birthdateChanged 02.01.1970", "veka.nameChanged Anna",
          "veka.insurerChanged Krankenkasse", "veka.availableChanged", "myv.nothingFoundChanged",
          "myv.isSearchingChanged", "preview.displayNameChanged Ben Beispiel", "vekaPreview.connectedChanged true",
          "profile.credentialsChanged 1", "user.glnChanged 7601000000000", "list.rowCountChanged 2",
          "filtered.excludedTagsChanged user", "filtered.tagFilterChanged", "filtered.countChanged",
          "grantAccess.stateChanged Error", "grantAccess.statusMessageChanged Unknown error"})
        EXPECT_TRUE(events.contains(QString::fromLatin1(expected))) << expected << "\n" << events.join('\n').toStdString();
    // Nothing in this test touches network access, so its handler must not have run at all.
    EXPECT_TRUE(events.filter(QStringLiteral("networkAccessibleChanged")).isEmpty());
    expectNoWarnings();
}

TEST_F(QmlSurface, WritesFromQmlReachTheModelsAndReadOnlyPropertiesRefuseThem)
{
    // Gives some of the read-only properties values other than their initial ones, so that an
    // assignment getting through from QML would be visible in the getters below. The events this
    // causes are dropped before the attempt.
    patientPreview.setDisplayName(QStringLiteral("Ben Beispiel"));
    patient.veka()->setFirstName(QStringLiteral("Anna"));
    profilePreview.setCredentials({QVariantMap{{"name", "Dr. Beispiel"}, {"service", "unknown"}}});
    takeEvents();

    // The text is the script's own tally. The getters that follow check independently that the
    // values are unchanged, and the empty event list that no change signal was emitted along the
    // way.
    EXPECT_EQ(call("assignReadOnly"), QStringLiteral("18/18"));
    EXPECT_EQ(patientPreview.displayName(), QStringLiteral("Ben Beispiel"));
    EXPECT_FALSE(patientPreview.vumoCardAvailable());
    EXPECT_NE(patientPreview.vekaPreviewModel(), nullptr);
    EXPECT_FALSE(patientPreview.myvPreviewModel()->connected());
    EXPECT_EQ(filtered.count(), 0);
    EXPECT_EQ(filtered.excludedTags(), QStringList());
    EXPECT_EQ(patient.veka()->firstName(), QStringLiteral("Anna"));
    // No insurer was set in this test, so the name is still the empty string of the initial map.
    EXPECT_EQ(patient.veka()->insurer().value(QStringLiteral("name")), QVariant(QStringLiteral("")));
    EXPECT_EQ(profilePreview.credentials().size(), 1);
    EXPECT_EQ(takeEvents(), QStringList());

    // The text document belongs to the QML side, so the hand-over has to start there; afterwards
    // both sides are asked whether the application model holds it.
    call("handOverTextDocument");
    EXPECT_NE(application.searchTextEdit(), nullptr);
    EXPECT_EQ(call("isHandedOver"), QStringLiteral("true"));

    // Gives the reset() called from QML something to clear: without a name set here, the empty
    // name and the "myv.nameChanged" event below would prove nothing.
    patient.myvaccines()->setName(QStringLiteral("Anna Muster"));
    takeEvents();
    // One call performs all the writes. The checks then read the models through their C++ getters,
    // not through the document's bindings, so they show that the values really arrived.
    call("writeFromQml");
    EXPECT_TRUE(application.isVisible());
    EXPECT_EQ(application.screenNr(), 1);
    EXPECT_EQ(inputBar.input(), QStringLiteral("Mus"));
    EXPECT_EQ(patient.veka()->cardNumber(), QStringLiteral("80756000000000000001"));
    EXPECT_EQ(patientPreview.myvPreviewModel()->dossierName(), QStringLiteral("AM-1"));
    EXPECT_EQ(user.myvOrgs(), QStringList{"Praxis A"});
    // A JavaScript object assigned to cardData arrives as a QVariantMap, with its bool still
    // comparing equal to a C++ true.
    EXPECT_EQ(patient.cardData().value(QStringLiteral("available")), QVariant(true));
    EXPECT_EQ(createDossier.state(), QStringLiteral("Success"));
    EXPECT_EQ(patient.myvaccines()->name(), QString()) << "reset() from QML";
    EXPECT_EQ(patient.myvaccines()->grantedOrgs(), QVariantList()) << "reset() from QML";
    // The events confirm that writes coming from QML emit the same change signals as the C++
    // setters. "myv.grantedOrgsChanged" must be among them although the list ends up empty.
    const QStringList events = takeEvents();
    for (const char *expected : {"app.visibleChanged true", "app.screenNrChanged 1", "input.inputChanged Mus",
                                 "veka.cardNumberChanged", "myvPreview.dossierNameChanged",
                                 "user.myvOrgsChanged Praxis A", "patient.cardDataChanged 80756000000000000001",
                                 "createDossier.stateChanged Success", "myv.grantedOrgsChanged", "myv.nameChanged"})
        EXPECT_TRUE(events.contains(QString::fromLatin1(expected))) << expected << "\n" << events.join('\n').toStdString();
    expectNoWarnings();
}

} // namespace
