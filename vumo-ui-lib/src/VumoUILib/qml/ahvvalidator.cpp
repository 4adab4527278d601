/*
 * Checks a typed AHV number in steps: length, layout, the prefix 756 and last the check digit. The
 * first step that fails ends the validation, so later steps can rely on thirteen digits being
 * there. The text and the cursor position are never changed.
 */
#include "ahvvalidator.h"

#include <QDebug>
#include <QRegularExpression>
#include <QVector>

#include <cmath>

namespace {

const QRegularExpression &ahvPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{3})\\.([0-9]{4})\\.([0-9]{4})\\.([0-9]{2})?$"));
    return pattern;
}

} // namespace

AhvValidator::AhvValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State AhvValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos)

    if (input.isEmpty())
        return Acceptable;
    // Thirteen digits and three dots make 16 characters, so the last group, optional in the
    // pattern, is required here.
    if (input.size() != 16)
        return Intermediate;

    const QRegularExpression pattern = ahvPattern();
    const QRegularExpressionMatch match = pattern.match(input);
    if (!match.hasMatch())
        return Intermediate;
    for (int group = 1; group <= 4; ++group) {
        if (match.capturedStart(group) < 0)
            return Intermediate;
    }

    if (match.captured(1) != QLatin1String("756"))
        return Intermediate;
    qDebug() << "Survived first 3 digits check.";

    const QString ahv = match.captured(1) + match.captured(2) + match.captured(3) + match.captured(4);
    // The number identifies a patient: the log gets its length, not its digits.
    qDebug() << "Concatenated ahv:" << ahv.size() << "digits";
    QVector<int> digits;
    digits.reserve(ahv.size());
    for (const QChar c : ahv)
        digits.append(c.digitValue());
    qDebug() << "Digit array size:" << digits.size();

    const int checkDigit = digits.at(12);
    qDebug() << "Check digit:" << checkDigit;

    // EAN-13: weights 1 and 3 alternating, starting with 1 at the first digit.
    int sum = 0;
    // For 756.1234.5678.97 the first twelve digits give 123; the next multiple of ten is 130, so
    // the check digit is 7. A sum that is itself a multiple of ten gives 0, not 10.
    for (int i = 0; i < 12; ++i)
        sum += digits.at(i) * (i % 2 == 0 ? 1 : 3);
    const double calculated = std::ceil(sum / 10.0) * 10.0 - sum;
    qDebug() << "Calculated check digit:" << calculated;

    return calculated == checkDigit ? Acceptable : Intermediate;
}

void AhvValidator::fixup(QString &input) const
{
    QValidator::fixup(input);
}
