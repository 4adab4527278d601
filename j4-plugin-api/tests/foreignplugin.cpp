#include <QObject>
#include <QtPlugin>

class ForeignInterface
{
public:
    virtual ~ForeignInterface() = default;
    virtual int answer() = 0;
};
Q_DECLARE_INTERFACE(ForeignInterface, "ch.orlaxe.some-other.plugin")

class ForeignPlugin : public QObject, public ForeignInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ch.orlaxe.some-other.plugin")
    Q_INTERFACES(ForeignInterface)

public:
    int answer() override { return 42; }
};

#include "foreignplugin.moc"
