#pragma once

#include "scard.h"

#include <mutex>
#include <QString>

#include <memory>
#include <sstream>

namespace orlaxe {
namespace smartcard {

class AdminData_t;

// The Swiss health-insurance card, first generation.
class PatientDataCard : public SCard
{
    Q_OBJECT

public:
    Q_INVOKABLE PatientDataCard(AbstractManagerPtr m, SCardReaderPtr reader);
    ~PatientDataCard() override;

    QString type() const override;
    void accept(SCardVisitor &visitor) override;

    // The XML of the last successful reading; empty before it. Safe to call
    // from any thread.
    QString getAdminDataAsXml() const;

    bool getEFICCSN(std::stringstream &out);
    bool getEFID(std::stringstream &out);
    bool getEFAD(std::stringstream &out);

signals:
    void adminDataAvailable();

public slots:
    void readAdminData();

    void verifyPIN1(const QString &pin) override;
    void resetPIN1(const QString &puk) override;
    void verifyPUK(const QString &puk) override;
    void changePIN1(const QString &pin) override;

protected:
    bool m_c2cDone = false;

private:
    std::unique_ptr<AdminData_t> m_adminData;
    mutable std::mutex m_xmlLock;
    QString m_adminDataXml;
};

// The second generation: files are selected one level at a time.
class PatientDataCard2 : public PatientDataCard
{
    Q_OBJECT

public:
    Q_INVOKABLE PatientDataCard2(AbstractManagerPtr m, SCardReaderPtr reader);

    QString type() const override;
    void accept(SCardVisitor &visitor) override;
    bool Select(const char *fid, EFInfo *info) override;
    bool SelectMF(const char *path, EFInfo *info) override;
};

} // namespace smartcard
} // namespace orlaxe
