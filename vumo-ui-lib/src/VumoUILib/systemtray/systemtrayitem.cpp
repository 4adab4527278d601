/*
 * Owns the tray icon with its native menu and holds the state that the QML popup follows.
 * Rectangles from the locator arrive in setGeometry, which settles the screen before it announces
 * the geometry; changes to the screens go to updateScreen directly. A click arrives in
 * onActivated, which toggles active while menuEnabled is true and otherwise may open the native
 * menu. That menu is built at once but attached to the icon only when menuEnabled turns false. The
 * status setters write into its actions whether it is attached or not.
 */
#include "systemtrayitem.h"

#include <VumoUILib/systemtray/systemtrayiconlocator.h>

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(systemTrayItemLogging, "ch.orlaxe.vumo.vumoui.systemtray.systemtrayitem")

namespace {

// The licence texts lie where the application's shared files are installed.
QString licenceDirectory()
{
    // For an executable in /opt/vumo/bin this gives /opt/vumo/share/vumo.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return dir.filePath(QStringLiteral("share/vumo"));
}

QString licenceFileName()
{
    // Only the first language of the locale decides: "fr-CH" gives the French file, "it-CH" the
    // English one. An empty list gives an empty string here and so the English file too.
    const QString language = QLocale().uiLanguages().value(0);
    if (language.contains(QLatin1String("fr")))
        return QStringLiteral("license_fr.html");
    if (language.contains(QLatin1String("de")))
        return QStringLiteral("license_de.html");
    return QStringLiteral("license_en.html");
}

QString readLicence()
{
    QFile file(QDir(licenceDirectory()).filePath(licenceFileName()));
    // A file that cannot be opened gives an empty text; the About dialog then opens with an empty
    // browser.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

SystemTrayItem::SystemTrayItem(const QIcon &icon, QQmlEngine *engine, QObject *parent)
    : QObject(parent)
    , m_readerStatusText(tr("Wait for service..."))
    , m_trayIcon(new QSystemTrayIcon(this))
    , m_menu(new QMenu)
    , m_readerAction(new QAction)
    , m_serviceAction(new QAction)
{
    // The locator is created before this class connects to the activation below. Qt calls slots in
    // the order of their connection, so the geometry is up to date by the time onActivated changes
    // active.
    auto *locator = new SystemTrayIconLocator(m_trayIcon, this);
    connect(locator, &SystemTrayIconLocator::geometryChanged, this, &SystemTrayItem::setGeometry);

    m_trayIcon->setIcon(icon);
    qCDebug(systemTrayItemLogging) << "Initialize system tray item.";

    if (engine) {
        engine->rootContext()->setContextProperty(QStringLiteral("trayItem"), this);
        engine->rootContext()->setContextProperty(QStringLiteral("sysTrayController"), &m_controller);
    }

    m_readerAction->setText(m_readerStatusText);
    // Hidden until setShowReader(true), although its text and icon may be set earlier.
    m_readerAction->setVisible(false);
    m_menu->addAction(m_readerAction);
    m_serviceAction->setVisible(false);
    // This entry only informs, so it stays disabled; setServiceStatusText changes its text and
    // visibility but not this.
    m_serviceAction->setEnabled(false);
    // The order is relied upon: the tests find the reader entry at position 0 and this one at
    // position 1.
    m_menu->addAction(m_serviceAction);
    m_menu->addSeparator();
    QAction *checkForUpdatesAction = m_menu->addAction(tr("Check for updates"));
    QAction *aboutAction = m_menu->addAction(tr("About Vumo"));
    m_menu->addSeparator();
    QAction *quitAction = m_menu->addAction(tr("Quit"));

    // The item listens to its own signal to attach the menu. As menuEnabled starts true, the icon
    // has no menu until the value first changes to false.
    connect(this, &SystemTrayItem::menuEnabledChanged, this, &SystemTrayItem::onMenuEnabledChanged);
    connect(quitAction, &QAction::triggered, this, &SystemTrayItem::exitApplication);
    // Quit and the update check are passed on as signals for others to act on; only About is
    // handled in this class.
    connect(checkForUpdatesAction, &QAction::triggered, this, &SystemTrayItem::checkForUpdates);
    connect(aboutAction, &QAction::triggered, this, &SystemTrayItem::showAbout);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &SystemTrayItem::onActivated);

    // Screens come and go, and move in the desktop's layout: the icon's
    // rectangle may then lie on another one.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(application, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
            watchScreen(screen);
            updateScreen();
        });
        connect(application, &QGuiApplication::screenRemoved, this, &SystemTrayItem::updateScreen);
        connect(application, &QGuiApplication::primaryScreenChanged, this, &SystemTrayItem::updateScreen);
    }
    // Gives screen a value before the icon is shown, without waiting for a first rectangle.
    updateScreen();

    m_trayIcon->setVisible(true);
}

