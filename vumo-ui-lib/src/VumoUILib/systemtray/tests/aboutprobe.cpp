// Opens the tray item's About dialog from its native menu in a given language
// and prints what the dialog shows as one JSON object:
//
//   vumo-about-probe <locale>     e.g. fr_CH
//
// {"title":..., "width":..., "height":..., "text": the licence's plain text}
//
// The tests copy it into a prefix of their own, so it reads the licence texts
// of that prefix (<prefix>/share/vumo beside <prefix>/bin).
#include <VumoUILib/systemtray/systemtrayitem.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>

namespace {

class DialogReader : public QObject
{
public:
    QJsonObject result;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || event->type() != QEvent::Show)
            return false;
        QPointer<QDialog> shown(dialog);
        QTimer::singleShot(0, this, [this, shown] {
            if (!shown)
                return;
            const QTextBrowser *browser = shown->findChild<QTextBrowser *>();
            result = {{"title", shown->windowTitle()},
                      {"width", shown->width()},
                      {"height", shown->height()},
                      {"text", browser ? browser->toPlainText() : QString()}};
            for (QPushButton *button : shown->findChildren<QPushButton *>())
                button->click();
        });
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vumo-about-probe <locale>\n");
        return 2;
    }
    QLocale::setDefault(QLocale(QString::fromLocal8Bit(argv[1])));

    SystemTrayItem item(QIcon(QStringLiteral(":/ui/svg/vumo-connected.png")), nullptr);
    item.setMenuEnabled(false);
    QAction *about = nullptr;
    for (QAction *action : item.findChild<QSystemTrayIcon *>()->contextMenu()->actions()) {
        if (action->text() == QLatin1String("About Vumo"))
            about = action;
    }
    if (!about)
        return 1;

    DialogReader reader;
    app.installEventFilter(&reader);
    // Returns when the dialog is closed.
    about->trigger();
    std::printf("%s\n", QJsonDocument(reader.result).toJson(QJsonDocument::Compact).constData());
    return reader.result.isEmpty() ? 1 : 0;
}
