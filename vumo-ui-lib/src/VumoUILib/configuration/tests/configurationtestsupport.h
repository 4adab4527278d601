#pragma once

// Shared by the profile store tests: a private data and settings location
// under the library's names, the fixture profiles, and a real store whose
// dispatched actions are recorded.

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/applicationstore.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/settingservice.h>

#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QMap>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace configurationtest {

const QString Category = QStringLiteral("ch.orlaxe.vumo.vumoui.configurationrepository");

inline QString fixturePath(const QString &relative)
{
    return QStringLiteral(CONFIGURATION_FIXTURES "/") + relative;
}

// Runs the event loop until the condition holds; false when it did not
// within the time.
inline bool eventually(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

inline int modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Every file under the folder with its content, for "nothing changed" checks.
inline QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, it.fileInfo().isFile() ? readFile(path) : QByteArray("<folder>"));
    }
    return files;
}

class ActionRecorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions.append(action); }

    QList<Actions::Type> types() const
    {
        QList<Actions::Type> list;
        for (const Actions::Action &action : actions)
            list.append(action.type);
        return list;
    }
    bool has(Actions::Type type) const { return types().contains(type); }
    Actions::Action last(Actions::Type type) const
    {
        for (int i = actions.size() - 1; i >= 0; --i) {
            if (actions.at(i).type == type)
                return actions.at(i);
        }
        return Actions::Action();
    }

    QList<Actions::Action> actions;
};

// The store with the repository as its first listener and the recorder
// after it, as the composition root wires them.
struct RealStore
{
    // With a provider, the flows that reach the network can start.
    explicit RealStore(WebServiceProvider *provider = nullptr) : repository(&store, provider)
    {
        store.registerActionListener(&recorder);
    }

    SettingService settingService;
    ApplicationModel applicationModel;
    ConfigurationService configurationService{repository};
    ApplicationStore store{configurationService, repository, settingService, applicationModel};
    ConfigurationRepository repository{&store, nullptr};
    ActionRecorder recorder;
};

// Data and settings in a temporary folder, under the names the application
// shell gives the library.
class ConfigurationTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        // Keychain look-ups and deletions never reach the user's own keyring.
        if (!usesKeyring())
            env->unsetEnv("DBUS_SESSION_BUS_ADDRESS");
    }

    virtual bool usesKeyring() const { return false; }

    static QString dataPath() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }
    static QString profilesPath() { return dataPath() + QStringLiteral("/profiles"); }
    static QString profileFile(const QString &id) { return profilesPath() + "/" + id + "/credentials.json"; }

    // Copies fixture profile folders into the profiles folder.
    static void installProfiles(const QStringList &ids)
    {
        for (const QString &id : ids) {
            QDir().mkpath(profilesPath() + "/" + id);
            QFile::copy(fixturePath("profiles/" + id + "/credentials.json"), profileFile(id));
        }
    }
};

} // namespace configurationtest
