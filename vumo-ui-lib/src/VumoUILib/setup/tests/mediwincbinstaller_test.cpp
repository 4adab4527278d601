// The installation of the MediWinCB communication files into temporary
// communication folders: which folders are settled on each way out, what the
// files hold, and that nothing installed is replaced.
#include <VumoUILib/setup/mediwincbinstaller.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>

#include <csignal>
#include <sys/resource.h>

#include <functional>

using j4plugin::mediwincb::Configuration;

namespace {

// The carriage returns belong to the expected bytes, so an installation that converted line ends
// would fail the comparison.
const QByteArray CtiSource = "CTI\r\nform=vumo\r\n";
// No line feed at the end: the appended lines continue the last one.
const QByteArray CtoSource = QByteArray("CTO\r\n\x00\xff", 7) + "last";
// The log checks pass this name to tie a message to the installer's category; the filter rule in
// SetUp covers it through the prefix "ch.orlaxe.".
const QString Category = QStringLiteral("ch.orlaxe.vumo.vumo-ui-lib.mediwincbinstaller");

QByteArray read(const QString &path)
{
    QFile file(path);
    // An unreadable file gives a marker text instead of empty bytes, so it can't be taken for an
    // empty file when compared with expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The two lines expected at the end of an installed .cto file. For "/tmp/out" they are
// "/OUD\tmp\out" and "/ONAcontext.json", each closed by a line feed without a carriage return.
QByteArray pointedAt(const QString &outputFolder)
{
    // QString::replace works in place, hence the copy of the const parameter. Only the path is
    // converted; the slashes that open "/OUD" and "/ONA" stay.
    return "/OUD" + QString(outputFolder).replace('/', '\\').toLocal8Bit() + "\n/ONAcontext.json\n";
}

// Gives each test a source folder with both files, an empty communication folder and a
// configuration that leads to a full installation. Tests change these members first and then call
// install(), which reads them at that moment.
class MediWinCBInstallerTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Some tests expect debug messages, which this rule switches on. Filter rules hold for the
        // whole process, so TearDown takes them back.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        source = env->path("app/3rd-party/mediwincb");
        env->writeFile("app/3rd-party/mediwincb/vumoform.cti", CtiSource);
        env->writeFile("app/3rd-party/mediwincb/vumoform.cto", CtoSource);
        communication = env->path("AEKCOM");
        QDir().mkpath(communication);
        configuration.communicationStatus = Configuration::CommunicationFolderFoundAutomatic;
        configuration.communicationFolder = communication;
    }

    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        TempDirTest::TearDown();
    }

    // Hands over the source folder explicitly, so these tests don't depend on where the executable
    // lies.
    MediWinCBInstaller::Result install() { return MediWinCBInstaller::installADSwissEZuweisung(configuration, QDir(source)); }

    // Everything below the communication folder, relative, sorted.
    QStringList communicationEntries() const
    {
        QStringList entries;
        // Hidden entries and subfolders are included, so an unexpected leftover also breaks a
        // comparison. A communication folder that doesn't exist gives an empty list.
        QDirIterator it(communication, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(communication).relativeFilePath(it.next());
        // The iterator promises no order. Expected lists must be written in sorted order too:
        // "vumoform-input" comes before "vumoform.cti" because "-" sorts before ".".
        entries.sort();
        return entries;
    }

    // A file where a folder should come.
    void writeInCommunication(const QString &name) const
    {
        // A plain file under this name keeps a folder of the same name from being created. A
        // failed assertion leaves only this helper, not the calling test.
        QFile file(communication + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a file");
    }

    // Built on each call, because WaysOut moves the communication folder for every row.
    QString standardInput() const { return communication + "/vumoform-input"; }
    QString standardOutput() const { return communication + "/vumoform-output"; }

    testsupport::LogCapture log;
    QString source;
    QString communication;
    Configuration configuration;
};

// Each way out: the folders of the result and what the communication folder
// holds afterwards. "%C" in a warning stands for the communication folder.
TEST_F(MediWinCBInstallerTest, WaysOut)
{
    // A row that blocks the input folder expects this list as well: the blocking file bears the
    // folder's name and is listed like the folder.
    const QStringList installed{"vumoform-input", "vumoform-output", "vumoform.cti", "vumoform.cto"};
    struct Row
    {
        const char *name;
        // Runs after the defaults of the row are set and changes the fixture's members through the
        // captured this.
        std::function<void()> prepare;
        QString communicationFolder, inputFolder, outputFolder; // "C", "I", "O": the standard ones
        QStringList entries;
        QString warning;
    };
    // The two blocked rows differ on purpose. Without an input folder the installation goes on and
    // both files arrive; without an output folder it ends before any file is copied, though the
    // input folder is already settled and stays in the result.
    const QList<Row> rows{
        {"not configured", [this] { configuration.communicationStatus = Configuration::NotConfigured; }, "C", "", "", {},
         "installADSwissEZuweisung called when local configuration was notconfigured"},
        {"folder not found", [this] { configuration.communicationStatus = Configuration::CommunicationFolderNotFound; },
         "C", "", "", {}, "installADSwissEZuweisung called when local configuration was communicationfoldernotfound"},
        {"not writable", [this] { configuration.communicationStatus = Configuration::CommunicationFolderNotReadableWritable; },
         "C", "", "", {}, "local configuration was communicationfoldernotreadablewritable"},
        {"empty folder text", [this] { configuration.communicationFolder.clear(); }, "", "", "", {},
         "CommunicationFolder was empty at installADSwissEZuweisung."},
        {"source missing", [this] { source = env->path("nowhere"); }, "C", "", "", {},
         "installADSwissEZuweisung called when local 3rd party folder did not exist: " + env->path("nowhere")},
        {"communication folder missing", [this] { QDir(communication).removeRecursively(); }, "C", "", "", {},
         "installADSwissEZuweisung called when local communication folder did not exist: %C"},
        {"input folder blocked", [this] { writeInCommunication("vumoform-input"); }, "C", "", "O", installed,
         "Could not create input folder for MediWinCB communication at \"%C/vumoform-input\""},
        {"output folder blocked", [this] { writeInCommunication("vumoform-output"); }, "C", "I", "",
         {"vumoform-input", "vumoform-output"},
         "FATAL: Could not create output folder for MediWinCB communication at \"%C/vumoform-output\""},
        {"files incomplete", [this] { configuration.communicationStatus = Configuration::CommunicationFilesIncomplete; },
         "C", "I", "O", installed, ""},
        {"files installed", [this] { configuration.communicationStatus = Configuration::CommunicationFilesInstalled; },
         "C", "I", "O", installed, ""},
    };
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh communication folder and configuration for each row.
        communication = env->path(QStringLiteral("run%1/AEKCOM").arg(++run));
        QDir().mkpath(communication);
        source = env->path("app/3rd-party/mediwincb");
        // Drops whatever the previous row changed, such as a cleared folder text or another
        // status.
        configuration = Configuration();
        configuration.communicationStatus = Configuration::CommunicationFolderFoundAutomatic;
        configuration.communicationFolder = communication;
        // Otherwise a warning left by an earlier row could satisfy this row's check.
        log.clear();
        row.prepare();

        const MediWinCBInstaller::Result result = install();
        // Turns the table's letters into paths of the current run, which are unknown while the
        // table is built. Any other text, including the empty one for a folder that was not
        // settled, is returned as it is.
        const auto expand = [this](const QString &code) {
            return code == "C" ? communication : code == "I" ? standardInput() : code == "O" ? standardOutput() : code;
        };
        EXPECT_EQ(expand(row.communicationFolder), result.communicationFolder);
        EXPECT_EQ(expand(row.inputFolder), result.inputFolder);
        EXPECT_EQ(expand(row.outputFolder), result.outputFolder);
        EXPECT_EQ(row.entries, communicationEntries());
        // A row without a warning text skips the log check; it does not demand a silent log.
        if (!row.warning.isEmpty()) {
            EXPECT_TRUE(log.contains(QtWarningMsg, QString(row.warning).replace("%C", communication), Category))
                << log.dump().toStdString();
        }
    }
}

