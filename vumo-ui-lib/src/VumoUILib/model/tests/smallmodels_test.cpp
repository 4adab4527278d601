/*
 * Checks small view models through their setters, their resets and the signals a log records: a
 * real change is announced, an equal value is not, and reset() speaks only for what it changes.
 * The fixture tests share m_signals, which records from watch() on and is emptied by take();
 * starting values are therefore set before watch(), and the lists taken are compared whole, order
 * included. The property walk and the dialog check use a log of their own instead.
 */
#include "modeltestsupport.h"

#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/model/inputbarmodel.h>
#include <VumoUILib/model/myvaccinescreatedossierdialogmodel.h>
#include <VumoUILib/model/myvaccinesgrantaccessdialogmodel.h>
#include <VumoUILib/model/patientmodel.h>
#include <VumoUILib/model/patientpreviewmodel.h>
#include <VumoUILib/model/profilepreviewmodel.h>
#include <VumoUILib/model/userprofilemodel.h>

#include <QMetaProperty>

using namespace modeltest;

namespace {

// A value of the property's type that differs from the given one.
QVariant otherValue(const QVariant &current)
{
    // The result is judged by type alone: 4 becomes 5, "ab" becomes "abx", and a list or map gains
    // one entry in a copy. The invalid QVariant of the default branch means that no other value is
    // known here, and the property walk skips such a property.
    switch (current.userType()) {
    case QMetaType::Bool:
        return !current.toBool();
    case QMetaType::Int:
        return current.toInt() + 1;
    case QMetaType::QString:
        return current.toString() + QLatin1Char('x');
    case QMetaType::QStringList:
        return current.toStringList() << QStringLiteral("x");
    case QMetaType::QVariantList:
        return current.toList() << QVariantMap{{"name", "x"}};
    case QMetaType::QVariantMap: {
        QVariantMap map = current.toMap();
        map.insert(QStringLiteral("x"), QStringLiteral("x"));
        return map;
    }
    default:
        return QVariant();
    }
}

TEST_F(ModelTest, EveryWritablePropertyAnnouncesAChangeOnceAndAnEqualValueNever)
{
    ApplicationModel application;
    InputBarModel inputBar;
    PatientModel patient;
    PatientPreviewModel patientPreview;
    ProfilePreviewModel profilePreview;
    UserProfileModel user;
    MyVaccinesCreateDossierDialogModel createDossier;
    MyVaccinesGrantAccessDialogModel grantAccess;
    // Plain pointers to objects on this stack frame and to the parts reached through them. The
    // insurance-card part of the preview is left out: its only property, connected, has no WRITE
    // and would be skipped anyway.
    const std::vector<QObject *> models{&application, &inputBar, &patient, patient.veka(), patient.myvaccines(),
                                        &patientPreview, patientPreview.myvPreviewModel(), &profilePreview,
                                        &user, &createDossier, &grantAccess};
    // Counts the properties really written, so that the check at the end fails if the filter ever
    // skips nearly everything and the loop passes without testing.
    int written = 0;
    for (QObject *model : models) {
        const QMetaObject *meta = model->metaObject();
        // Starting at propertyOffset() leaves out inherited properties such as objectName. That
        // matches watch(), which records only signals the class itself declares.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QVariant value = otherValue(property.read(model));
            // The computed flags of the vaccination record announce every write
            // against their last written value; they have a test of their own.
            if (!property.isWritable() || !value.isValid() || QByteArray(property.name()) == "available"
                || QByteArray(property.name()) == "isSearching")
                continue;
            SCOPED_TRACE(std::string(meta->className()) + "::" + property.name());
            // A new log for each property, connected just before the write, holds no lines of
            // earlier writes.
            SignalLog log;
            log.watch(model);
            ++written;

            ASSERT_TRUE(property.write(model, value));
            const QStringList lines = log.take();
            // Only the property's own signal is counted; lines of other properties that follow
            // from it may stand beside it. The parenthesis ends the name, so a longer name that
            // begins alike does not match.
            EXPECT_EQ(lines.filter(QString::fromLatin1(property.notifySignal().name()) + QLatin1Char('(')).size(), 1)
                << lines.join(' ').toStdString();
            EXPECT_EQ(property.read(model), value);

            // The second write must leave the whole log empty, so signals of dependent properties
            // may not repeat either.
            property.write(model, value);
            EXPECT_EQ(log.take(), QStringList());
        }
    }
    EXPECT_GT(written, 30);
}

