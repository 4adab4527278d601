#pragma once

#include <QLoggingCategory>
#include <QSyntaxHighlighter>

class QTextDocument;

Q_DECLARE_LOGGING_CATEGORY(searchHighlighterLogging)

// Colours the search input while the user types: the prefix "P: " and each
// run of 20 digits, the length of an insurance-card number. It changes how
// the text looks, never the text. The input holds patient names and card
// numbers, so the log gives lengths, never text.
class SearchHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit SearchHighlighter(QTextDocument *parent = nullptr);

protected:
    void highlightBlock(const QString &text) override;
};
