#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

// Records, in the order they come, the change signals of every property of
// one object as "name=value", the value read from the property when its
// signal arrives. Lists and maps are written as compact JSON.
class NotifyRecorder : public QObject
{
    Q_OBJECT

public:
    explicit NotifyRecorder(QObject *watched);

    QStringList events;

private slots:
    void record();

private:
    QHash<int, QByteArray> m_propertyBySignal;
};

// A value as the recorder writes it.
QString describe(const QVariant &value);

#include <testsupport/qtprinters.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// One case of a view model's change announcements: from a fresh model that
// setup has prepared, act must announce exactly the expected events.
template <typename Model>
struct NotifyCase
{
    const char *name;
    std::function<void(Model &)> setup;
    std::function<void(Model &)> act;
    QStringList expected;
};

template <typename Model>
void expectNotifications(const std::vector<NotifyCase<Model>> &cases)
{
    for (const NotifyCase<Model> &c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        if (c.setup)
            c.setup(model);
        NotifyRecorder recorder(&model);
        c.act(model);
        EXPECT_EQ(recorder.events, c.expected);
    }
}
