#pragma once

// Shared pieces of the view-model tests: FHIR resources for matching-item
// maps, and Qt's item-model checker in warning mode with its findings
// collected, so a broken model contract fails the test that caused it.

#include "signallog.h"

#include <fhir/stu3/group.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>
#include <testsupport/logcapture.h>

#include <QAbstractItemModelTester>
#include <QDate>
#include <QLoggingCategory>
#include <QMap>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace modeltest {

using ResourcePtr = std::shared_ptr<domain::Resource>;

inline ResourcePtr patient(const QStringList &given, const QString &family, QDate birthDate = QDate(),
                           const QString &text = QString())
{
    auto resource = std::make_shared<domain::Patient>();
    domain::HumanName name;
    name.setGiven(given.toVector());
    name.setFamily(family);
    name.setText(text);
    resource->setName({name});
    resource->setBirthDate(birthDate);
    return resource;
}

inline ResourcePtr namelessPatient()
{
    return std::make_shared<domain::Patient>();
}

inline ResourcePtr group(const QString &name)
{
    auto resource = std::make_shared<domain::Group>();
    resource->setName(name);
    return resource;
}

inline ResourcePtr organization(const QString &id)
{
    auto resource = std::make_shared<domain::Organization>();
    resource->setId(id);
    return resource;
}

// Item id to resource, kept alive for as long as the list lives.
struct Items
{
    std::vector<std::pair<QString, ResourcePtr>> entries;

    QMap<QString, domain::Resource *> map() const
    {
        QMap<QString, domain::Resource *> result;
        for (const auto &entry : entries)
            result.insert(entry.first, entry.second.get());
        return result;
    }
};

// Each test gets a log capture; the item-model checkers it starts report
// there, and any finding fails the test.
class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override { QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true")); }

    void TearDown() override
    {
        for (const auto &message : m_log.messages())
            EXPECT_NE(message.category, QStringLiteral("qt.modeltest")) << message.text.toStdString();
        QLoggingCategory::setFilterRules(QString());
    }

    // The checker lives as long as the model.
    static void checkModel(QAbstractItemModel *model)
    {
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning, model);
    }

    testsupport::LogCapture m_log;
    SignalLog m_signals;
};

} // namespace modeltest
