import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The platform's file dialog, opening in the user's documents folder. Its
// users set the title, the name filters, folder selection or another folder.
FileDialog {
    folder: shortcuts.documents
}
