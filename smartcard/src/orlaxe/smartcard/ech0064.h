#pragma once

#include <ostream>
#include <string>

namespace orlaxe {
namespace smartcard {

class SCard;

// The insurance card's administrative data in the eCH-0064 shape. Text
// fields hold the card's bytes as they are (taken to be UTF-8); toXML
// escapes them so that a value can never add markup to the document.
class eCH0064
{
public:
    virtual ~eCH0064() = default;
    virtual bool fromCard(SCard *card);
    virtual std::ostream &toXML(std::ostream &out) const = 0;
};

class nameType_t : public eCH0064
{
public:
    std::string officialName;

    std::ostream &toXML(std::ostream &out) const override;
};

class identificationData_t : public eCH0064
{
public:
    nameType_t name;
    std::string dateOfBirth;
    std::string cardholderIdentifier;
    int sex = 0; // 0 not given, 1 or 2

    bool fromCard(SCard *card) override;
    std::ostream &toXML(std::ostream &out) const override;
};

class administrativeData_t : public eCH0064
{
public:
    std::string issuingStateIdNumber;
    std::string nameOfTheInstitution;
    std::string identificationNumberOfTheInstitution;
    std::string insuredPersonNumber;
    std::string expiryDate;

    bool fromCard(SCard *card) override;
    std::ostream &toXML(std::ostream &out) const override;
};

class nationalExtension_t : public eCH0064
{
public:
    bool fromCard(SCard *card) override;
    std::ostream &toXML(std::ostream &out) const override;
};

class AdminData_t : public eCH0064
{
public:
    identificationData_t identificationData;
    administrativeData_t administrativeData;
    nationalExtension_t nationalExtension;

    bool fromCard(SCard *card) override;
    std::ostream &toXML(std::ostream &out) const override;
};

// "&", "<" and ">" as entities; everything else unchanged.
std::string xmlEscaped(const std::string &text);

} // namespace smartcard
} // namespace orlaxe
