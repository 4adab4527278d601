import QtQuick 2.15

// A bulleted block of a details page: the bullet, then its lines.
Row {
    id: root

    default property alias lines: body.data

    spacing: 8

    Image {
        y: 4
        source: "svg/bullet_point.svg"
    }

    Column {
        id: body
        spacing: 3
    }
}
