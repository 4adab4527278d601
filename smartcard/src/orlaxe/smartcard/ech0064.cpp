#include "ech0064.h"

#include "patientdatacard.h"

#include <functional>
#include <sstream>

namespace orlaxe {
namespace smartcard {
namespace {

const char *const XsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
const char *const VkAdmNamespace = "http://www.ech.ch/xmlns/eCH-0064/1";
const char *const Ech0044Namespace = "http://www.ech.ch/xmlns/eCH-0044/1";

using ItemHandler = std::function<void(unsigned char tag, const std::string &value)>;

// Tag-length-value items after the file's two-byte header, up to the end
// pair 00 00 or the end of the data. An item cut short by the end of the
// data is dropped: its value cannot be trusted.
void readItems(const std::string &file, const ItemHandler &handle)
{
    size_t pos = 2;
    while (pos + 2 <= file.size()) {
        const unsigned char tag = static_cast<unsigned char>(file[pos]);
        const size_t length = static_cast<unsigned char>(file[pos + 1]);
        if (tag == 0x00 && length == 0)
            return;
        pos += 2;
        if (length > file.size() - pos)
            return;
        handle(tag, file.substr(pos, length));
        pos += length;
    }
}

// YYYYMMDD -> YYYY-MM-DD; a shorter value gets the dashes that fit between
// its characters.
std::string dateWithDashes(const std::string &value)
{
    std::string result = value.substr(0, 4);
    if (value.size() > 4)
        result += '-' + value.substr(4, 2);
    if (value.size() > 6)
        result += '-' + value.substr(6);
    return result;
}

// One name group of the second generation: 30 L 30 L 0C n <n bytes of text>.
bool nameGroup(const std::string &value, size_t pos, std::string *text, size_t *end)
{
    if (pos + 6 > value.size())
        return false;
    const auto at = [&value](size_t i) { return static_cast<unsigned char>(value[i]); };
    const auto shortLength = [](unsigned char length) { return length >= 1 && length <= 127; };
    if (at(pos) != 0x30 || !shortLength(at(pos + 1)) || at(pos + 2) != 0x30 || !shortLength(at(pos + 3))
        || at(pos + 4) != 0x0C)
        return false;
    const size_t n = at(pos + 5);
    if (n < 1 || n > 127 || n > value.size() - (pos + 6))
        return false;
    *text = value.substr(pos + 6, n);
    *end = pos + 6 + n;
    return true;
}

bool isSecondGeneration(const PatientDataCard *card)
{
    const QString type = card->type();
    return type.size() >= 4 && type.at(3) == QLatin1Char('2');
}

bool readFile(SCard *card, bool identification, std::string *data, bool *secondGeneration)
{
    auto *insuranceCard = qobject_cast<PatientDataCard *>(card);
    if (!insuranceCard)
        return false;
    *secondGeneration = isSecondGeneration(insuranceCard);
    std::stringstream stream;
    if (!(identification ? insuranceCard->getEFID(stream) : insuranceCard->getEFAD(stream)))
        return false;
    *data = stream.str();
    return true;
}

std::ostream &element(std::ostream &out, int indent, const char *name, const std::string &value)
{
    return out << std::string(size_t(indent), ' ') << '<' << name << '>' << xmlEscaped(value) << "</" << name
               << ">\n";
}

} // namespace

std::string xmlEscaped(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

bool eCH0064::fromCard(SCard *)
{
    return false;
}

std::ostream &nameType_t::toXML(std::ostream &out) const
{
    return element(out, 4, "vk-adm:officialName", officialName);
}

bool identificationData_t::fromCard(SCard *card)
{
    std::string file;
    bool secondGeneration = false;
    if (!readFile(card, true, &file, &secondGeneration))
        return false;
    readItems(file, [&](unsigned char tag, const std::string &value) {
        switch (tag) {
        case 0x80:
            if (!secondGeneration) {
                name.officialName = value;
            } else {
                std::string first;
                std::string second;
                size_t end = 0;
                if (nameGroup(value, 0, &first, &end)) {
                    name.officialName = first;
                    if (nameGroup(value, end, &second, &end))
                        name.officialName = first + ", " + second;
                }
            }
            break;
        case 0x82:
            dateOfBirth = dateWithDashes(value);
            break;
        case 0x83:
            cardholderIdentifier = value;
            break;
        case 0x84:
            if (!value.empty() && (value[0] == 1 || value[0] == 2))
                sex = value[0];
            break;
        default:
            break;
        }
    });
    return true;
}

std::ostream &identificationData_t::toXML(std::ostream &out) const
{
    out << "  <vk-adm:identificationData>\n"
        << "   <vk-adm:name>\n";
    name.toXML(out);
    out << "   </vk-adm:name>\n"
        << "   <vk-adm:dateOfBirth>\n";
    element(out, 4, "eCH-0044:yearMonthDay", dateOfBirth);
    out << "   </vk-adm:dateOfBirth>\n";
    element(out, 3, "vk-adm:cardholderIdentifier", cardholderIdentifier);
    if (sex == 1 || sex == 2)
        element(out, 3, "vk-adm:sex", std::to_string(sex));
    return out << "  </vk-adm:identificationData>\n";
}

bool administrativeData_t::fromCard(SCard *card)
{
    std::string file;
    bool secondGeneration = false;
    if (!readFile(card, false, &file, &secondGeneration))
        return false;
    readItems(file, [&](unsigned char tag, const std::string &value) {
        switch (tag) {
        case 0x90:
            issuingStateIdNumber = value;
            break;
        case 0x91:
            nameOfTheInstitution = value;
            break;
        case 0x92:
            identificationNumberOfTheInstitution = value;
            break;
        case 0x93:
            insuredPersonNumber = value;
            break;
        case 0x94:
            expiryDate = dateWithDashes(value);
            break;
        default:
            break;
        }
    });
    return true;
}

std::ostream &administrativeData_t::toXML(std::ostream &out) const
{
    out << "  <vk-adm:administrativeData>\n";
    element(out, 3, "vk-adm:issuingStateIdNumer", issuingStateIdNumber);
    element(out, 3, "vk-adm:nameOfTheInstitution", nameOfTheInstitution);
    element(out, 3, "vk-adm:identificationNumberOfTheInstitution", identificationNumberOfTheInstitution);
    element(out, 3, "vk-adm:insuredPersonNumber", insuredPersonNumber);
    element(out, 3, "vk-adm:expiryDate", expiryDate);
    return out << "  </vk-adm:administrativeData>\n";
}

bool nationalExtension_t::fromCard(SCard *)
{
    return true;
}

std::ostream &nationalExtension_t::toXML(std::ostream &out) const
{
    return out << "  <vk-adm:nationalExtension>\n"
               << "  </vk-adm:nationalExtension>\n";
}

bool AdminData_t::fromCard(SCard *card)
{
    if (!identificationData.fromCard(card))
        return false;
    return administrativeData.fromCard(card);
}

std::ostream &AdminData_t::toXML(std::ostream &out) const
{
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!-- generated by libtessera-3.1.12 -->\n"
        << "<vk-adm:adminDataRoot\n"
        << "  xmlns:xsi=\"" << XsiNamespace << "\"\n"
        << "  xmlns:vk-adm=\"" << VkAdmNamespace << "\"\n"
        << "  xmlns:eCH-0044=\"" << Ech0044Namespace << "\">\n"
        << " <vk-adm:adminData>\n";
    identificationData.toXML(out);
    administrativeData.toXML(out);
    nationalExtension.toXML(out);
    return out << " </vk-adm:adminData>\n"
               << "</vk-adm:adminDataRoot>\n";
}

} // namespace smartcard
} // namespace orlaxe
