import QtQuick 2.15

// What a details page does with the patient's vaccination record: open the
// dossier as a credential with access, connect a dossier the service found,
// or create a new one. Every page that offers them holds its own dialogs.
Item {
    id: root

    property var model
    property var controller
    property var context

    readonly property var myvaccines: model ? model.myvaccines : null

    // One credential with access opens the dossier at once; more ask which.
    function openDossier() {
        var granted = myvaccines.grantedOrgs
        if (granted.length === 1)
            controller.openDossierAs(granted[0].gln || "", granted[0].orgId || "")
        else if (granted.length > 1)
            openDialog.openDialog()
    }

    function openForPatient(oid) {
        grantDialog.patientId = oid
        grantDialog.start()
    }

    function createNew() {
        var veka = model.veka
        var address = veka.address
        createDialog.startWith(veka.firstName, veka.lastName, veka.birthdate, veka.gender,
                               model.cardData.cardNumber || "", veka.ahv, address.address || "",
                               address.zipCode || "", address.city || "", myvaccines.possibleOrgs)
    }

    MyVaccinesOpenDossierDialog {
        id: openDialog
        objectName: "openDossierDialog"
        model: root.myvaccines ? root.myvaccines.grantedOrgs : []
        onAccepted: root.controller.openDossierAs(selectedGln, selectedOrgId)
    }

    MyVaccinesGrantAccessDialog {
        id: grantDialog
        objectName: "grantAccessDialog"
        model: root.myvaccines ? root.myvaccines.possibleOrgs : []
        context: root.context
        onAccepted: root.controller.grantAccessForOrgToPatient(patientId, selectedOrgId)
    }

    MyVaccinesCreateDossierDialog {
        id: createDialog
        objectName: "createDossierDialog"
        context: root.context
        onFinished: root.controller.createDossierForOrg(selectedOrgId, firstName, lastName, birthDate, gender,
                                                        cardNumber, ahvNumber, address, zipCode, city)
    }
}