TEST_F(MediWinCBInstallerTest, ABareFolderGetsBothFoldersAndFiles)
{
    const MediWinCBInstaller::Result result = install();
    EXPECT_EQ(standardInput(), result.inputFolder);
    EXPECT_EQ(standardOutput(), result.outputFolder);
    EXPECT_TRUE(QDir(standardInput()).exists());
    EXPECT_TRUE(QDir(standardOutput()).exists());
    EXPECT_EQ(CtiSource, read(communication + "/vumoform.cti"));
    // The source's bytes as they are, then the two lines (the output path
    // with backslashes).
    EXPECT_EQ(CtoSource + pointedAt(standardOutput()), read(communication + "/vumoform.cto"));
    EXPECT_TRUE(log.contains(QtDebugMsg, "Created an output folder for MediWinCB communication at \"" + standardOutput() + "\"",
                             Category));

    // A second run finds everything and changes nothing, though the
    // configured output folder points elsewhere now.
    const QString elsewhere = env->path("elsewhere");
    // The folder has to exist, since a configured folder that is missing would be passed over for
    // the standard one.
    QDir().mkpath(elsewhere);
    configuration.outputFolder = elsewhere;
    log.clear();
    const MediWinCBInstaller::Result again = install();
    EXPECT_EQ(standardInput(), again.inputFolder);
    // The result follows the new configuration while the kept .cto still names the first output
    // folder, so the two can differ after a repeated run.
    EXPECT_EQ(elsewhere, again.outputFolder);
    EXPECT_EQ(CtoSource + pointedAt(standardOutput()), read(communication + "/vumoform.cto"));
    EXPECT_EQ(CtiSource, read(communication + "/vumoform.cti"));
    // One message for the .cti file and one for the .cto file.
    EXPECT_EQ(2, log.count("already exists in destination", Category));
    EXPECT_TRUE(log.contains("Found standard input folder for MediWinCB communication at", Category));
}

