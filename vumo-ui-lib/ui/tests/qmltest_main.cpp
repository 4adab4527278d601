// Qt Quick Test runner for the control style: the QML engine sees only the
// library's resource trees, with the import path the application core adds.
#include <VumoUILib/resources.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0";
}

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        qInitResources_ui();
        qInitResources_certificate();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/ui/imports"));
        // Where the gallery saves its pictures for review.
        const QString galleryDir = QStringLiteral(VUMO_GALLERY_DIR);
        QDir().mkpath(galleryDir);
        engine->rootContext()->setContextProperty(QStringLiteral("galleryDir"), galleryDir);
        QStringList icons;
        for (const QString &dir : {QStringLiteral(":/ui/svg"), QStringLiteral(":/ui/png"), QStringLiteral(":/Vumo")}) {
            for (const QString &name : QDir(dir).entryList({QStringLiteral("*.svg"), QStringLiteral("*.png")}))
                icons << QStringLiteral("qrc") + dir + QLatin1Char('/') + name;
        }
        engine->rootContext()->setContextProperty(QStringLiteral("galleryIcons"), icons);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vumo_ui_style, Setup)

#include "qmltest_main.moc"
