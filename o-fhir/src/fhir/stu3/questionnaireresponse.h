#pragma once

#include "fhir/stu3/coding.h"
#include "fhir/stu3/reference.h"
#include "fhir/stu3/resource.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVector>

namespace domain {

// Built in code and written, never read.
class QuestionnaireResponse : public Resource
{
public:
    class Item
    {
    public:
        // 0-8 as the questionnaire's item types, then time, uri and no answer.
        enum AnswerType : qint32 {
            Boolean = 0,
            Choice = 1,
            Date = 2,
            DateTime = 3,
            Decimal = 4,
            Display = 5,
            Group = 6,
            Integer = 7,
            String = 8,
            Time = 9,
            Uri = 10,
            NoAnswer = 11
        };

        const QString &linkId() const { return m_linkId; }
        void setLinkId(QString linkId) { m_linkId = std::move(linkId); }
        const QString &text() const { return m_text; }
        void setText(const QString &text) { m_text = text; }
        AnswerType type() const { return m_type; }

        // Each setter stores its value and makes it the answer; the other
        // value fields keep what they hold but are not written.
        void setValue(bool value) { m_valueBoolean = value; m_type = Boolean; }
        void setValue(const Coding &value) { m_valueCoding = value; m_type = Choice; }
        void setValue(const QDate &value) { m_valueDate = value; m_type = Date; }
        void setValue(const QDateTime &value) { m_valueDateTime = value; m_type = DateTime; }
        void setValue(double value) { m_valueDecimal = value; m_type = Decimal; }
        void setValue(int value) { m_valueInteger = value; m_type = Integer; }
        void setValue(const QTime &value) { m_valueTime = value; m_type = Time; }
        // String and uri answers share one field.
        void setStringValue(const QString &value) { m_stringValue = value; m_type = String; }
        void setUriValue(const QString &value) { m_stringValue = value; m_type = Uri; }

        bool valueBoolean() const { return m_valueBoolean; }
        double valueDecimal() const { return m_valueDecimal; }
        int valueInteger() const { return m_valueInteger; }
        QDate valueDate() const { return m_valueDate; }
        QDateTime valueDateTime() const { return m_valueDateTime; }
        QTime valueTime() const { return m_valueTime; }
        QString valueString() const { return m_type == String ? m_stringValue : QString(); }
        QString valueUri() const { return m_type == Uri ? m_stringValue : QString(); }
        Coding valueCoding() const { return m_valueCoding; }

        // Nested items make the item a group, which writes no answer.
        const QVector<Item> &items() const { return m_items; }
        void setItems(const QVector<Item> &items) { m_items = items; m_type = Group; }
        // Valid until the nested list changes again.
        Item &addItem();

    private:
        QString m_linkId;
        QString m_text;
        AnswerType m_type = NoAnswer;
        bool m_valueBoolean = false;
        double m_valueDecimal = 0;
        int m_valueInteger = 0;
        QDate m_valueDate;
        QDateTime m_valueDateTime;
        QTime m_valueTime;
        QString m_stringValue;
        Coding m_valueCoding;
        QVector<Item> m_items;
    };

    QuestionnaireResponse();
    ~QuestionnaireResponse() override;

    // A full copy with title, reference and items.
    Resource *clone() const override;

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const Reference &questionnaire() const { return m_questionnaire; }
    void setQuestionnaire(const Reference &questionnaire) { m_questionnaire = questionnaire; }
    const QVector<Item> &items() const { return m_items; }
    void setItems(const QVector<Item> &items) { m_items = items; }
    Item &addItem();

private:
    QString m_title;
    Reference m_questionnaire;
    QVector<Item> m_items;
};

} // namespace domain