TEST_F(MediWinCBInstallerTest, ConfiguredFoldersThatExistAreUsedUnchanged)
{
    const QString output = env->path("Users/a/AEKCOM/vumoform-output");
    const QString input = env->path("in");
    QDir().mkpath(output);
    QDir().mkpath(input);
    configuration.outputFolder = output;
    configuration.inputFolder = input;
    const MediWinCBInstaller::Result result = install();
    EXPECT_EQ(input, result.inputFolder);
    EXPECT_EQ(output, result.outputFolder);
    // Both folders exist elsewhere, so the communication folder receives nothing but the two
    // files.
    EXPECT_EQ((QStringList{"vumoform.cti", "vumoform.cto"}), communicationEntries()) << "no standard folder";
    // "last" directly followed by "/OUD" shows that no line feed is put between the source's bytes
    // and the appended lines.
    EXPECT_TRUE(read(communication + "/vumoform.cto")
                    .endsWith("last/OUD" + QString(output).replace('/', '\\').toLocal8Bit() + "\n/ONAcontext.json\n"));

    // A configured folder that does not exist falls back to the standard one.
    configuration.outputFolder = env->path("gone");
    // Only the result is checked here: the .cto file from the first run is already in place and is
    // not rewritten.
    EXPECT_EQ(standardOutput(), install().outputFolder);
}

TEST_F(MediWinCBInstallerTest, AMissingSourceFileSkipsOnlyThatFile)
{
    QFile::remove(source + "/vumoform.cti");
    install();
    // Both standard folders and the .cto file still arrive, so the missing .cti file ends neither
    // the folder set-up nor the remaining copy.
    EXPECT_EQ((QStringList{"vumoform-input", "vumoform-output", "vumoform.cto"}), communicationEntries());
    EXPECT_TRUE(log.contains(QtWarningMsg,
                             "Communication file \"vumoform.cti\" not found in expected location \"" + source + "/vumoform.cti\".",
                             Category));
}

TEST_F(MediWinCBInstallerTest, FileKindsBySuffix)
{
    env->writeFile("app/3rd-party/mediwincb/notes.txt", "n");
    env->writeFile("app/3rd-party/mediwincb/README", "r");
    env->writeFile("app/3rd-party/mediwincb/x.CTO", "x");
    // Three ways to miss the known suffixes: another one, none at all, and "CTO" in capitals,
    // which shows that the suffix is compared with regard to case.
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral("README"), QStringLiteral("x.CTO")}) {
        // The output folder is passed but must leave no trace: only the .cto handling appends
        // lines, and the comparison below would reveal them.
        MediWinCBInstaller::installFile(QDir(source), QDir(communication), name, "/out");
        EXPECT_EQ(read(source + "/" + name), read(communication + "/" + name)) << "copied unchanged: " << name.toStdString();
        EXPECT_TRUE(log.contains(QtWarningMsg, "Unexpected file type encountered for file " + name + ". Installing it as a .cti file...",
                                 Category));
    }
    // Called directly, without installFile in front, so the check for a missing source has to sit
    // in installCtoFile itself. No empty file may appear at the destination.
    MediWinCBInstaller::installCtoFile(source + "/missing.cto", communication + "/missing.cto", "/out");
    EXPECT_FALSE(QFile::exists(communication + "/missing.cto"));
    EXPECT_TRUE(log.contains("Unable to install file: file does not exist at source location", Category));
}

// A write cut short leaves a warning instead of passing unnoticed.
TEST_F(MediWinCBInstallerTest, AShortWriteIsReported)
{
    const QByteArray large(4096, 'c');
    env->writeFile("large.cti", large);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Once it
    // is ignored, the write fails with an error that the installer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous));
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    rlimit limited = previous;
    limited.rlim_cur = 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    MediWinCBInstaller::installCtiFile(env->path("large.cti"), communication + "/large.cti");
    // The limit applies to every file the process writes, so it is lifted before the checks and
    // their output.
    setrlimit(RLIMIT_FSIZE, &previous);
    // With a limit of 100 bytes, the 4096 bytes of the source can't have arrived in full.
    EXPECT_LT(QFileInfo(communication + "/large.cti").size(), large.size());
    EXPECT_TRUE(log.contains(QtWarningMsg, "Unable to install file: file could not be written completely at destination location",
                             Category))
        << log.dump().toStdString();
}

// The build places the shipped files where the installer looks: in
// 3rd-party/mediwincb one level above the executables.
TEST(MediWinCBInstallerSourceTest, TheShippedFilesLieBesideTheExecutables)
{
    // Works without the fixture, on the real build folder. As the search stays where it was when a
    // step is missing, the folder's name shows that the last step was found.
    const QDir folder = MediWinCBInstaller::sourceFolder();
    EXPECT_EQ("mediwincb", folder.dirName());
    for (const QString &name : {QStringLiteral("vumoform.cti"), QStringLiteral("vumoform.cto")})
        EXPECT_TRUE(folder.exists(name)) << folder.absoluteFilePath(name).toStdString();
}

} // namespace
