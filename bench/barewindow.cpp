// The memory floor of the user-interface figures: a process of nothing but
// Qt showing the bare QtQuick Controls window of the start figure, with the
// application object Vumo makes. bench/ui.sh starts it and reads its
// resident memory as it does Vumo's. Runs until terminated.
#include "barewindow.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(barewindow::qml, QUrl(QStringLiteral("bare.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QApplication::exec();
}
