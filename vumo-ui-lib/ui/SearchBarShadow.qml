import QtQuick 2.15
import QtGraphicalEffects 1.15

// The search bar's shadow, in a document of its own: the window loads the
// effects only where it draws one.
DropShadow {
    horizontalOffset: 10
    verticalOffset: 10
    radius: 12
    samples: 24
    color: "#555555"
}
