// The signal and slot surface of the configuration classes, on which the
// composition root's connections and the tray's QML rely, against a fixture.
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/configurationwatcher.h>
#include <VumoUILib/controller/applicationcontroller.h>
#include <VumoUILib/settingservice.h>

#include <testsupport/tempenvironment.h>

#include <QFile>
#include <QMap>
#include <QMetaMethod>
#include <QMetaObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Class name to its lines, in the fixture's order.
QMap<QString, QStringList> readFixture()
{
    // METAOBJECT_FIXTURES must be a string literal, because it is joined to the file name at
    // compile time. If the file can't be opened, the check only records a failure and the map
    // stays empty, so the size check in the first test then stops it.
    QFile file(QStringLiteral(METAOBJECT_FIXTURES "/configuration.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QStringList> classes;
    QString current;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Drops the first and the last character, so "[Abc]" has size 5 and mid(1, 3) gives
            // "Abc".
            current = line.mid(1, line.size() - 2);
            // operator[] inserts an empty list, so a class that has a header but no lines still
            // counts as expected.
            classes[current];
        } else {
            classes[current] << line;
        }
    }
    return classes;
}

QString kindOf(const QMetaMethod &method)
{
    switch (method.methodType()) {
    case QMetaMethod::Signal:
        return QStringLiteral("signal");
    case QMetaMethod::Slot:
        return QStringLiteral("slot");
    case QMetaMethod::Method:
        return QStringLiteral("method");
    case QMetaMethod::Constructor:
        return QStringLiteral("constructor");
    }
    return QString();
}

QString accessOf(const QMetaMethod &method)
{
    switch (method.access()) {
    case QMetaMethod::Private:
        return QStringLiteral("private");
    case QMetaMethod::Protected:
        return QStringLiteral("protected");
    case QMetaMethod::Public:
        return QStringLiteral("public");
    }
    return QString();
}

// The class's own methods, without those of its bases.
QStringList surface(const QMetaObject &meta)
{
    QStringList lines;
    // methodOffset() is the number of methods inherited from the bases, so starting there leaves
    // out QObject's own signals and slots.
    for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
        const QMetaMethod method = meta.method(index);
        // One line reads like "signal public changed(QString)": kind, access and signature with
        // parameter types but no parameter names. The fixture lines must have exactly this form,
        // since they are compared as text.
        lines << kindOf(method) + ' ' + accessOf(method) + ' ' + QString::fromLatin1(method.methodSignature());
    }
    return lines;
}

TEST(ConfigurationInterface, EachClassHasExactlyItsSignalsAndSlotsInOrder)
{
    const QMap<QString, QStringList> expected = readFixture();
    const QList<const QMetaObject *> classes{&ConfigurationRepository::staticMetaObject,
                                             &ConfigurationService::staticMetaObject,
                                             &ConfigurationWatcher::staticMetaObject,
                                             &SettingService::staticMetaObject,
                                             &ApplicationController::staticMetaObject};
    // With equal sizes and each name found below, the fixture can't hold a class that this list
    // lacks.
    ASSERT_EQ(classes.size(), expected.size());
    for (const QMetaObject *meta : classes) {
        const QString name = QString::fromLatin1(meta->className());
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(expected.contains(name));
        EXPECT_EQ(expected.value(name), surface(*meta));
        // surface() leaves out inherited methods, so a class put between this one and QObject
        // would hide its signals from the comparison. Requiring QObject as the direct base rules
        // that out.
        EXPECT_EQ(&QObject::staticMetaObject, meta->superClass());
        // Offset and count are equal only when the class declares no properties of its own.
        EXPECT_EQ(meta->propertyOffset(), meta->propertyCount());
    }
}

TEST(ConfigurationInterface, TheRepositoryIsTheStoresActionListener)
{
    // Declared before the repository, so the environment is there when the repository is built and
    // goes away after it.
    const testsupport::TempEnvironment environment;
    ConfigurationRepository repository(nullptr, nullptr);
    QObject &object = repository;
    // The cast by name returns a void pointer. A second base may lie at another address than the
    // object itself, so the expected value goes through static_cast, which applies the same shift.
    EXPECT_EQ(static_cast<ActionListener *>(&repository), object.qt_metacast("ActionListener"));
    EXPECT_EQ(static_cast<void *>(&repository), object.qt_metacast("ConfigurationRepository"));
    EXPECT_EQ(nullptr, object.qt_metacast("SettingService"));
}

} // namespace
