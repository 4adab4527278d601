/*
 * Formats the search text block by block: Qt calls highlightBlock when a block has changed, and
 * each match of two patterns gets a format for its range. The formats go into the text layout, so
 * the document's content and its own character formats stay as they are. Afterwards the block's
 * fragments are logged by their lengths.
 */
#include "searchhighlighter.h"

#include <QBrush>
#include <QFont>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextDocument>

Q_LOGGING_CATEGORY(searchHighlighterLogging, "ch.orlaxe.vumo.vumoui.searchHighlighter")

SearchHighlighter::SearchHighlighter(QTextDocument *parent)
    : QSyntaxHighlighter(parent)
{
    qCDebug(searchHighlighterLogging) << "Constructed highlighter.";
}

void SearchHighlighter::highlightBlock(const QString &text)
{
    qDebug() << "Highlight block:" << text.size() << "characters";

    const QRegularExpression prefix(QStringLiteral("P: "));
    const QRegularExpression cardNumber(QStringLiteral("([0-9]{20})"));
    QTextCharFormat prefixFormat;
    prefixFormat.setForeground(QBrush(Qt::darkRed));
    prefixFormat.setFontWeight(QFont::Bold);
    QTextCharFormat cardNumberFormat;
    cardNumberFormat.setForeground(QBrush(Qt::gray));
    cardNumberFormat.setFontItalic(true);

    // The pattern is not anchored, so a prefix in the middle of the text is coloured too.
    for (auto matches = prefix.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        qCDebug(searchHighlighterLogging) << "Found match.";
        setFormat(match.capturedStart(), match.capturedLength(), prefixFormat);
    }
    // Matches do not overlap: 45 digits in a row give two matches, and the last 5 keep their plain
    // look. The prefix holds no digit, so the two formats never meet.
    for (auto matches = cardNumber.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        qCDebug(searchHighlighterLogging) << "Card detected.";
        setFormat(match.capturedStart(), match.capturedLength(), cardNumberFormat);
    }

    const QTextBlock block = currentBlock();
    qDebug() << "Current block count: " << (document() ? document()->blockCount() : 0);
    qDebug() << "Current fragment index: " << block.fragmentIndex();
    int count = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it, ++count)
        qDebug() << "Fragment" << count << ":" << it.fragment().length() << "characters";
}
