import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

Item {
    id: root
    width: 400
    height: 300

    TextField {
        id: cardNumber
        validator: RegularExpressionValidator { regularExpression: /[0-9]{13}/ }
    }

    CheckBox {
        id: checkBox
        y: 50
        text: "Remember"
        tristate: true
    }

    BusyIndicator {
        id: busy
        y: 100
        running: false
    }

    TestCase {
        name: "TextField"
        when: windowShown

        function test_validatorDecidesTheColour_data() {
            return [
                { tag: "letter", text: "12a", acceptable: false },
                { tag: "too short", text: "123456789012", acceptable: false },
                { tag: "thirteen digits", text: "1234567890123", acceptable: true },
            ];
        }

        function test_validatorDecidesTheColour(data) {
            cardNumber.text = data.text;
            compare(cardNumber.acceptableInput, data.acceptable);
            var expected = data.acceptable ? cardNumber.palette.text : "red";
            verify(Qt.colorEqual(cardNumber.color, expected), data.tag + ": " + cardNumber.color);
        }

        function test_underline() {
            var line = cardNumber.background.children[0];
            cardNumber.focus = false;
            verify(Qt.colorEqual(line.color, "#B2B2B2"));
            cardNumber.forceActiveFocus();
            verify(Qt.colorEqual(line.color, "#A2A2A2"));
            compare(line.height, 1);
            compare(line.y, cardNumber.background.height - 1);
            verify(Qt.colorEqual(cardNumber.selectionColor, "#5A87C5"));
            verify(Qt.colorEqual(cardNumber.selectedTextColor, "white"));
        }
    }

    TestCase {
        name: "CheckBox"
        when: windowShown

        function test_indicatorPerState_data() {
            return [
                { tag: "checked", state: Qt.Checked, image: "check_box_checked.svg" },
                { tag: "unchecked", state: Qt.Unchecked, image: "check_box_unchecked.svg" },
                { tag: "partially checked", state: Qt.PartiallyChecked, image: "" },
            ];
        }

        function test_indicatorPerState(data) {
            checkBox.checkState = data.state;
            var indicator = checkBox.indicator;
            compare(indicator.width, 18);
            compare(indicator.height, 18);
            if (data.image === "") {
                compare(String(indicator.source), "");
                compare(indicator.status, Image.Null);
            } else {
                verify(String(indicator.source).endsWith("/Vumo/" + data.image), String(indicator.source));
                tryCompare(indicator, "status", Image.Ready);
            }
            verify(Qt.colorEqual(checkBox.contentItem.color, "#244D7F"));
        }
    }

    TestCase {
        name: "BusyIndicator"
        when: windowShown

        function test_fadesOut() {
            var drawing = busy.contentItem;
            compare(drawing.width, 25);
            compare(drawing.height, 25);
            verify(!drawing.visible);

            busy.running = true;
            verify(drawing.visible);
            tryCompare(drawing, "opacity", 1);

            busy.running = false;
            // Still drawn while it fades, gone once the fade has ended.
            verify(drawing.visible);
            tryVerify(function () { return drawing.opacity > 0 && drawing.opacity < 1; }, 1000);
            verify(drawing.visible);
            tryCompare(drawing, "visible", false);
            compare(drawing.opacity, 0);
        }
    }
}
