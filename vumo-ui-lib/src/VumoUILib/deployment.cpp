// The deployment values as the QML singleton Deployment.
#include <VumoUILib/deployment.h>

#include <QCoreApplication>
#include <QObject>
#include <QQmlEngine>

namespace {

class Deployment : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl supportPageUrl READ supportPageUrl CONSTANT)
    Q_PROPERTY(QUrl homePageUrl READ homePageUrl CONSTANT)
    Q_PROPERTY(QString homePageText READ homePageText CONSTANT)
    Q_PROPERTY(QStringList contactLines READ contactLines CONSTANT)
    // The key the vaccination-record service is offered and filed under; the
    // tray shows it as the service's name.
    Q_PROPERTY(QString myvServiceKey READ myvServiceKey CONSTANT)
    // The vaccination-record service's name in titles and texts, and in its
    // lower-case web-domain form.
    Q_PROPERTY(QString myvServiceDisplayName READ myvServiceDisplayName CONSTANT)
    Q_PROPERTY(QString myvServiceDomainName READ myvServiceDomainName CONSTANT)

public:
    QUrl supportPageUrl() const { return VumoUILib::deployment::supportPageUrl(); }
    QUrl homePageUrl() const { return VumoUILib::deployment::homePageUrl(); }
    QString homePageText() const { return VumoUILib::deployment::homePageText(); }
    QStringList contactLines() const { return VumoUILib::deployment::contactLines(); }
    QString myvServiceKey() const { return VumoUILib::buildconstants::myvServiceKey(); }
    QString myvServiceDisplayName() const { return VumoUILib::buildconstants::myvServiceDisplayName(); }
    QString myvServiceDomainName() const { return VumoUILib::buildconstants::myvServiceDomainName(); }
};

void registerDeploymentType()
{
    qmlRegisterSingletonType<Deployment>("ch.orlaxe.vumo", 1, 0, "Deployment",
                                         [](QQmlEngine *, QJSEngine *) -> QObject * { return new Deployment; });
}

// Registered while the Qt application object is constructed, in every
// process that loads the library.
Q_COREAPP_STARTUP_FUNCTION(registerDeploymentType)

} // namespace

#include "deployment.moc"