SystemTrayItem::~SystemTrayItem()
{
    // The menu and its first entries have no parent; the icon goes first so
    // it never points at a deleted menu.
    delete m_trayIcon;
    delete m_menu;
    // Adding an existing action to a menu does not hand over its ownership, so these two are
    // deleted by hand. The entries that the menu made from a text belong to it and went with it.
    delete m_readerAction;
    delete m_serviceAction;
}

QRect SystemTrayItem::geometry() const
{
    return m_geometry;
}

bool SystemTrayItem::active() const
{
    return m_active;
}

bool SystemTrayItem::menuEnabled() const
{
    return m_menuEnabled;
}

bool SystemTrayItem::showReader() const
{
    return m_showReader;
}

QScreen *SystemTrayItem::screen() const
{
    return m_screen;
}

void SystemTrayItem::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &SystemTrayItem::updateScreen);
}

void SystemTrayItem::updateScreen()
{
    // The centre decides for an icon whose rectangle touches two screens. A centre on no screen,
    // as after a screen was unplugged, falls to the primary one.
    QScreen *screen = QGuiApplication::screenAt(m_geometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The member is a QPointer and turns null when its screen is deleted, so the comparison does
    // not meet a stale address.
    if (m_screen == screen)
        return;
    m_screen = screen;
    qCDebug(systemTrayItemLogging) << "The icon lies on the screen" << (screen ? screen->name() : QString());
    // The screen is null here when the last one has gone, so receivers have to expect that.
    emit screenChanged(screen);
}

void SystemTrayItem::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged(m_active);
}

void SystemTrayItem::setMenuEnabled(bool menuEnabled)
{
    if (m_menuEnabled == menuEnabled)
        return;
    m_menuEnabled = menuEnabled;
    emit menuEnabledChanged(m_menuEnabled);
}

void SystemTrayItem::setGeometry(const QRect &rect)
{
    // The locator emits for each reading, also an unchanged one; repeats end here and do not reach
    // the popup.
    if (m_geometry == rect)
        return;
    m_geometry = rect;
    qCDebug(systemTrayItemLogging) << "Geometry changed to: " << m_geometry;
    // The popup reads the screen when the geometry changes.
    updateScreen();
    emit geometryChanged(m_geometry);
}

void SystemTrayItem::setIcon(const QIcon &icon)
{
    m_trayIcon->setIcon(icon);
}

QIcon SystemTrayItem::icon() const
{
    return m_trayIcon->icon();
}

void SystemTrayItem::show()
{
    m_trayIcon->show();
}

void SystemTrayItem::setShowReader(bool showReader)
{
    if (m_showReader == showReader)
        return;
    m_showReader = showReader;
    m_readerAction->setVisible(m_showReader);
}

void SystemTrayItem::setReaderStatusText(const QString &text)
{
    m_readerStatusText = text;
    m_readerAction->setText(m_readerStatusText);
}

void SystemTrayItem::setServiceStatusText(const QString &text)
{
    // The action's text is the only place where this status is stored, and serviceStatusText reads
    // it back from there. An empty text hides the entry and clears the tool tip.
    m_serviceAction->setText(text);
    m_serviceAction->setVisible(!text.isEmpty());
    m_trayIcon->setToolTip(text);
}

QString SystemTrayItem::serviceStatusText() const
{
    return m_serviceAction->text();
}

// Shows the state twice in the reader entry: a green light and an enabled entry when available, a
// gray light and a disabled one otherwise.
void SystemTrayItem::setReaderAvailable(bool available)
{
    m_readerAvailable = available;
    m_readerAction->setIcon(QIcon(available ? QStringLiteral(":/ui/svg/status_light_green.svg")
                                            : QStringLiteral(":/ui/svg/status_light_gray.svg")));
    m_readerAction->setEnabled(available);
}

