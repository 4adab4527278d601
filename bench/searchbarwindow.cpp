// The search-bar window on a real X server, from an input to the first frame
// that shows its result:
//
//   vumo-bench-searchbarwindow typing|typingfloor <matches> [keys, default 30]
//   vumo-bench-searchbarwindow show|showfloor [shows, default 30]
//
// "typing": "SearchBarWindow.qml" from the library's resources over the
// library's own hub, with <matches> hits whose names all match "m" and half
// of which match "me". Two keys are timed, each from the key to the first
// frame that shows the list it leaves: "m" in an empty line (the panel opens
// on <matches> rows: "first key") and "e" behind it (half of them stay:
// "next key"). The typed text reaches the hub as the store hands it on:
// synchronously, in the key's own delivery. "typingfloor": a plain ListView
// over a bare QSortFilterProxyModel of the same rows, filtered by the same
// expression from a TextInput's text, with the same keys.
//
// "show": the window shown by setting applicationModel.visible, until its
// first frame; "showfloor": an empty frameless window of the same size.
//
// Prints "<mode>_ms <first|next|show> <ms>" per measurement; the first round
// warms up and is not printed. Needs DISPLAY (an Xvfb).
#include "waituntil.h"

#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/model/modelcontext.h>
#include <VumoUILib/qml/ahvvalidator.h>

#include <fhir/stu3/metatypes.h>
#include <fhir/stu3/patient.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QStringList givenNames{"Anna", "Ben", "Clara", "David", "Eva", "Felix", "Greta", "Hans", "Ida", "Jonas"};

// The first half are "Meier", the others "Moser".
QString hitName(int index, int hits)
{
    const QString family = index < hits / 2 ? QStringLiteral("Meier") : QStringLiteral("Moser");
    return QStringLiteral("%1 %2 %3").arg(givenNames.at(index % givenNames.size()), family).arg(index);
}

// The expression the hub filters with for a typed text.
QRegularExpression filterFor(const QString &input)
{
    return QRegularExpression(input.isEmpty() ? QStringLiteral(".\\A")
                                              : QStringLiteral("(^|\\s)") + QRegularExpression::escape(input),
                              QRegularExpression::CaseInsensitiveOption);
}

QObject *findItem(QObject *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QObject *child : root->children()) {
        if (QObject *found = findItem(child, name))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findItem(child, name))
                return found;
        }
    }
    return nullptr;
}

// Takes what the window asks for as the store does: the typed text goes to
// the hub at once, a highlighted hit to its preview.
class Relay : public QObject
{
    Q_OBJECT

public:
    Relay(ModelContext &hub, const QMap<QString, domain::Resource *> &items) : m_hub(hub), m_items(items) {}

public slots:
    void setInput(const QString &input) { m_hub.setInput(input); }
    void selectItem(const QString &id) { m_hub.previewItem(m_items.value(id)); }
    void setItem(const QString &) {}
    void setPatientFromCard() {}
    void resetLastContextSetting() {}

private:
    ModelContext &m_hub;
    QMap<QString, domain::Resource *> m_items;
};

// The floor's filter: the line's text as the hub's expression on a bare proxy.
class FloorFilter : public QObject
{
    Q_OBJECT

public:
    explicit FloorFilter(QSortFilterProxyModel &proxy) : m_proxy(proxy) {}

public slots:
    void setInput(const QString &input) { m_proxy.setFilterRegularExpression(filterFor(input)); }

private:
    QSortFilterProxyModel &m_proxy;
};

const char *floorWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 808
    height: 688
    flags: Qt.FramelessWindowHint
    TextInput {
        width: parent.width
        height: 50
        font.pixelSize: 24
        focus: true
        onTextChanged: floorFilter.setInput(text)
    }
    ListView {
        objectName: "matchList"
        y: 50
        width: 200
        height: 518
        model: hits
        delegate: Text { height: 25; text: display }
    }
}
)";

const char *emptyWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 808
    height: 170
    flags: Qt.FramelessWindowHint
    color: "transparent"
}
)";

QObject *create(QQmlEngine &engine, const QUrl &url, const char *source = nullptr)
{
    QQmlComponent component(&engine);
    if (source)
        component.setData(source, url);
    else
        component.loadUrl(url);
    QObject *created = component.create();
    if (!created)
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return created;
}

// One timed key: from sending it to the end of the first frame that shows
// the list with `rows` rows (the list is asked as each frame is done).
bool timeKey(QQuickWindow *window, QObject *list, const std::function<bool()> &listShown, char key, int rows,
             double *ms)
{
    QElapsedTimer clock;
    qint64 frameNs = -1;
    const QMetaObject::Connection frames = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (frameNs < 0 && list->property("count").toInt() == rows && listShown())
                frameNs = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    clock.start();
    QTest::keyClick(window, key);
    const bool shown = waitUntil([&] { return frameNs >= 0; });
    QObject::disconnect(frames);
    *ms = frameNs / 1e6;
    return shown;
}

