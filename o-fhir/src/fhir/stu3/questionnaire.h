#pragma once

#include "fhir/stu3/resource.h"

#include <QString>
#include <QVector>

namespace domain {

class Questionnaire : public Resource
{
public:
    class Item
    {
    public:
        enum Type : qint32 {
            Boolean = 0,
            Choice = 1,
            Date = 2,
            DateTime = 3,
            Decimal = 4,
            Display = 5,
            Group = 6,
            Integer = 7,
            String = 8
        };

        const QString &linkId() const { return m_linkId; }
        void setLinkId(QString linkId) { m_linkId = std::move(linkId); }
        const QString &text() const { return m_text; }
        void setText(const QString &text) { m_text = text; }
        Type type() const { return m_type; }
        void setType(Type type) { m_type = type; }
        bool required() const { return m_required; }
        void setRequired(bool required) { m_required = required; }
        const QVector<Item> &items() const { return m_items; }
        QVector<Item> &items() { return m_items; }
        void setItems(const QVector<Item> &items) { m_items = items; }

    private:
        QString m_linkId;
        QString m_text;
        // What the reader gives an item of unknown type.
        Type m_type = Display;
        bool m_required = false;
        QVector<Item> m_items;
    };

    Questionnaire();
    Questionnaire(const Questionnaire &) = default;
    Questionnaire(Questionnaire &&other) noexcept;
    Questionnaire &operator=(const Questionnaire &) = default;
    Questionnaire &operator=(Questionnaire &&other) noexcept;
    ~Questionnaire() override;

    Resource *clone() const override;

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const QVector<Item> &items() const { return m_items; }
    QVector<Item> &items() { return m_items; }
    void setItems(const QVector<Item> &items) { m_items = items; }

private:
    QString m_title;
    QVector<Item> m_items;
};

} // namespace domain
