#pragma once

#include "types.h"
#include "vumoptr.h"

#include <QObject>
#include <QString>

namespace orlaxe {
namespace smartcard {

class SCardReader;

class AbstractCardReaderVisitor
{
public:
    virtual ~AbstractCardReaderVisitor() = default;
    virtual void visit(SCardReader &reader) = 0;
};

// Record of one card reader: its name as the reader service reports it,
// the host it belongs to, its class and an optional security token.
class SCardReader : public QObject
{
    Q_OBJECT

public:
    enum ReaderClass : qint32 {
        UnknownReader = 0,
        TokenReader = 1,
        PcscReader = 2,
    };

    explicit SCardReader(QObject *parent = nullptr);
    SCardReader(const QString &name, QObject *parent);
    SCardReader(const QString &name, const QString &host, QObject *parent);
    // Copies name, host and class; the copy has no parent and no token.
    SCardReader(const SCardReader &other);

    QString getName() const { return m_name; }
    QString getHost() const { return m_host; }
    // The local host name now, whatever host the record holds.
    QString GetHostname() const;
    ReaderClass getClass() const { return m_class; }
    void setName(const QString &name) { m_name = name; }
    void setClass(ReaderClass readerClass) { m_class = readerClass; }
    vumo::VumoPtr getVumo() const { return m_vumo; }
    void setVumo(const vumo::VumoPtr &vumo) { m_vumo = vumo; }

    // The token does not count.
    bool operator==(const SCardReader &other) const;
    bool operator!=(const SCardReader &other) const { return !(*this == other); }

    virtual void Accept(AbstractCardReaderVisitor &visitor);

private:
    QString m_name;
    QString m_host;
    ReaderClass m_class = PcscReader;
    vumo::VumoPtr m_vumo;
};

} // namespace smartcard
} // namespace orlaxe
