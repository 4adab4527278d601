// Prints getApplicationRoot, then getExternalRoot and getExternalExecutable of argv[1].
#include <orlaxe/system/applicationpaths.h>

#include <QCoreApplication>
#include <QTextStream>

using orlaxe::system::ApplicationPaths;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << ApplicationPaths::getApplicationRoot().path() << '\n';
    if (argc > 1) {
        const QString name = QString::fromLocal8Bit(argv[1]);
        out << ApplicationPaths::getExternalRoot(name).path() << '\n';
        out << ApplicationPaths::getExternalExecutable(name) << '\n';
    }
    return 0;
}
