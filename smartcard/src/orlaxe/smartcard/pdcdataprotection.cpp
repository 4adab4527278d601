#include "pdcdataprotection.h"

#include "r3hwmanager.h"
#include "scard.h"

namespace orlaxe {
namespace smartcard {

namespace {

const char *const CategoryFiles[] = {"\x1F\x01", "\x1F\x02", "\x1F\x03", "\x1F\x04",
                                     "\x1F\x05", "\x1F\x06", "\x1F\x07"};

} // namespace

void PdcDataProtection::set(Category category, bool value)
{
    if (category < 1 || category > 32)
        return;
    const quint32 bit = quint32(1) << (category - 1);
    m_flags = value ? (m_flags | bit) : (m_flags & ~bit);
}

bool PdcDataProtection::get(Category category) const
{
    if (category < 1 || category > 32)
        return false;
    return m_flags & (quint32(1) << (category - 1));
}

const char *PdcDataProtection::getEF(int category)
{
    if (category < BGTD || category > ALLG)
        return nullptr;
    return CategoryFiles[category - BGTD];
}

std::string PdcDataProtection::toString() const
{
    static const char *const labels[] = {"  BGTD: ", "  IMMD: ", "  TPLD: ", "  KHUF: ",
                                         "  ZUSE: ", "  MEDI: ", "  ALLG: "};
    std::string text = "PDC data protection: \n";
    text += std::string(" GENERAL: ") + (get(GENERAL) ? '1' : '0') + '\n';
    for (int c = BGTD; c <= ALLG; ++c)
        text += std::string(labels[c - BGTD]) + (get(Category(c)) ? '1' : '0') + '\n';
    return text;
}

RetainPinStack::RetainPinStack(SCard *card)
    : m_card(card)
{
    auto *manager = card ? qobject_cast<R3hwManager *>(card->getManager().data()) : nullptr;
    if (manager) {
        manager->setRetainPin(true);
        m_active = true;
    }
}

RetainPinStack::~RetainPinStack()
{
    if (!m_active || !m_card)
        return;
    if (auto *manager = qobject_cast<R3hwManager *>(m_card->getManager().data()))
        manager->setRetainPin(false);
}

} // namespace smartcard
} // namespace orlaxe
