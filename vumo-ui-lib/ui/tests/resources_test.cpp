/*
 * Checks the Qt resource trees built into the user interface library: that their registration
 * functions are exported and can be repeated, that the style configuration takes effect, that the
 * certificates parse and name their issuers, and that the images named in QML exist. The tests
 * share the process-wide resource registration, so the one that removes the trees has to put them
 * back before it ends. Small helpers read and list resources and run external programs; nm and
 * openssl must therefore be installed where the tests run.
 */
#include <VumoUILib/resources.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers that
// compare two results must first check that one has content.
QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Sorted so that the order, and with it any failure message, does not depend on how the iterator
// walks the tree. A root that does not exist gives an empty list.
QStringList resourceFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Runs a command to its end; stdin is fed from `input`.
QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
               int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Ends the command's standard input once the written data is out. Without it a program that
    // reads to the end of its input, such as openssl here, would wait until the time limit.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A crash is reported as -1, so comparing with 0 catches it even if the exit code means
    // nothing.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// Code outside the library calls these functions, so they must be in its dynamic symbol table;
// being defined inside the library is not enough.
TEST(ResourceTrees, LibraryExportsTheRegistrationFunctions)
{
    int exitCode = -1;
    const QString symbols = QString::fromLocal8Bit(
        run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                   QStringLiteral(VUMO_UI_LIB_FILE)}, {}, &exitCode));
    ASSERT_EQ(exitCode, 0);
    for (const char *function : {"qInitResources_ui", "qCleanupResources_ui", "qInitResources_certificate",
                                 "qCleanupResources_certificate"}) {
        // C++ linkage without arguments, as Q_INIT_RESOURCE declares them.
        const QString name = QString::fromLatin1(function);
        // Builds the mangled name: "qInitResources_ui" has 17 letters, which gives
        // "_Z17qInitResources_uiv", the final v standing for an empty parameter list. T marks a
        // global code symbol, and the multiline option lets $ match at the end of each nm line.
        const QRegularExpression exported(
            QStringLiteral(" T _Z%1%2v$").arg(name.size()).arg(name), QRegularExpression::MultilineOption);
        EXPECT_TRUE(exported.match(symbols).hasMatch()) << function;
    }
}

TEST(ResourceTrees, RegisteringTwiceKeepsOneCopy)
{
    // Loading the library has registered the trees already.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/ui/main.qml")));
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/certificate/thawte_Primary_Root_CA.crt")));

    EXPECT_EQ(qInitResources_ui(), 1);
    EXPECT_EQ(qInitResources_ui(), 1);
    EXPECT_EQ(qInitResources_certificate(), 1);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/ui/main.qml")));

    // Goes beyond file existence: the main page must compile from the registered tree, including
    // the imports and types it names.
    QQmlEngine engine;
    QQmlComponent root(&engine, QUrl(QStringLiteral("qrc:/ui/main.qml")));
    EXPECT_TRUE(root.isReady()) << root.errorString().toStdString();

    // One clean-up removes the tree, so the registrations above added no copy.
    EXPECT_EQ(qCleanupResources_ui(), 1);
    EXPECT_EQ(qCleanupResources_certificate(), 1);
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/ui/main.qml")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/certificate/thawte_Primary_Root_CA.crt")));

    // Registers both trees again because the resource system is shared by the whole process, and
    // tests that run afterwards read the same paths.
    EXPECT_EQ(qInitResources_ui(), 1);
    EXPECT_EQ(qInitResources_certificate(), 1);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/ui/main.qml")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/certificate/thawte_Primary_Root_CA.crt")));
}

TEST(ResourceTrees, ConfigurationSelectsTheStyleBesideIt)
{
    EXPECT_EQ(readResource(QStringLiteral(":/qtquickcontrols2.conf")), QByteArray("[Controls]\nStyle=Vumo"));
    // Reading the file back is not enough; this shows that Qt Quick Controls has in fact settled
    // on the style the file names.
    EXPECT_EQ(QQuickStyle::name(), QStringLiteral("Vumo"));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Vumo/Button.qml")));

    EXPECT_EQ(readResource(QStringLiteral(":/ui/imports/Style/qmldir")),
              QByteArray("module Style\nsingleton Style 1.0 Style.qml\n"));
    // The pages and the style's dialogs use one icon button.
    const QByteArray buttonIcon = readResource(QStringLiteral(":/ui/ButtonIcon.qml"));
    // Needed before the comparison: two missing files would both read as empty and pass as equal.
    EXPECT_FALSE(buttonIcon.isEmpty());
    EXPECT_EQ(readResource(QStringLiteral(":/Vumo/ButtonIcon.qml")), buttonIcon);
}

