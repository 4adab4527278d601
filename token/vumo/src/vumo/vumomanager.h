#pragma once

#include "vumo.h"

#include <QLoggingCategory>
#include <QMap>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(vumoManagerLogging)

namespace vumo {

// The registry of connected, initialised tokens, keyed by serial number.
// refresh drops tokens that stopped answering, initialises new ones and
// announces both. Single-threaded: setup, instance, refresh, list and
// findVumo come from one thread; listeners connect directly.
class VumoManager : public QObject
{
    Q_OBJECT

public:
    explicit VumoManager(VumoPtr device);
    ~VumoManager() override;

    static void setup(VumoPtr &device);
    // Throws VumoException before setup.
    static QSharedPointer<VumoManager> instance();

    VumoPtr device() const { return m_device; }
    void setDevice(VumoPtr &device) { m_device = device; }
    // In ascending order of serial number.
    QList<VumoPtr> list() const { return m_vumos.values(); }
    VumoPtr findVumo(QByteArray serialNumber) { return m_vumos.value(serialNumber); }

signals:
    void vumoAdded(VumoPtr vumo);
    void vumoRemoved(VumoPtr vumo);

public slots:
    // Never lets an exception out: it runs from a timer.
    void refresh();

private:
    void refreshImpl();

    QMap<QByteArray, VumoPtr> m_vumos;
    VumoPtr m_device;

    static VumoPtr initialDevice_;
    static QSharedPointer<VumoManager> instance_;
};

} // namespace vumo
