import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/ui" as Ui
import "qrc:/Vumo" as VumoStyle

Item {
    id: root
    width: 400
    height: 300

    Button {
        id: button
        x: 20
        y: 20
        text: "Save"
    }

    Ui.ButtonIcon {
        id: pageIcon
        x: 20
        y: 100
        iconSource: "qrc:/ui/svg/edit_button.svg"
    }

    VumoStyle.ButtonIcon {
        id: styleIcon
        x: 100
        y: 100
        iconSource: "qrc:/Vumo/button_close_dialog.svg"
    }

    TestCase {
        name: "Button"
        when: windowShown

        function init() {
            mouseMove(root, 390, 290);
            button.enabled = true;
        }

        function test_colours() {
            verify(Qt.colorEqual(button.background.color, "#244D7F"));
            compare(button.contentItem.opacity, 1.0);
            verify(Qt.colorEqual(button.contentItem.color, "white"));
            compare(button.background.implicitWidth, 80);
            compare(button.background.implicitHeight, 28);
            compare(button.background.radius, 3);
            compare(button.leftPadding, 24);
            compare(button.rightPadding, 24);
            compare(button.topPadding, 8);

            mouseMove(button, button.width / 2, button.height / 2);
            tryCompare(button, "hovered", true);
            verify(Qt.colorEqual(button.background.color, "#5A87C5"));
        }

        function test_disabledWhileHovered() {
            mouseMove(button, button.width / 2, button.height / 2);
            tryCompare(button, "hovered", true);
            button.enabled = false;
            verify(Qt.colorEqual(button.background.color, "#B2B2B2"), String(button.background.color));
            compare(button.contentItem.opacity, 0.3);

            // A pointer arriving over a disabled button changes nothing either.
            mouseMove(root, 390, 290);
            mouseMove(button, button.width / 2, button.height / 2);
            verify(Qt.colorEqual(button.background.color, "#B2B2B2"));
            compare(button.contentItem.opacity, 0.3);
        }
    }

    TestCase {
        name: "ButtonIcon"
        when: windowShown

        // The drawn image and the hidden one that gives the icon's own size.
        function images(control) {
            var drawn = null, natural = null;
            for (var i = 0; i < control.contentItem.children.length; ++i) {
                var child = control.contentItem.children[i];
                if (child.visible)
                    drawn = child;
                else
                    natural = child;
            }
            return { drawn: drawn, natural: natural };
        }

        function scaleOf(control) {
            var im = images(control);
            verify(im.natural.implicitWidth > 0);
            compare(im.drawn.height / im.natural.implicitHeight, im.drawn.width / im.natural.implicitWidth);
            return im.drawn.width / im.natural.implicitWidth;
        }

        function init() {
            mouseMove(root, 390, 290);
            pageIcon.sizeEffectEnabled = true;
            styleIcon.sizeEffectEnabled = true;
        }

        function test_scale_data() {
            return [
                { tag: "pages' copy", control: pageIcon },
                { tag: "style's copy", control: styleIcon },
            ];
        }

        function test_scale(data) {
            var control = data.control;
            tryCompare(images(control).natural, "status", Image.Ready);
            compare(control.background, null);
            compare(control.text, "Button");
            verify(control.hoverEnabled);
            fuzzyCompare(scaleOf(control), 1.0, 1e-9);

            mouseMove(control, control.width / 2, control.height / 2);
            tryCompare(control, "hovered", true);
            fuzzyCompare(scaleOf(control), 1.1, 1e-9);

            mousePress(control, control.width / 2, control.height / 2);
            fuzzyCompare(scaleOf(control), 0.9, 1e-9);
            mouseRelease(control, control.width / 2, control.height / 2);
            fuzzyCompare(scaleOf(control), 1.1, 1e-9);

            control.sizeEffectEnabled = false;
            fuzzyCompare(scaleOf(control), 1.0, 1e-9);
            mousePress(control, control.width / 2, control.height / 2);
            fuzzyCompare(scaleOf(control), 1.0, 1e-9);
            mouseRelease(control, control.width / 2, control.height / 2);

            mouseMove(root, 390, 290);
            tryCompare(control, "hovered", false);
            fuzzyCompare(scaleOf(control), 1.0, 1e-9);
        }
    }
}
