// Reads every property path of the search bar through the three context
// objects, as the window does, and calls every slot of the controller.
//
// A property named "ctx_a_b_c" binds modelContext.a.b.c and one named
// "app_a" binds applicationModel.a; a number segment picks a list element
// and "length" a list's size. The test resolves the same paths in C++.
import QtQuick 2.12
import ch.orlaxe.vumo 1.0

Item {
    id: root

    // --- applicationModel ------------------------------------------------------
    readonly property bool app_debug: applicationModel.debug
    readonly property bool app_visible: applicationModel.visible
    readonly property int app_screenNr: applicationModel.screenNr
    readonly property bool app_hideOnDeactivation: applicationModel.hideOnDeactivation
    readonly property var app_searchTextEdit: applicationModel.searchTextEdit
    readonly property bool app_isSynchronizing: applicationModel.isSynchronizing
    readonly property string app_version: applicationModel.version
    readonly property int app_availableServices_length: applicationModel.availableServices.length
    readonly property bool app_isWinOS: applicationModel.isWinOS
    readonly property bool app_isMacOS: applicationModel.isMacOS
    readonly property string app_qtVersion: applicationModel.qtVersion

    // --- input line ----------------------------------------------------------------
    readonly property InputBarModel ctx_inputBarModel: modelContext.inputBarModel
    readonly property string ctx_inputBarModel_vekaNumber: modelContext.inputBarModel.vekaNumber
    readonly property string ctx_inputBarModel_input: modelContext.inputBarModel.input
    readonly property string ctx_inputBarModel_cardHolderName: modelContext.inputBarModel.cardHolderName

    // --- patient ---------------------------------------------------------------------
    readonly property PatientModel ctx_patientModel: modelContext.patientModel
    readonly property string ctx_patientModel_name: modelContext.patientModel.name
    readonly property string ctx_patientModel_birthdate: modelContext.patientModel.birthdate
    readonly property string ctx_patientModel_gender: modelContext.patientModel.gender
    readonly property string ctx_patientModel_ahv: modelContext.patientModel.ahv
    readonly property string ctx_patientModel_address: modelContext.patientModel.address
    readonly property string ctx_patientModel_zipCode: modelContext.patientModel.zipCode
    readonly property string ctx_patientModel_city: modelContext.patientModel.city
    readonly property var ctx_patientModel_cardData_available: modelContext.patientModel.cardData.available
    readonly property var ctx_patientModel_cardData_name: modelContext.patientModel.cardData.name
    readonly property var ctx_patientModel_cardData_birthdate: modelContext.patientModel.cardData.birthdate
    readonly property var ctx_patientModel_cardData_address: modelContext.patientModel.cardData.address
    readonly property var ctx_patientModel_cardData_zipCode: modelContext.patientModel.cardData.zipCode
    readonly property var ctx_patientModel_cardData_city: modelContext.patientModel.cardData.city
    readonly property var ctx_patientModel_cardData_validUntil: modelContext.patientModel.cardData.validUntil
    readonly property var ctx_patientModel_cardData_cardNumber: modelContext.patientModel.cardData.cardNumber
    readonly property var ctx_patientModel_cardData_ahv: modelContext.patientModel.cardData.ahv

    readonly property InsuranceModel ctx_patientModel_veka: modelContext.patientModel.veka
    readonly property bool ctx_patientModel_veka_available: modelContext.patientModel.veka.available
    readonly property string ctx_patientModel_veka_name: modelContext.patientModel.veka.name
    readonly property string ctx_patientModel_veka_firstName: modelContext.patientModel.veka.firstName
    readonly property string ctx_patientModel_veka_lastName: modelContext.patientModel.veka.lastName
    readonly property string ctx_patientModel_veka_birthdate: modelContext.patientModel.veka.birthdate
    readonly property string ctx_patientModel_veka_gender: modelContext.patientModel.veka.gender
    readonly property string ctx_patientModel_veka_ahv: modelContext.patientModel.veka.ahv
    readonly property string ctx_patientModel_veka_cardNumber: modelContext.patientModel.veka.cardNumber
    readonly property var ctx_patientModel_veka_address_address: modelContext.patientModel.veka.address.address
    readonly property var ctx_patientModel_veka_address_zipCode: modelContext.patientModel.veka.address.zipCode
    readonly property var ctx_patientModel_veka_address_city: modelContext.patientModel.veka.address.city
    readonly property var ctx_patientModel_veka_insurer_name: modelContext.patientModel.veka.insurer.name
    readonly property var ctx_patientModel_veka_insurer_address: modelContext.patientModel.veka.insurer.address
    readonly property var ctx_patientModel_veka_insurer_zipCode: modelContext.patientModel.veka.insurer.zipCode
    readonly property var ctx_patientModel_veka_insurer_city: modelContext.patientModel.veka.insurer.city
    readonly property var ctx_patientModel_veka_insurer_phone: modelContext.patientModel.veka.insurer.phone
    readonly property CoveragesModel ctx_patientModel_veka_coverages: modelContext.patientModel.veka.coverages
    // get() carries no change signal: read on demand.
    function firstCoverageDescription() { return modelContext.patientModel.veka.coverages.get(0).description }

    readonly property MyVaccinesModel ctx_patientModel_myvaccines: modelContext.patientModel.myvaccines
    readonly property bool ctx_patientModel_myvaccines_available: modelContext.patientModel.myvaccines.available
    readonly property bool ctx_patientModel_myvaccines_matchesAvailable: modelContext.patientModel.myvaccines.matchesAvailable
    readonly property bool ctx_patientModel_myvaccines_isSearching: modelContext.patientModel.myvaccines.isSearching
    readonly property bool ctx_patientModel_myvaccines_serviceAbsent: modelContext.patientModel.myvaccines.serviceAbsent
    readonly property int ctx_patientModel_myvaccines_statusCode: modelContext.patientModel.myvaccines.statusCode
    readonly property string ctx_patientModel_myvaccines_description: modelContext.patientModel.myvaccines.description
    readonly property string ctx_patientModel_myvaccines_name: modelContext.patientModel.myvaccines.name
    readonly property string ctx_patientModel_myvaccines_birthDate: modelContext.patientModel.myvaccines.birthDate
    readonly property string ctx_patientModel_myvaccines_gender: modelContext.patientModel.myvaccines.gender
    readonly property string ctx_patientModel_myvaccines_address: modelContext.patientModel.myvaccines.address
    readonly property string ctx_patientModel_myvaccines_zipCode: modelContext.patientModel.myvaccines.zipCode
    readonly property string ctx_patientModel_myvaccines_city: modelContext.patientModel.myvaccines.city
    readonly property string ctx_patientModel_myvaccines_ahv: modelContext.patientModel.myvaccines.ahv
    readonly property string ctx_patientModel_myvaccines_card: modelContext.patientModel.myvaccines.card
    readonly property int ctx_patientModel_myvaccines_recommendations_length: modelContext.patientModel.myvaccines.recommendations.length
    readonly property var ctx_patientModel_myvaccines_recommendations_0: modelContext.patientModel.myvaccines.recommendations[0]
    readonly property SearchListModel ctx_patientModel_myvaccines_matchingPatients: modelContext.patientModel.myvaccines.matchingPatients
    readonly property int ctx_patientModel_myvaccines_possibleOrgs_length: modelContext.patientModel.myvaccines.possibleOrgs.length
    readonly property var ctx_patientModel_myvaccines_possibleOrgs_0_orgName: (modelContext.patientModel.myvaccines.possibleOrgs[0] || {}).orgName
    readonly property var ctx_patientModel_myvaccines_possibleOrgs_0_orgId: (modelContext.patientModel.myvaccines.possibleOrgs[0] || {}).orgId
    readonly property int ctx_patientModel_myvaccines_grantedOrgs_length: modelContext.patientModel.myvaccines.grantedOrgs.length
    readonly property var ctx_patientModel_myvaccines_grantedOrgs_0_gln: (modelContext.patientModel.myvaccines.grantedOrgs[0] || {}).gln
    readonly property var ctx_patientModel_myvaccines_grantedOrgs_0_orgId: (modelContext.patientModel.myvaccines.grantedOrgs[0] || {}).orgId
    readonly property var ctx_patientModel_myvaccines_grantedOrgs_0_name: (modelContext.patientModel.myvaccines.grantedOrgs[0] || {}).name
    readonly property var ctx_patientModel_myvaccines_grantedOrgs_0_orgName: (modelContext.patientModel.myvaccines.grantedOrgs[0] || {}).orgName

    // --- previews and user -----------------------------------------------------------------
    readonly property PatientPreviewModel ctx_patientPreviewModel: modelContext.patientPreviewModel
    readonly property string ctx_patientPreviewModel_displayName: modelContext.patientPreviewModel.displayName
    readonly property string ctx_patientPreviewModel_birthdate: modelContext.patientPreviewModel.birthdate
    readonly property string ctx_patientPreviewModel_gender: modelContext.patientPreviewModel.gender
    readonly property string ctx_patientPreviewModel_address: modelContext.patientPreviewModel.address
    readonly property string ctx_patientPreviewModel_postalCode: modelContext.patientPreviewModel.postalCode
    readonly property string ctx_patientPreviewModel_city: modelContext.patientPreviewModel.city
    readonly property string ctx_patientPreviewModel_ahv: modelContext.patientPreviewModel.ahv
    readonly property string ctx_patientPreviewModel_card: modelContext.patientPreviewModel.card
    readonly property VekaPreviewModel ctx_patientPreviewModel_vekaPreviewModel: modelContext.patientPreviewModel.vekaPreviewModel
    readonly property bool ctx_patientPreviewModel_vekaPreviewModel_connected: modelContext.patientPreviewModel.vekaPreviewModel.connected
    readonly property MyvPreviewModel ctx_patientPreviewModel_myvPreviewModel: modelContext.patientPreviewModel.myvPreviewModel
    readonly property bool ctx_patientPreviewModel_myvPreviewModel_connected: modelContext.patientPreviewModel.myvPreviewModel.connected
    readonly property string ctx_patientPreviewModel_myvPreviewModel_dossierName: modelContext.patientPreviewModel.myvPreviewModel.dossierName
    readonly property bool ctx_patientPreviewModel_vumoCardAvailable: modelContext.patientPreviewModel.vumoCardAvailable

    readonly property ProfilePreviewModel ctx_profilePreviewModel: modelContext.profilePreviewModel
    readonly property string ctx_profilePreviewModel_name: modelContext.profilePreviewModel.name
    readonly property int ctx_profilePreviewModel_credentials_length: modelContext.profilePreviewModel.credentials.length
    readonly property var ctx_profilePreviewModel_credentials_0_name: (modelContext.profilePreviewModel.credentials[0] || {}).name
    readonly property var ctx_profilePreviewModel_credentials_0_gln: (modelContext.profilePreviewModel.credentials[0] || {}).gln
    readonly property var ctx_profilePreviewModel_credentials_0_zsr: (modelContext.profilePreviewModel.credentials[0] || {}).zsr
    readonly property var ctx_profilePreviewModel_credentials_0_myvOrg: (modelContext.profilePreviewModel.credentials[0] || {}).myvOrg
    readonly property var ctx_profilePreviewModel_credentials_0_service: (modelContext.profilePreviewModel.credentials[0] || {}).service

    readonly property UserProfileModel ctx_userModel: modelContext.userModel
    readonly property string ctx_userModel_name: modelContext.userModel.name
    readonly property string ctx_userModel_gln: modelContext.userModel.gln
    readonly property string ctx_userModel_zsr: modelContext.userModel.zsr
    readonly property string ctx_userModel_myvOrg: modelContext.userModel.myvOrg
    readonly property int ctx_userModel_myvOrgs_length: modelContext.userModel.myvOrgs.length
    readonly property var ctx_userModel_myvOrgs_0: modelContext.userModel.myvOrgs[0]

    // --- search lists and dialogs ------------------------------------------------------------
    readonly property SearchListModel ctx_searchListModel: modelContext.searchListModel
    readonly property FilteredSearchListModel ctx_filteredSearchListModel: modelContext.filteredSearchListModel
    readonly property int ctx_filteredSearchListModel_count: modelContext.filteredSearchListModel.count
    readonly property int ctx_filteredSearchListModel_excludedTags_length: modelContext.filteredSearchListModel.excludedTags.length
    readonly property var ctx_filteredSearchListModel_excludedTags_0: modelContext.filteredSearchListModel.excludedTags[0]
    readonly property int ctx_filteredSearchListModel_allowedTags_length: modelContext.filteredSearchListModel.allowedTags.length

    readonly property MyVaccinesCreateDossierDialogModel ctx_myVaccinesCreateDossierDialogModel: modelContext.myVaccinesCreateDossierDialogModel
    readonly property string ctx_myVaccinesCreateDossierDialogModel_state: modelContext.myVaccinesCreateDossierDialogModel.state
    readonly property string ctx_myVaccinesCreateDossierDialogModel_statusMessage: modelContext.myVaccinesCreateDossierDialogModel.statusMessage
    readonly property MyVaccinesGrantAccessDialogModel ctx_myVaccinesGrantAccessDialogModel: modelContext.myVaccinesGrantAccessDialogModel
    readonly property string ctx_myVaccinesGrantAccessDialogModel_state: modelContext.myVaccinesGrantAccessDialogModel.state
    readonly property string ctx_myVaccinesGrantAccessDialogModel_statusMessage: modelContext.myVaccinesGrantAccessDialogModel.statusMessage

    // Rows by role name, as the window's delegates read them.
    function rows(repeater) {
        var lines = []
        for (var i = 0; i < repeater.count; ++i)
            lines.push(repeater.itemAt(i).line)
        return lines.join("\n")
    }
    function hitRows() { return rows(hits) }
    function filteredRows() { return rows(filteredHits) }
    function dossierRows() { return rows(dossiers) }
    function coverageRows() { return rows(coverageList) }

    Component {
        id: hitDelegate
        Item { property string line: [displayName, icon, tags.join(","), oid, source].join("|") }
    }
    Repeater { id: hits; model: modelContext.searchListModel; delegate: hitDelegate }
    Repeater { id: filteredHits; model: modelContext.filteredSearchListModel; delegate: hitDelegate }
    Repeater { id: dossiers; model: modelContext.patientModel.myvaccines.matchingPatients; delegate: hitDelegate }
    Repeater {
        id: coverageList
        model: modelContext.patientModel.veka.coverages
        Item { property string line: category + "|" + description }
    }

    // The controller's slots, in their order, as the window calls them.
    function callEverySlot() {
        searchBarController.setInput("Mus")
        searchBarController.setCardNumber("80756000080000000017")
        searchBarController.setPatientFromCard()
        searchBarController.selectItem("veka_4711")
        searchBarController.setItem("veka_4711")
        searchBarController.setPatient(JSON.stringify({ "resourceType": "Patient", "id": "veka_1",
                                                        "name": [{ "family": "Müller", "given": ["Jürg"] }] }))
        searchBarController.resetUser()
        searchBarController.resetPatient()
        searchBarController.resetLastContextSetting()
        searchBarController.openDossier()
        searchBarController.openDossierAs("7601000000001", "21")
        searchBarController.addMatchingItemToPatient("myv_91")
        searchBarController.grantAccessForOrgToPatient("myv_91", "21")
        searchBarController.createDossierForOrg("21", "Anna", "Muster", "01.02.1980", "female",
                                                "80756000080000000017", "756.1234.5678.97", "Weg 1", "8001", "Zürich")
    }
}
