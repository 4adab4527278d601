#pragma once

// Whether the previewed patient is known to the insurance-card service.

#include <QObject>

class VekaPreviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)

public:
    explicit VekaPreviewModel(QObject *parent = nullptr);

    bool connected() const;
    void setConnected(bool connected);
    void reset();

signals:
    void connectedChanged(bool connected);

private:
    bool m_connected = false;
};
