// The window itself: how it loads and sits on the screen, the input line's
// keys and calls, the grouped matches, the tabs and the previews.
#include "searchbarwindowtest.h"

#include <VumoUILib/buildconstants.h>

#include <QQuickTextDocument>
#include <QScreen>
#include <QTest>

using namespace searchbartest;

namespace {

class SearchBarWindow : public SearchBarWindowTest
{
protected:
    // Hits of three sources; each source's rows arrive in key order, which
    // is not their alphabetical order.
    void announceHits()
    {
        announceMatches({{QStringLiteral("profile_1"), &practice},
                         {QStringLiteral("veka_1"), &zora},
                         {QStringLiteral("veka_2"), &anna},
                         {QStringLiteral("vumocard_1"), &anton}});
    }

    QQuickItem *matchList() const { return item(QStringLiteral("matchList")); }
    QQuickItem *searchPanel() const { return item(QStringLiteral("searchPanel")); }
    QQuickItem *detailsPanel() const { return item(QStringLiteral("patientDetailsPanel")); }

    QString selectedId() const { return item(QStringLiteral("searchBarListView"))->property("selectedId").toString(); }

    // Typed and announced back by the store, with the hits shown.
    void searchFor(const QString &text)
    {
        showWindow();
        type(text);
        announceHits();
        announceInput(text);
        QTRY_COMPARE(searchPanel()->height(), 518.0);
        QTRY_VERIFY(!selectedId().isEmpty());
        takeActions();
    }

    domain::Group practice = profile(QStringLiteral("profile_1"), QStringLiteral("Arztpraxis Alpha"));
    domain::Patient zora = patient(QStringLiteral("veka_1"), QStringLiteral("Zora"), QStringLiteral("Adler"));
    domain::Patient anna = patient(QStringLiteral("veka_2"), QStringLiteral("Anna"), QStringLiteral("Muster"));
    domain::Patient anton = patient(QStringLiteral("vumocard_1"), QStringLiteral("Anton"), QStringLiteral("Abt"));
};

TEST_F(SearchBarWindow, LoadsHiddenFramelessAndOnTop)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("appWindow"));
    EXPECT_FALSE(window->isVisible());
    const Qt::WindowFlags flags = window->flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->width(), 728 + 80);
    EXPECT_EQ(window->height(), 50 + 120);
    const QRect screen = window->screen()->geometry();
    EXPECT_EQ(window->x(), screen.x() + qRound(screen.width() * 0.15));
    EXPECT_EQ(window->y(), screen.y() + qRound(screen.height() * 0.15));

    // The highlighter gets the input line's document.
    auto *document = applicationModel.searchTextEdit();
    ASSERT_TRUE(document);
    EXPECT_EQ(QVariant::fromValue(document), searchInput()->property("textDocument"));
}

TEST_F(SearchBarWindow, TypingSendsEveryTextOfTheLine)
{
    showWindow();
    type(QStringLiteral("ab"));
    EXPECT_EQ(takeActions(), (QStringList{"SET_INPUT a", "SET_INPUT ab"}));
    EXPECT_EQ(searchInput()->property("text"), QVariant("ab"));

    // The store's answer changes nothing the user sees, and sends nothing.
    announceInput(QStringLiteral("ab"));
    EXPECT_EQ(searchInput()->property("text"), QVariant("ab"));
    EXPECT_EQ(takeActions(), QStringList());
}

TEST_F(SearchBarWindow, MatchesStandUnderOneHeaderPerSourceInArrivalOrder)
{
    searchFor(QStringLiteral("a"));
    EXPECT_EQ(visibleTexts(matchList()),
              (QStringList{"Profile", "Arztpraxis Alpha", "VeKa Service", "Zora Adler", "Anna Muster",
                           "Vumo Card Reader", "Anton Abt"}));
    // The first row is highlighted and previewed; the line suggests it.
    EXPECT_EQ(selectedId(), QStringLiteral("profile_1"));
    EXPECT_EQ(item(QStringLiteral("suggestion"))->property("text"), QVariant("- Arztpraxis Alpha"));
    EXPECT_FALSE(detailsPanel()->isVisible());
}

} // namespace
