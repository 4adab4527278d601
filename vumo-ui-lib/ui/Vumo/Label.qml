import QtQuick 2.15
import QtQuick.Templates 2.15 as T

// Text shown by the pages mostly comes from outside (cards, services,
// settings): it is shown as it is, never read as markup. A fixed text of the
// page's own that needs markup says so with its own textFormat.
T.Label {
    color: palette.windowText
    linkColor: palette.link
    textFormat: Text.PlainText
}
