import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

Item {
    id: root
    width: 600
    height: 500

    Button {
        id: hoverTarget
        x: 200
        y: 200
        text: "Hover me"

        ToolTip {
            id: slowTip
            text: "Hide window."
        }
    }

    Button {
        id: quickTarget
        x: 200
        y: 300
        text: "Or me"

        ToolTip {
            id: quickTip
            text: "Quit application."
            delay: 500
        }
    }

    Component {
        id: dialogComponent
        Dialog {
            title: "Delete profile"
            contentText: "Are you sure?"
            width: 300
        }
    }

    Component {
        id: boxComponent
        DialogButtonBox {
            width: 400
        }
    }

    TestCase {
        name: "ToolTip"
        when: windowShown

        function init() {
            mouseMove(root, 5, 5);
            tryCompare(slowTip, "visible", false);
            tryCompare(quickTip, "visible", false);
        }

        function test_showsWhileParentHovered_data() {
            return [
                { tag: "default delay", target: hoverTarget, tip: slowTip, delay: 1000 },
                { tag: "own delay", target: quickTarget, tip: quickTip, delay: 500 },
            ];
        }

        function test_showsWhileParentHovered(data) {
            compare(data.tip.delay, data.delay);
            mouseMove(data.target, 10, 10);
            tryCompare(data.target, "hovered", true);
            // Nobody opens it: the hover alone shows it, after the delay.
            verify(!data.tip.visible);
            tryCompare(data.tip, "visible", true, data.delay + 5000);

            compare(data.tip.x, Math.round((data.target.width - data.tip.implicitWidth) / 2));
            compare(data.tip.y, -data.tip.implicitHeight - 3);
            verify(Qt.colorEqual(data.tip.contentItem.color, "#244D7F"));
            compare(data.tip.contentItem.font.pixelSize, 12);

            mouseMove(root, 5, 5);
            tryCompare(data.tip, "visible", false);
        }
    }

    TestCase {
        name: "Dialog"
        when: windowShown

        function openDialog(properties) {
            var dialog = createTemporaryObject(dialogComponent, root, properties);
            verify(dialog);
            dialog.open();
            tryCompare(dialog, "opened", true);
            return dialog;
        }

        function closeIcon(dialog) {
            var header = dialog.header;
            for (var i = 0; i < header.children.length; ++i) {
                if (header.children[i].iconSource !== undefined)
                    return header.children[i];
            }
            return null;
        }

        function test_closeIconFollowsAllowClose() {
            var closable = openDialog({});
            var icon = closeIcon(closable);
            verify(icon);
            verify(icon.visible);
            verify(!icon.sizeEffectEnabled);
            verify(String(icon.iconSource).endsWith("button_close_dialog.svg"));
            rejectedSpy.clear();
            rejectedSpy.target = closable;
            mouseClick(icon);
            compare(rejectedSpy.count, 1);
            tryCompare(closable, "visible", false);

            var fixed = openDialog({ allowClose: false });
            verify(!closeIcon(fixed).visible);
        }

        function test_buttonBoxOnlyWithButtons() {
            var plain = openDialog({});
            verify(!plain.footer.visible);

            var asking = openDialog({ standardButtons: Dialog.Yes | Dialog.No });
            verify(asking.footer.visible);
            compare(asking.footer.count, 2);
        }

        function test_headerAndContent() {
            var dialog = openDialog({});
            compare(dialog.header.height, 33);
            verify(Qt.colorEqual(dialog.header.color, "#5A87C5"));
            compare(dialog.contentItem.text, "Are you sure?");
            compare(dialog.contentItem.wrapMode, Text.WordWrap);
            verify(Qt.colorEqual(dialog.contentItem.color, "#244D7F"));
            // Centred in the window's overlay.
            compare(dialog.parent, Overlay.overlay);
            compare(dialog.x, Math.round((dialog.parent.width - dialog.width) / 2));
            compare(dialog.y, Math.round((dialog.parent.height - dialog.height) / 2));
        }
    }

    SignalSpy {
        id: rejectedSpy
        signalName: "rejected"
    }

    TestCase {
        name: "DialogButtonBox"
        when: windowShown

        function test_singleButtonAtTheRightHalfWide() {
            var box = createTemporaryObject(boxComponent, root, { standardButtons: DialogButtonBox.Ok });
            tryCompare(box, "count", 1);
            var item = box.itemAt(0);
            fuzzyCompare(item.width, box.availableWidth / 2, 0.5);
            var right = item.mapToItem(box, item.width, 0).x;
            fuzzyCompare(right, box.width - box.rightPadding, 0.5);
            compare(item.leftPadding, 12);
            compare(item.rightPadding, 12);
        }

        function test_severalButtons() {
            var box = createTemporaryObject(boxComponent, root, { standardButtons: DialogButtonBox.Yes | DialogButtonBox.No });
            tryCompare(box, "count", 2);
            compare(box.itemAt(0).leftPadding, 8);
            compare(box.itemAt(1).rightPadding, 8);
            compare(box.spacing, 12);
        }
    }
}