TEST_F(ModelTest, FreshResetsAnnounceNothing)
{
    PatientPreviewModel patientPreview;
    ProfilePreviewModel profilePreview;
    UserProfileModel user;
    InputBarModel inputBar;
    MyVaccinesCreateDossierDialogModel createDossier;
    MyVaccinesGrantAccessDialogModel grantAccess;
    // The models share one log, so the class name as prefix tells which of them spoke when the
    // list is not empty.
    for (QObject *model : std::vector<QObject *>{&patientPreview, patientPreview.vekaPreviewModel(),
                                                  patientPreview.myvPreviewModel(), &profilePreview, &user,
                                                  &inputBar, &createDossier, &grantAccess})
        m_signals.watch(model, QString::fromLatin1(model->metaObject()->className()));

    patientPreview.reset();
    patientPreview.vekaPreviewModel()->reset();
    patientPreview.myvPreviewModel()->reset();
    profilePreview.reset();
    user.reset();
    inputBar.reset();
    createDossier.reset();
    grantAccess.reset();
    EXPECT_EQ(m_signals.take(), QStringList());
}

TEST_F(ModelTest, PreviewResetsKeepTheDossierNameAndTheCredentials)
{
    PatientPreviewModel preview;
    preview.setDisplayName(QStringLiteral("Anna Muster"));
    preview.setCard(QStringLiteral("80756000000000000001"));
    preview.setVumoCardAvailable(true);
    preview.vekaPreviewModel()->setConnected(true);
    preview.myvPreviewModel()->setConnected(true);
    preview.myvPreviewModel()->setDossierName(QStringLiteral("AM-1"));
    m_signals.watch(&preview, QStringLiteral("preview"));
    m_signals.watch(preview.vekaPreviewModel(), QStringLiteral("veka"));
    m_signals.watch(preview.myvPreviewModel(), QStringLiteral("myv"));

    preview.reset();
    // One reset() of the outer model also clears both inner ones, and the sequence across the
    // three objects is part of the expectation. No line for the dossier name may appear.
    EXPECT_EQ(m_signals.take(),
              (QStringList{"preview.displayNameChanged()", "preview.cardChanged()", "myv.connectedChanged(false)",
                           "veka.connectedChanged(false)", "preview.vumoCardAvailableChanged(false)"}));
    EXPECT_EQ(preview.myvPreviewModel()->dossierName(), QStringLiteral("AM-1"));

    ProfilePreviewModel profile;
    const QVariantList credentials{QVariantMap{{"name", "Dr. Beispiel"}, {"service", "VeKa Service"}},
                                   QVariantMap{{"name", "Dr. Beispiel"}, {"service", "unknown"}}};
    profile.setName(QStringLiteral("Praxis"));
    profile.setCredentials(credentials);
    m_signals.watch(&profile, QStringLiteral("profile"));
    profile.reset();
    // A newly built list with equal entries. Had reset() emptied the credentials, setting them
    // again would be a change and add a line to the log.
    profile.setCredentials(QVariantList{credentials.at(0), credentials.at(1)});
    EXPECT_EQ(m_signals.take(), QStringList{"profile.nameChanged()"});
    EXPECT_EQ(profile.credentials(), credentials);
}

// One round of the list test: name labels a failure, next replaces the starting list of "Praxis A"
// and "Praxis B", and announced tells whether signals are expected.
struct ListCase
{
    const char *name;
    QStringList next;
    bool announced;
};