int runTyping(bool floor, int hits, int keys)
{
    std::vector<std::unique_ptr<domain::Patient>> patients;
    QMap<QString, domain::Resource *> items;
    QStandardItemModel names;
    const QStringList sources{QStringLiteral("veka_"), QStringLiteral("vumocard_"), QStringLiteral("myv_")};
    for (int index = 0; index < hits; ++index) {
        const QString name = hitName(index, hits);
        auto patient = std::make_unique<domain::Patient>();
        domain::HumanName humanName;
        humanName.setGiven({name.section(' ', 0, 0)});
        humanName.setFamily(name.section(' ', 1));
        patient->setName({humanName});
        const QString key = sources.at(index % sources.size()) + QString::number(index);
        patient->setId(key);
        items.insert(key, patient.get());
        patients.push_back(std::move(patient));
        names.appendRow(new QStandardItem(name));
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/ui/imports"));
    ApplicationModel applicationModel;
    ModelContext hub;
    Relay relay(hub, items);
    QSortFilterProxyModel proxy;
    FloorFilter floorFilter(proxy);
    std::unique_ptr<QObject> root;
    std::function<bool()> listShown = [] { return true; };
    if (floor) {
        proxy.setSourceModel(&names);
        proxy.setFilterRegularExpression(filterFor(QString()));
        engine.rootContext()->setContextProperty(QStringLiteral("hits"), &proxy);
        engine.rootContext()->setContextProperty(QStringLiteral("floorFilter"), &floorFilter);
        root.reset(create(engine, QUrl(QStringLiteral("floor.qml")), floorWindow));
    } else {
        hub.processMatchingItems(items);
        engine.rootContext()->setContextProperty(QStringLiteral("applicationModel"), &applicationModel);
        engine.rootContext()->setContextProperty(QStringLiteral("modelContext"), &hub);
        engine.rootContext()->setContextProperty(QStringLiteral("searchBarController"), &relay);
        root.reset(create(engine, QUrl(QStringLiteral("qrc:/ui/SearchBarWindow.qml"))));
    }
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 1;
    QObject *list = findItem(window, QStringLiteral("matchList"));
    if (!floor) {
        QObject *panel = findItem(window, QStringLiteral("searchPanel"));
        listShown = [panel] { return panel->property("visible").toBool(); };
        applicationModel.setVisible(true);
    } else {
        window->show();
    }
    window->requestActivate();
    if (!waitUntil([&] { return window->isExposed() && window->isActive(); })) {
        std::fprintf(stderr, "the window did not come up\n");
        return 1;
    }

    const char *mode = floor ? "typingfloor" : "typing";
    for (int round = 0; round <= keys; ++round) {
        double first = 0;
        double next = 0;
        if (!timeKey(window, list, listShown, 'm', hits, &first)
            || !timeKey(window, list, listShown, 'e', hits / 2, &next)) {
            std::fprintf(stderr, "the list did not show its rows in round %d\n", round);
            return 1;
        }
        if (round > 0) {
            std::printf("%s_ms first %d %.3f\n", mode, hits, first);
            std::printf("%s_ms next %d %.3f\n", mode, hits, next);
        }
        // Back to an empty line, and let the panel close.
        QTest::keyClick(window, Qt::Key_Backspace);
        QTest::keyClick(window, Qt::Key_Backspace);
        if (!waitUntil([&] { return list->property("count").toInt() == 0; })
            || !waitUntil([&] { return floor || !listShown(); })) {
            std::fprintf(stderr, "the list did not empty in round %d\n", round);
            return 1;
        }
    }
    std::fflush(stdout);
    return 0;
}

int runShow(bool floor, int shows)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/ui/imports"));
    ApplicationModel applicationModel;
    ModelContext hub;
    Relay relay(hub, {});
    engine.rootContext()->setContextProperty(QStringLiteral("applicationModel"), &applicationModel);
    engine.rootContext()->setContextProperty(QStringLiteral("modelContext"), &hub);
    engine.rootContext()->setContextProperty(QStringLiteral("searchBarController"), &relay);
    std::unique_ptr<QObject> root(floor ? create(engine, QUrl(QStringLiteral("empty.qml")), emptyWindow)
                                        : create(engine, QUrl(QStringLiteral("qrc:/ui/SearchBarWindow.qml"))));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 1;
    // Keeps the window shown whatever the focus does meanwhile.
    applicationModel.setHideOnDeactivation(false);

    const char *mode = floor ? "showfloor" : "show";
    for (int round = 0; round <= shows; ++round) {
        QElapsedTimer clock;
        qint64 frameNs = -1;
        const QMetaObject::Connection frames = QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [&] {
                if (frameNs < 0)
                    frameNs = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        clock.start();
        if (floor)
            window->setVisible(true);
        else
            applicationModel.setVisible(true);
        const bool shown = waitUntil([&] { return frameNs >= 0; });
        QObject::disconnect(frames);
        if (!shown) {
            std::fprintf(stderr, "no frame after showing in round %d\n", round);
            return 1;
        }
        if (round > 0)
            std::printf("%s_ms show 0 %.3f\n", mode, frameNs / 1e6);
        if (floor)
            window->setVisible(false);
        else
            applicationModel.setVisible(false);
        if (!waitUntil([&] { return !window->isExposed(); })) {
            std::fprintf(stderr, "the window stayed on the screen\n");
            return 1;
        }
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The test library's key helpers need the widgets application.
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo.*.debug=false\nqt.qml.*=false"));
    domain::registerMetaTypes();
    qmlRegisterType<AhvValidator>("ch.orlaxe.vumo", 1, 0, "AhvValidator");

    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("typing") || mode == QLatin1String("typingfloor")) {
        const int matches = argc > 2 ? QByteArray(argv[2]).toInt() : 0;
        const int keys = argc > 3 ? QByteArray(argv[3]).toInt() : 30;
        if (matches > 0 && keys > 0)
            return runTyping(mode == QLatin1String("typingfloor"), matches, keys);
    } else if (mode == QLatin1String("show") || mode == QLatin1String("showfloor")) {
        const int shows = argc > 2 ? QByteArray(argv[2]).toInt() : 30;
        if (shows > 0)
            return runShow(mode == QLatin1String("showfloor"), shows);
    }
    std::fprintf(stderr, "usage: vumo-bench-searchbarwindow typing|typingfloor <matches> [keys]\n"
                         "       vumo-bench-searchbarwindow show|showfloor [shows]\n");
    return 2;
}

#include "searchbarwindow.moc"