void SystemTrayItem::onReaderStatusChanged(const QString &status, const QString &type, const QString &message)
{
    Q_UNUSED(message)
    if (status == QLatin1String("ok")) {
        // The light follows the status alone, the text also the type. After "error", an "ok" of
        // type "other" turns the light green but leaves "No card reader connected." in place. The
        // comparison heeds letter case, and a status other than the three handled here changes
        // nothing.
        setReaderAvailable(true);
        if (type == QLatin1String("cherry") || type == QLatin1String("vumo"))
            setReaderStatusText(tr("Card reader connected."));
    } else if (status == QLatin1String("warning") || status == QLatin1String("error")) {
        setReaderAvailable(false);
        setReaderStatusText(tr("No card reader connected."));
    }
}

void SystemTrayItem::onActivated(const QSystemTrayIcon::ActivationReason &reason)
{
    qCDebug(systemTrayItemLogging) << "activation signal received";
    switch (reason) {
    case QSystemTrayIcon::Unknown:
        qCDebug(systemTrayItemLogging) << "activation reason: Unknown";
        break;
    case QSystemTrayIcon::Context:
        qCDebug(systemTrayItemLogging) << "activation reason: Context";
        break;
    case QSystemTrayIcon::DoubleClick:
        qCDebug(systemTrayItemLogging) << "activation reason: DoubleClick";
        break;
    case QSystemTrayIcon::Trigger:
        qCDebug(systemTrayItemLogging) << "activation reason: Trigger";
        break;
    case QSystemTrayIcon::MiddleClick:
        qCDebug(systemTrayItemLogging) << "activation reason: MiddleClick";
        break;
    }

    // The screen data goes to the log only and has no influence on what the click does.
    for (const QScreen *screen : QGuiApplication::screens()) {
        qCInfo(systemTrayItemLogging) << "Screen" << screen->name() << ":"
                                      << "Avail. geom:" << screen->availableGeometry()
                                      << "Geom:" << screen->geometry()
                                      << "Device pixel ratio:" << screen->devicePixelRatio()
                                      << "Logical dots per inch:" << screen->logicalDotsPerInch()
                                      << "Physical dots per inch:" << screen->physicalDotsPerInch()
                                      << "Physical size:" << screen->physicalSize();
    }

    if (!m_menuEnabled) {
        qCInfo(systemTrayItemLogging) << "Systray menu is not enabled...do nothing.";
        // The native menu serves instead of the popup: a left click opens
        // it too, as a click on a menu-bar item does elsewhere.
        if (reason == QSystemTrayIcon::Trigger && m_trayIcon->contextMenu()) {
            qCDebug(systemTrayItemLogging) << "Open the native menu at the icon.";
            // popup returns at once, whereas exec would hold up the signal handler until the menu
            // is closed.
            m_trayIcon->contextMenu()->popup(QCursor::pos());
        }
        return;
    }
    // With the popup in use the reason does not matter: each activation flips the state, so a
    // second click closes what the first one opened. The value is certain to change, so no
    // comparison is needed before the signal.
    m_active = !m_active;
    emit activeChanged(m_active);
}

// The menu is attached when the popup is switched off and is not taken away when it is switched on
// again; from then on onActivated just no longer opens it.
void SystemTrayItem::onMenuEnabledChanged(bool menuEnabled)
{
    if (!menuEnabled)
        m_trayIcon->setContextMenu(m_menu);
}

void SystemTrayItem::showAbout()
{
    QDialog dialog;
    dialog.setWindowTitle(tr("About Vumo"));
    dialog.setFixedSize(400, 480);

    auto *header = new QHBoxLayout;
    auto *logo = new QLabel;
    logo->setPixmap(QIcon(QStringLiteral(":/ui/svg/logo_vumo_black.svg")).pixmap(QSize(120, 40)));
    header->addWidget(logo);
    // The label shows rich text, so the version is escaped to keep characters such as "<" from
    // being read as markup.
    auto *title = new QLabel(QStringLiteral("<b>Vumo</b><br>%1").arg(QCoreApplication::applicationVersion().toHtmlEscaped()));
    header->addWidget(title, 1);

    auto *browser = new QTextBrowser;
    browser->setMinimumHeight(330);
    browser->setHtml(readLicence());

    auto *buttons = new QHBoxLayout;
    auto *close = new QPushButton(tr("Close"));
    connect(close, &QPushButton::clicked, &dialog, &QDialog::close);
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addStretch();

    auto *column = new QVBoxLayout;
    column->addLayout(header);
    column->addStretch();
    column->addWidget(browser);
    column->addLayout(buttons);
    // The widgets and inner layouts were made without a parent; from here on the dialog owns them
    // and deletes them when it leaves the scope.
    dialog.setLayout(column);
    // Runs an event loop of its own and returns when the dialog is closed, so showAbout blocks its
    // caller until then.
    dialog.exec();
}
