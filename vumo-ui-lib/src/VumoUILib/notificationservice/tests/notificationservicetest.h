#pragma once

// The notification service with a real setting service and the adapter the
// application would hold; what reaches the adapter, the store and the screen
// is recorded.

#include <VumoUILib/notificationservice.h>
#include <VumoUILib/notificationserviceadapter.h>
#include <VumoUILib/settingservice.h>

#include <testsupport/tempenvironment.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace notificationtest {

// One sendNotification as the adapter received it.
struct Sent
{
    VumoUILib::NotificationContent content;
    VumoUILib::NotificationCategory category;
    VumoUILib::NotificationDeliveryTime time;
    VumoUILib::NotificationExpirationTime expirationTime;
    VumoUILib::NotificationIdentifier identifier;
};

// A message box as it was shown.
struct Box
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
};

// Answers every modal message box that opens while it lives: records it and
// presses the button with the given label (the first box's answer first;
// the last one repeats). Checks for a box on each turn of the box's own
// event loop.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QStringList presses = {QStringLiteral("Abort")}) : m_presses(std::move(presses))
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(10);
    }

    QList<Box> boxes;

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Box seen{box->windowTitle(), box->text(), box->textFormat(), {}};
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text().remove(QLatin1Char('&'));
        boxes << seen;
        const QString press = m_presses.at(qMin(boxes.size() - 1, m_presses.size() - 1));
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == press) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << press.toStdString() << " in " << seen.buttons.join(", ").toStdString();
        box->reject();
    }

    QStringList m_presses;
    QTimer m_timer;
};

class NotificationServiceTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QCoreApplication::setOrganizationDomain(QStringLiteral("orlaxe.test"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        service = std::make_unique<VumoUILib::NotificationService>(settings);
        service->connectToAdapter(&adapter);
        QObject::connect(&adapter, &VumoUILib::NotificationServiceAdapter::sendNotification, &adapter,
                         [this](const VumoUILib::NotificationContent &content,
                                const VumoUILib::NotificationCategory &category,
                                const VumoUILib::NotificationDeliveryTime &time,
                                const VumoUILib::NotificationExpirationTime &expirationTime,
                                const VumoUILib::NotificationIdentifier &identifier) {
                             sent.append({content, category, time, expirationTime, identifier});
                         });
        QObject::connect(&adapter, &VumoUILib::NotificationServiceAdapter::cancelNotification, &adapter,
                         [this](const VumoUILib::NotificationIdentifier &identifier) { cancelled << identifier; });
        QObject::connect(service.get(), &VumoUILib::NotificationService::dispatchAction, service.get(),
                         [this](const Actions::Action &action) { dispatched << action; });
    }

    SettingService settings;
    VumoUILib::NotificationServiceAdapter adapter;
    std::unique_ptr<VumoUILib::NotificationService> service;
    QList<Sent> sent;
    QStringList cancelled;
    QList<Actions::Action> dispatched;
};

} // namespace notificationtest