TEST_F(ModelTest, ListsCompareEntryByEntryInOrder)
{
    const std::vector<ListCase> cases{
        {"equal", {"Praxis A", "Praxis B"}, false},
        {"reordered", {"Praxis B", "Praxis A"}, true},
        {"shorter", {"Praxis A"}, true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // New models in each round, so that every case starts from the same list and not from the
        // result of the case before.
        UserProfileModel user;
        ApplicationModel application;
        user.setMyvOrgs({"Praxis A", "Praxis B"});
        application.setAvailableServices({"Praxis A", "Praxis B"});
        m_signals.watch(&user);
        m_signals.watch(&application);

        user.setMyvOrgs(testCase.next);
        application.setAvailableServices(testCase.next);

        // Writes the list as the log does: the case "shorter" gives "[Praxis A]" and so the line
        // "myvOrgsChanged([Praxis A])".
        const QString list = QLatin1Char('[') + testCase.next.join(QLatin1Char(',')) + QLatin1Char(']');
        const QStringList expected = testCase.announced ? QStringList{"myvOrgsChanged(" + list + ")",
                                                                      "availableServicesChanged(" + list + ")"}
                                                        : QStringList();
        EXPECT_EQ(m_signals.take(), expected);
    }
}

TEST_F(ModelTest, UserProfileResetEmptiesEverything)
{
    UserProfileModel user;
    for (const char *property : {"name", "gln", "zsr", "myvOrg"})
        user.setProperty(property, QStringLiteral("x"));
    user.setMyvOrgs({QStringLiteral("Praxis")});
    m_signals.watch(&user);
    user.reset();
    // The order is that of the calls inside reset(), not that of the assignments above. Empty text
    // leaves the parentheses empty, an empty list shows as [].
    EXPECT_EQ(m_signals.take(), (QStringList{"glnChanged()", "myvOrgChanged()", "myvOrgsChanged([])", "nameChanged()",
                                             "zsrChanged()"}));
}

TEST_F(ModelTest, InputBarResetKeepsTheCardNumber)
{
    InputBarModel inputBar;
    inputBar.setInput(QStringLiteral("Mus"));
    inputBar.setVekaNumber(QStringLiteral("80756000000000000001"));
    inputBar.setCardHolderName(QStringLiteral("Anna Muster"));
    m_signals.watch(&inputBar);

    inputBar.reset();
    EXPECT_EQ(m_signals.take(), (QStringList{"inputChanged()", "cardHolderNameChanged()"}));
    EXPECT_EQ(inputBar.vekaNumber(), QStringLiteral("80756000000000000001"));
}

// Runs the same check for different dialog classes through the members they have in common; the
// class name in the trace tells which one failed.
template <typename Dialog>
void checkDialogReset()
{
    SCOPED_TRACE(Dialog::staticMetaObject.className());
    Dialog dialog;
    EXPECT_EQ(dialog.state(), QStringLiteral("InProgress"));
    EXPECT_EQ(dialog.statusMessage(), QString());
    dialog.setState(QStringLiteral("Error"));
    dialog.setStatusMessage(QStringLiteral("Service is unavailable: 503"));
    SignalLog log;
    log.watch(&dialog);

    dialog.reset();
    EXPECT_EQ(log.take(), (QStringList{"stateChanged(InProgress)", "statusMessageChanged()"}));
    // The state now has its starting value again, which is "InProgress" and not empty, so a second
    // reset has nothing to announce.
    dialog.reset();
    EXPECT_EQ(log.take(), QStringList());
}

TEST(DialogModels, ResetAfterAnErrorGoesBackToInProgress)
{
    checkDialogReset<MyVaccinesCreateDossierDialogModel>();
    checkDialogReset<MyVaccinesGrantAccessDialogModel>();
}

TEST_F(ModelTest, ApplicationModelStartsHiddenAndHidingOnDeactivation)
{
    ApplicationModel application;
    EXPECT_TRUE(application.hideOnDeactivation());
    EXPECT_FALSE(application.debug());
    EXPECT_FALSE(application.isVisible());
    EXPECT_FALSE(application.isSynchronizing());
    EXPECT_EQ(application.screenNr(), 0);
    EXPECT_EQ(application.searchTextEdit(), nullptr);
    // Neither platform's own entries apply here.
    EXPECT_FALSE(application.isMacOS());
    EXPECT_FALSE(application.isWinOS());
    EXPECT_EQ(application.qtVersion(), QString::fromLatin1(qVersion()));

    m_signals.watch(&application);
    application.setVisible(true);
    // The repeated call is deliberate: the expected list holds a single line.
    application.setVisible(true);
    EXPECT_EQ(m_signals.take(), QStringList{"visibleChanged(true)"});
}

} // namespace