TEST(ResourceTrees, CertificatesParseAndChain)
{
    const QStringList files = resourceFiles(QStringLiteral(":/certificate"));
    // Matches the number of rows in the chain table below, so a certificate added to the tree
    // makes this fail until the count and the table are brought up to date.
    ASSERT_EQ(files.size(), 7) << files.join(QLatin1Char(' ')).toStdString();

    QMap<QString, QSslCertificate> byFile;
    for (const QString &path : files) {
        const QByteArray pem = readResource(path);
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
        // Fatal because first() is used next and needs an element; it also holds every file to a
        // single certificate.
        ASSERT_EQ(certificates.size(), 1) << path.toStdString();
        EXPECT_FALSE(certificates.first().isNull()) << path.toStdString();
        byFile.insert(QFileInfo(path).fileName(), certificates.first());

        int exitCode = -1;
        // A second parser besides Qt's. The data goes in through standard input because resource
        // paths exist only inside this process and openssl could not open them.
        const QByteArray subject = run(QStringLiteral("openssl"),
                                       {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-subject")},
                                       pem, &exitCode);
        EXPECT_EQ(exitCode, 0) << path.toStdString();
        EXPECT_TRUE(subject.startsWith("subject=")) << path.toStdString();
    }

    // file -> the file of its issuer (itself for the self-signed ones)
    const QList<QPair<QString, QString>> chains = {
        {QStringLiteral("AddTrustExternalCARoot.crt"), QStringLiteral("AddTrustExternalCARoot.crt")},
        {QStringLiteral("COMODORSACertificationAuthority.crt"), QStringLiteral("COMODORSACertificationAuthority.crt")},
        {QStringLiteral("COMODORSAOrganizationValidationSecureServerCA.crt"),
         QStringLiteral("COMODORSACertificationAuthority.crt")},
        {QStringLiteral("thawte_Primary_Root_CA.crt"), QStringLiteral("thawte_Primary_Root_CA.crt")},
        {QStringLiteral("thawte_EV_SSL_CA.crt"), QStringLiteral("thawte_Primary_Root_CA.crt")},
        {QStringLiteral("myvaccines_production_server.crt"), QStringLiteral("thawte_EV_SSL_CA.crt")},
        {QStringLiteral("myvaccines_test_server.crt"),
         QStringLiteral("COMODORSAOrganizationValidationSecureServerCA.crt")},
    };
    // Links are compared by common name: the issuer named in one certificate must be the subject
    // of the other. For a self-signed one both names come from the same file.
    for (const auto &[file, issuer] : chains) {
        ASSERT_TRUE(byFile.contains(file)) << file.toStdString();
        ASSERT_TRUE(byFile.contains(issuer)) << issuer.toStdString();
        EXPECT_EQ(byFile[file].issuerInfo(QSslCertificate::CommonName),
                  byFile[issuer].subjectInfo(QSslCertificate::CommonName))
            << file.toStdString();
    }
}

// Each image a QML file names, relative to the file or as a qrc URL, and each
// path the library's code names, is in the tree.
TEST(ResourceTrees, EveryNamedImageExists)
{
    // Matches a quoted string without blanks that ends in .svg or .png; the capture leaves out the
    // quotes. Names put together at run time do not match as a whole, which is why paths used in
    // code are listed separately below.
    const QRegularExpression image(QStringLiteral("\"([^\"\\s]+\\.(?:svg|png))\""));
    const QString builtInImages = QStringLiteral("qrc:/qt-project.org/");

    QStringList missing;
    // Counts the references checked, so the test cannot pass just because the pattern found
    // nothing.
    int named = 0;
    for (const QString &root : {QStringLiteral(":/ui"), QStringLiteral(":/Vumo")}) {
        for (const QString &qmlFile : resourceFiles(root)) {
            if (!qmlFile.endsWith(QLatin1String(".qml")))
                continue;
            const QString text = QString::fromUtf8(readResource(qmlFile));
            auto matches = image.globalMatch(text);
            while (matches.hasNext()) {
                const QString reference = matches.next().captured(1);
                if (reference.startsWith(builtInImages))
                    continue;
                // Dropping "qrc" turns "qrc:/ui/svg/x.svg" into the file path ":/ui/svg/x.svg".
                // Other references are taken relative to the QML file: "svg/x.svg" in
                // ":/ui/Page.qml" gives the same path.
                const QString path = reference.startsWith(QLatin1String("qrc:"))
                    ? reference.mid(3)
                    : QFileInfo(qmlFile).path() + QLatin1Char('/') + reference;
                ++named;
                // Gathered instead of asserted at once, so that one run names all missing images.
                if (!QFile::exists(path))
                    missing << qmlFile + QLatin1String(" -> ") + reference;
            }
        }
    }
    EXPECT_GT(named, 0);

    const QStringList codePaths = {
        QStringLiteral(":/ui/main.qml"),
        QStringLiteral(":/ui/imports/Style/qmldir"),
        QStringLiteral(":/ui/svg/vumo-connected.png"),
        QStringLiteral(":/ui/svg/status_light_green.svg"),
        QStringLiteral(":/ui/svg/status_light_gray.svg"),
        QStringLiteral(":/ui/svg/logo_vumo_black.svg"),
    };
    for (const QString &path : codePaths) {
        if (!QFile::exists(path))
            missing << path;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();

    // The tray icon is a 22 x 22 pixel image.
    EXPECT_EQ(QImage(QStringLiteral(":/ui/svg/vumo-connected.png")).size(), QSize(22, 22));
    EXPECT_TRUE(QDir(QStringLiteral(":/ui/imports")).exists());
}

} // namespace
