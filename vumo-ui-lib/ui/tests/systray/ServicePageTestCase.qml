import QtQuick 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// What the tests of the service pages share: a page opened from the services
// list with the real models, its parts, typing and the dispatched actions
// with their payloads.
TrayTestCase {
    // The service's row on the services list and its key.
    property string serviceKey
    property string serviceRow
    // The page now open.
    property var page: null

    function openPage() {
        applicationModel.availableServices = [serviceKey];
        show();
        mouseClick(part("selectorGrid").itemAtIndex(1));
        tryCompare(part("pages"), "currentIndex", 1);
        tryCompare(part("pages").contentItem, "contentX", part("pages").width);
        mouseClick(part(serviceRow));
        var stack = part("servicesPage");
        compare(stack.depth, 2);
        page = stack.currentItem;
        testSupport.clear();
        return page;
    }

    function closePage() {
        part("servicesPage").pop(null);
        page = null;
        hide();
        testSupport.clearProfiles();
    }

    // A part of the page; dialogs by the page they were declared in.
    function pagePart(name, within) {
        var found = findChild(within || page, name);
        verify(found, name + " exists");
        return found;
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i]);
    }

    // Focuses a field by clicking it and types into it.
    function typeInto(field, text) {
        mouseClick(field);
        tryVerify(function () { return field.activeFocus; }, 5000, "the field has the focus");
        typeText(text);
    }

    // A row of a list view, once laid out.
    function rowOf(list, index) {
        list.forceLayout();
        tryVerify(function () { return list.itemAtIndex(index) !== null; }, 5000, "row " + index + " exists");
        return list.itemAtIndex(index);
    }

    function openProfile(index) {
        mouseClick(rowOf(pagePart("profileList"), index));
        tryCompare(pagePart("mainLayout"), "currentIndex", 1);
    }

    // The dispatched actions of one type, oldest first.
    function actionsOf(type) {
        return testSupport.actions().filter(function (action) { return action.type === type; });
    }

    function onlyActionOf(type) {
        var found = actionsOf(type);
        compare(found.length, 1, "one " + type);
        return found[0].payload;
    }
}
