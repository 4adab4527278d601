#pragma once

#include "scard.h"

#include <mutex>
#include <QString>

#include <memory>
#include <sstream>

namespace orlaxe {
namespace smartcard {

class AdminData_t;
class PdcDataProtection;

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

    // Medical data (directory DF01); open only after c2c.
    bool getEFBGTD(std::stringstream &out);
    bool setEFBGTD(std::stringstream &in);
    bool getEFIMMD(std::stringstream &out);
    bool setEFIMMD(std::stringstream &in);
    bool getEFTPLD(std::stringstream &out);
    bool setEFTPLD(std::stringstream &in);
    bool getEFKHUF(std::stringstream &out);
    bool setEFKHUF(std::stringstream &in);
    bool getEFZUSE(std::stringstream &out);
    bool setEFZUSE(std::stringstream &in);
    bool getEFMEDI(std::stringstream &out);
    bool setEFMEDI(std::stringstream &in);
    bool getEFALLG(std::stringstream &out);
    bool setEFALLG(std::stringstream &in);
    bool getEFADDR(std::stringstream &out);
    bool setEFADDR(std::stringstream &in);
    bool getEFVERF(std::stringstream &out);
    bool setEFVERF(std::stringstream &in);

    // Card-to-card authentication with a health-professional card; the
    // authority's certificate "cvc_ca_org_hpc.der" lies in directory.
    bool c2c(SCard *healthProfessionalCard, const char *directory);
    bool c2cDone() const { return m_c2cDone; }
    bool enablePIN1(bool enable, const QString &pin);
    bool getDataProtection(PdcDataProtection &flags, bool generalOnly);
    bool setDataProtection(const PdcDataProtection &flags, const std::string &pin);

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
    bool readRecordFile(const char *fid, std::stringstream &out);
    bool writeRecordFile(const char *fid, std::stringstream &in);
    bool readSecurityFlag(const char *dfPath, const char *fid, bool *flag);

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
