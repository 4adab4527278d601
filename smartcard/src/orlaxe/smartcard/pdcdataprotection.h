#pragma once

#include <QtGlobal>

#include <string>

namespace orlaxe {
namespace smartcard {

class SCard;
class R3hwManager;

// The insurance card's data-protection flags: the general PIN requirement
// and one flag per medical-data category; category c is bit c - 1.
class PdcDataProtection
{
public:
    enum Category { GENERAL = 1, BGTD = 2, IMMD = 3, TPLD = 4, KHUF = 5, ZUSE = 6, MEDI = 7, ALLG = 8 };

    void set(Category category, bool value);
    bool get(Category category) const;
    void clear() { m_flags = 0; }
    quint32 flags() const { return m_flags; }
    // The two-byte identifier of a category's file; null for GENERAL and
    // every value outside 2..8.
    static const char *getEF(int category);
    std::string toString() const;

private:
    quint32 m_flags = 0;
};

// While it lives, a card behind the token's reader manager keeps the PIN
// typed on the token's keypad for every command of the guarded operation.
class RetainPinStack
{
public:
    explicit RetainPinStack(SCard *card);
    ~RetainPinStack();
    RetainPinStack(const RetainPinStack &) = delete;
    RetainPinStack &operator=(const RetainPinStack &) = delete;

private:
    bool m_active = false;
    SCard *m_card = nullptr;
};

} // namespace smartcard
} // namespace orlaxe
