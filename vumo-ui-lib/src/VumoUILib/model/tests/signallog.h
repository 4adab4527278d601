#pragma once

// Records the signals of several objects in the order a listener receives
// them, one readable line each, such as "veka.nameChanged(Anna)" or
// "list.rowsRemoved(-,0,2)": the order across objects and signals is what
// the models promise, and one QSignalSpy per signal would lose it.
//
// The log listens after the models' own connections, as QML does. A signal
// that a model emits from its own handler of another therefore reaches the
// log first: setting a first name that leads to nameChanged and then to
// availableChanged is received as availableChanged, nameChanged,
// firstNameChanged.

#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QVector>

namespace modeltest {

class SignalLog : public QObject
{
public:
    // Every signal the object's own class declares (not its bases').
    void watch(QObject *object, const QString &prefix = QString());
    // The named signals, wherever in the class hierarchy they are declared.
    void watchSignals(QObject *object, const QStringList &names, const QString &prefix = QString());

    // The lines recorded since the last take.
    QStringList take();

    int qt_metacall(QMetaObject::Call call, int id, void **arguments) override;

private:
    void add(QObject *object, const QMetaMethod &signal, const QString &prefix);

    struct Watched
    {
        QString prefix;
        QMetaMethod signal;
    };
    QVector<Watched> m_watched;
    QStringList m_lines;
};

// Item-model signals that tell rows and data apart.
QStringList itemModelSignals();

} // namespace modeltest
