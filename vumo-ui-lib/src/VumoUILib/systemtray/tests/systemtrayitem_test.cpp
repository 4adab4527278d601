/*
 * Checks the tray item in three ways: directly through its setters, signals and menu entries,
 * through a small QML component, and through a probe program that opens the About dialog in a
 * process of its own. The direct tests reach the Qt tray icon as a child of the item and the
 * native menu through that icon, which has one only after setMenuEnabled(false). The About tests
 * lay out a prefix with bin and share/vumo, run the probe there and compare the JSON it prints.
 */
#include <VumoUILib/systemtray/systemtrayitem.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QAction>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// These must equal the names of the logging categories in the sources, since the log checks look
// for lines of one category.
const QString itemCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.systemtray.systemtrayitem");
const QString controllerCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.systemtray.systemtraycontroller");

QSystemTrayIcon *qtTrayIcon(SystemTrayItem &item)
{
    // Works because the item creates the icon as its own child; the item offers no access to it
    // otherwise.
    return item.findChild<QSystemTrayIcon *>();
}

QIcon trayIcon()
{
    return QIcon(QStringLiteral(":/ui/svg/vumo-connected.png"));
}

// The native menu's first entry, shown; the menu is attached once it serves.
QAction *readerEntry(SystemTrayItem &item)
{
    // This has to come first: the icon's context menu is null until the popup is switched off.
    item.setMenuEnabled(false);
    QAction *entry = qtTrayIcon(item)->contextMenu()->actions().value(0);
    EXPECT_FALSE(entry->isVisible());
    item.setShowReader(true);
    return entry;
}

QImage image(const QIcon &icon)
{
    // Icons have no comparison of their own, so their images at one common size are compared. An
    // icon without content gives a null image.
    return icon.pixmap(17, 17).toImage();
}

TEST(SystemTrayItemTest, ReaderStatus)
{
    const QImage green = image(QIcon(QStringLiteral(":/ui/svg/status_light_green.svg")));
    const QImage gray = image(QIcon(QStringLiteral(":/ui/svg/status_light_gray.svg")));
    // Guards the colour checks below: were the pictures absent, both images would be null and
    // equal, and a wrong light would go unnoticed.
    ASSERT_FALSE(green.isNull());
    ASSERT_NE(green, gray);

    enum Light { None, Green, Gray };
    struct Case
    {
        QList<QStringList> statuses; // status, type
        QString text;
        bool enabled;
        Light light;
    };
    // Each case begins with the state of a new item: the text "Wait for service...", an enabled
    // entry and no light. In the fourth case the error sets the text and a gray light, then "ok"
    // with the type "other" brings green and enables the entry but keeps the text.
    const QList<Case> cases{
        {{{"ok", "cherry"}}, "Card reader connected.", true, Green},
        {{{"ok", "vumo"}}, "Card reader connected.", true, Green},
        {{{"ok", ""}}, "Wait for service...", true, Green},
        {{{"error", "cherry"}, {"ok", "other"}}, "No card reader connected.", true, Green},
        {{{"warning", "vumo"}}, "No card reader connected.", false, Gray},
        {{{"ok", "cherry"}, {"error", ""}}, "No card reader connected.", false, Gray},
        // Letter case counts; other statuses are ignored.
        {{{"OK", "cherry"}}, "Wait for service...", true, None},
        {{{"ok", "Cherry"}}, "Wait for service...", true, Green},
        {{{"ok", "vumo"}, {"unknown", "vumo"}}, "Card reader connected.", true, Green},
    };
    for (const Case &c : cases) {
        // A new item for each case, since text and light would otherwise carry over from the one
        // before.
        SystemTrayItem item(trayIcon(), nullptr);
        const QImage iconImage = image(item.icon());
        QAction *entry = readerEntry(item);
        ASSERT_NE(entry, nullptr);
        for (const QStringList &status : c.statuses)
            item.onReaderStatusChanged(status[0], status[1], QStringLiteral("ignored"));
        const QString label = c.statuses.first().join('/');
        EXPECT_EQ(entry->text(), c.text) << qPrintable(label);
        EXPECT_EQ(entry->isEnabled(), c.enabled) << qPrintable(label);
        // For None the entry must have no icon, which is the null image that a default QImage
        // stands for.
        EXPECT_EQ(image(entry->icon()), c.light == Green ? green : c.light == Gray ? gray : QImage())
            << qPrintable(label);
        // The tray icon's own image never changes with the status.
        EXPECT_EQ(image(item.icon()), iconImage);
    }
}

