import QtQml 2.15

// Root of the user interface that the application core loads. The search-bar
// window and the tray popup are created from here once they exist.
QtObject {
}
