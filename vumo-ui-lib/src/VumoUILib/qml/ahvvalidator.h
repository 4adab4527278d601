#pragma once

#include <QValidator>

// Validator of the AHV number field (Swiss social-insurance number, written
// 756.xxxx.xxxx.xx with an EAN-13 check digit). It never refuses a
// keystroke: the answer is Intermediate or Acceptable, so the field takes
// any typing and only its acceptable-input state tells whether the number is
// complete and correct. An empty field is acceptable.
class AhvValidator : public QValidator
{
    Q_OBJECT

public:
    explicit AhvValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};