TEST(SystemTrayItemTest, PropertiesChangeOnlyOnNewValues)
{
    // The capture starts before the item exists because the constructor already writes the line
    // looked for.
    testsupport::LogCapture log;
    SystemTrayItem item(trayIcon(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Initialize system tray item."), itemCategory));
    EXPECT_EQ(item.geometry(), QRect());
    EXPECT_FALSE(item.active());
    EXPECT_TRUE(item.menuEnabled());
    EXPECT_FALSE(item.showReader());
    EXPECT_EQ(qtTrayIcon(item)->contextMenu(), nullptr);

    QSignalSpy geometrySpy(&item, &SystemTrayItem::geometryChanged);
    item.setGeometry(QRect(1200, 0, 22, 22));
    // The same rectangle again must cause neither a signal nor a log line, so both counts stay at
    // 1.
    item.setGeometry(QRect(1200, 0, 22, 22));
    EXPECT_EQ(geometrySpy.count(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Geometry changed to: "), itemCategory), 1);

    QSignalSpy activeSpy(&item, &SystemTrayItem::activeChanged);
    item.setActive(true);
    item.setActive(true);
    EXPECT_EQ(activeSpy.count(), 1);

    // The native menu is attached when it takes the popup's place and stays.
    QSignalSpy menuSpy(&item, &SystemTrayItem::menuEnabledChanged);
    // The value starts as true, so the first call is a change and the second is not.
    item.setMenuEnabled(false);
    item.setMenuEnabled(false);
    EXPECT_EQ(menuSpy.count(), 1);
    QMenu *menu = qtTrayIcon(item)->contextMenu();
    ASSERT_NE(menu, nullptr);
    item.setMenuEnabled(true);
    EXPECT_EQ(menuSpy.count(), 2);
    // Switching the popup on again leaves the very same menu on the icon.
    EXPECT_EQ(qtTrayIcon(item)->contextMenu(), menu);

    item.setShowReader(true);
    EXPECT_TRUE(item.showReader());
    EXPECT_TRUE(menu->actions().first()->isVisible());
    item.setReaderStatusText(QStringLiteral("Lecteur"));
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Lecteur"));

    // The service's trouble is an entry of its own, below the reader's, and
    // the icon's tool tip; gone again once it is over.
    QAction *service = menu->actions().at(1);
    // Hidden at first because no service text has been set; showing the reader entry does not
    // affect it.
    EXPECT_FALSE(service->isVisible());
    item.setServiceStatusText(QStringLiteral("The local service is not reachable"));
    EXPECT_TRUE(service->isVisible());
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(service->text(), QStringLiteral("The local service is not reachable"));
    EXPECT_EQ(qtTrayIcon(item)->toolTip(), QStringLiteral("The local service is not reachable"));
    item.setServiceStatusText(QString());
    EXPECT_FALSE(service->isVisible());
    EXPECT_TRUE(qtTrayIcon(item)->toolTip().isEmpty());
}

TEST(SystemTrayItemTest, QmlSeesItemAndController)
{
    QQmlEngine engine;
    // The item sets the context properties in its constructor, so it has to exist before the
    // component that uses them is created. Declared after the engine, it is also destroyed before
    // it.
    SystemTrayItem item(trayIcon(), &engine);
    testsupport::LogCapture log;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.0
        QtObject {
            property bool menu: trayItem.menuEnabled
            property rect where: trayItem.geometry
            Component.onCompleted: {
                trayItem.active = true
                sysTrayController.showHelp()
                sysTrayController.showVumo()
                sysTrayController.showAbout()
            }
        })",
                      QUrl());
    // The bindings are evaluated and onCompleted runs during the creation, so the checks can
    // follow without an event loop.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    EXPECT_TRUE(object->property("menu").toBool());
    EXPECT_TRUE(item.active());
    for (const char *line : {"show help", "show Vumo", "show About"})
        EXPECT_TRUE(log.contains(QtDebugMsg, QString::fromLatin1(line), controllerCategory)) << line;

    // No reload happens after these calls: the change signals of the properties alone must bring
    // the new values into the QML object.
    item.setGeometry(QRect(10, 20, 30, 40));
    item.setMenuEnabled(false);
    EXPECT_EQ(object->property("where").toRect(), QRect(10, 20, 30, 40));
    EXPECT_FALSE(object->property("menu").toBool());
}

// The About dialog reads <executable dir>/../share/vumo: the probe runs from
// a prefix of the test's own.
class AboutDialogTest : public testsupport::TempDirTest
{
protected:
    QString installProbe(const QString &prefix)
    {
        QDir().mkpath(prefix + "/bin");
        const QString probe = prefix + "/bin/vumo-about-probe";
        // A copy is needed, not a link: on Linux the application directory is that of the real
        // executable, and the probe would then look for the licences beside the build.
        EXPECT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/vumo-about-probe", probe));
        // Adds the owner's right to execute to whatever rights the copy already has.
        QFile::setPermissions(probe, QFile::permissions(probe) | QFile::ExeOwner);
        return probe;
    }

    QJsonObject about(const QString &probe, const QString &locale)
    {
        QProcess process;
        // Error output goes to the test's own, which leaves only the JSON object in the standard
        // output read below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(probe, {locale});
        EXPECT_TRUE(process.waitForFinished(60000));
        // The probe returns 0 only when it found the About entry and read a dialog, so this also
        // covers a dialog that did not open.
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(locale);
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    }
};

TEST_F(AboutDialogTest, LicenceByLanguage)
{
    const QString prefix = env->path("prefix");
    const QString probe = installProbe(prefix);
    // The two bytes are the UTF-8 form of a c with cedilla. The literal is split after them
    // because the following "a" is a hexadecimal digit and would be taken into the escape.
    env->writeFile("prefix/share/vumo/license_fr.html", "<p>Licence fran\xc3\xa7" "aise</p>");
    env->writeFile("prefix/share/vumo/license_de.html", "<p>Deutsche <b>Lizenz</b></p>");
    env->writeFile("prefix/share/vumo/license_en.html", "<p>English licence</p>");

    const QJsonObject french = about(probe, "fr_CH");
    EXPECT_EQ(french.value("text").toString(), QString::fromUtf8("Licence fran\xc3\xa7" "aise"));
    // The title stays English in a French locale because the probe installs no translator; only
    // the licence file follows the language.
    EXPECT_EQ(french.value("title").toString(), QStringLiteral("About Vumo"));
    EXPECT_EQ(french.value("width").toInt(), 400);
    EXPECT_EQ(french.value("height").toInt(), 480);
    // The probe prints plain text, so the bold markup of the file is gone.
    EXPECT_EQ(about(probe, "de_DE").value("text").toString(), QStringLiteral("Deutsche Lizenz"));
    // Italian has no file of its own and gets the English text.
    EXPECT_EQ(about(probe, "it_CH").value("text").toString(), QStringLiteral("English licence"));
}

TEST_F(AboutDialogTest, MissingLicenceLeavesTheTextEmpty)
{
    const QString probe = installProbe(env->path("prefix"));
    // Only the French file exists while en_US asks for the English one. No other language steps
    // in: the dialog opens with its title and an empty text.
    env->writeFile("prefix/share/vumo/license_fr.html", "<p>Licence</p>");
    const QJsonObject english = about(probe, "en_US");
    EXPECT_EQ(english.value("title").toString(), QStringLiteral("About Vumo"));
    EXPECT_EQ(english.value("text").toString(), QString());
}

} // namespace
