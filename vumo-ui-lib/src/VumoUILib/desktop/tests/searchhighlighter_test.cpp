/*
 * Runs SearchHighlighter over short texts and compares the resulting formats, the log messages and
 * the unchanged document text. formatPattern() turns the formats of the first block into a string
 * with one letter per character, so an expectation can be read against its input. The tests cover
 * a document given to the constructor, text inserted piece by piece, and a document attached
 * later. They also require that the log names what was found without quoting the text.
 */
#include <VumoUILib/searchhighlighter.h>

#include <testsupport/logcapture.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

const QString category = QStringLiteral("ch.orlaxe.vumo.vumoui.searchHighlighter");

// One letter per character of the first block: 'P' the prefix's format, 'C'
// the card number's, '.' none, '?' anything else.
QString formatPattern(const QTextDocument &document)
{
    // A block's length includes its paragraph separator, hence the minus one: an empty document
    // has length 1 and gives an empty pattern.
    const QTextBlock block = document.firstBlock();
    QString pattern(block.length() - 1, QLatin1Char('.'));
    // The layout's formats lie over the text without being part of the document's own character
    // formats, so the highlighter's work is looked up here.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        const QTextCharFormat &f = range.format;
        QChar kind = QLatin1Char('?');
        // 75 is QFont::Bold in Qt 5. Colour, weight and slant must all fit; a partial match stays
        // '?' and fails the comparison.
        if (f.foreground() == QBrush(QColor(0x80, 0x00, 0x00)) && f.fontWeight() == 75 && !f.fontItalic())
            kind = QLatin1Char('P');
        else if (f.foreground() == QBrush(QColor(0xa0, 0xa0, 0xa4)) && f.fontItalic()
                 && f.fontWeight() != 75)
            kind = QLatin1Char('C');
        // The second bound keeps the pattern at the block's length even if a range reaches beyond
        // the text.
        for (int i = range.start; i < range.start + range.length && i < pattern.size(); ++i)
            pattern[i] = kind;
    }
    return pattern;
}

TEST(SearchHighlighterTest, PrefixAndCardNumbers)
{
    const QString twenty = QStringLiteral("80756012340000000001");
    struct Case
    {
        QString text;
        QString pattern;
        int prefixes;
        int cards;
    };
    // A card number is twenty digits: 19 give nothing, 25 mark the first twenty and leave five, 40
    // make two cards, and letters may touch the number on either side. The prefix needs a capital
    // P, the colon and the space, and it may occur again later in the text.
    const QList<Case> cases{
        {"P: " + twenty, "PPP" + QString(20, 'C'), 1, 1},
        {twenty.left(19), QString(19, '.'), 0, 0},
        {twenty + "12345", QString(20, 'C') + ".....", 0, 1},
        {twenty + twenty, QString(40, 'C'), 0, 2},
        {"Meier" + twenty + "Hans", "....." + QString(20, 'C') + "....", 0, 1},
        {"p: Muster", ".........", 0, 0},
        {"P:Muster", "........", 0, 0},
        {"P: Muster P: Meier", "PPP.......PPP.....", 2, 0},
        {QString(), QString(), 0, 0},
    };
    for (const Case &c : cases) {
        QTextDocument document(c.text);
        // A capture per case keeps the counts apart; each match is expected to be logged exactly
        // once.
        testsupport::LogCapture log;
        SearchHighlighter highlighter(&document);
        highlighter.rehighlight();

        EXPECT_EQ(formatPattern(document), c.pattern) << qPrintable(c.text);
        EXPECT_EQ(document.toPlainText(), c.text);
        EXPECT_EQ(log.count(QStringLiteral("Found match."), category), c.prefixes) << qPrintable(c.text);
        EXPECT_EQ(log.count(QStringLiteral("Card detected."), category), c.cards) << qPrintable(c.text);
    }
}

TEST(SearchHighlighterTest, LogHoldsNoSearchText)
{
    testsupport::LogCapture log;
    QTextDocument document;
    // As in an input field, which lays its document out.
    document.documentLayout();
    SearchHighlighter highlighter(&document);
    // Typed into the field: each change is highlighted.
    QTextCursor cursor(&document);
    // The first piece has ten characters, three of prefix and seven unmarked; the second adds the
    // twenty digits. The pattern below therefore has thirty letters.
    cursor.insertText(QStringLiteral("P: Muster "));
    cursor.insertText(QStringLiteral("80756012340000000001"));
    EXPECT_EQ(formatPattern(document), QStringLiteral("PPP.......") + QString(20, 'C'));

    EXPECT_TRUE(log.contains(QStringLiteral("Constructed highlighter."), category));
    EXPECT_TRUE(log.contains(QStringLiteral("Highlight block:")));
    EXPECT_TRUE(log.contains(QStringLiteral("Current block count: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Fragment")));
    // Looks at the messages of all categories. Searching for the first ten digits of the number
    // also catches a log line that holds just the beginning of it.
    for (const testsupport::CapturedMessage &message : log.messages()) {
        EXPECT_FALSE(message.text.contains(QLatin1String("Muster"))) << qPrintable(message.text);
        EXPECT_FALSE(message.text.contains(QLatin1String("8075601234"))) << qPrintable(message.text);
    }
}

TEST(SearchHighlighterTest, WithoutDocumentAndAfterAttaching)
{
    SearchHighlighter highlighter;
    EXPECT_EQ(highlighter.document(), nullptr);

    QTextDocument document(QStringLiteral("P: Muster"));
    // A highlighter built without a document must work the same once it is given one.
    highlighter.setDocument(&document);
    highlighter.rehighlight();
    EXPECT_EQ(formatPattern(document), QStringLiteral("PPP......"));
}

} // namespace
