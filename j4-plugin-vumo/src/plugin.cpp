// The entry points that Qt's plug-in loader looks up, over the plug-in object
// that the core library declares.
#include <QObject>
#include <QtPlugin>

extern const QStaticPlugin qt_static_plugin_VumoPlugin();

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_metadata()
{
    return static_cast<const char *>(qt_static_plugin_VumoPlugin().rawMetaData());
}

extern "C" Q_DECL_EXPORT QObject *qt_plugin_instance()
{
    return qt_static_plugin_VumoPlugin().instance();
}
