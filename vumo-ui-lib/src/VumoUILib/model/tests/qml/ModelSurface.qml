// Reads the search-bar view models the way the window does: a binding on
// every property, the list models' roles in delegates and a handler for every
// signal, which uses the signal's argument names where it has them.
import QtQuick 2.12
import ch.orlaxe.vumo 1.0

Item {
    id: root

    property var events: []
    function record(line) { events.push(line) }
    function takeEvents() { var taken = events; events = []; return taken.join("\n") }

    // --- applicationModel --------------------------------------------------
    readonly property bool appDebug: applicationModel.debug
    readonly property bool appVisible: applicationModel.visible
    readonly property int appScreenNr: applicationModel.screenNr
    readonly property bool appHideOnDeactivation: applicationModel.hideOnDeactivation
    readonly property var appSearchTextEdit: applicationModel.searchTextEdit
    readonly property bool appIsSynchronizing: applicationModel.isSynchronizing
    readonly property string appVersion: applicationModel.version
    readonly property var appAvailableServices: applicationModel.availableServices
    // Platform and Qt version carry no change signal: read once.
    readonly property bool appIsWinOS: applicationModel.isWinOS
    readonly property bool appIsMacOS: applicationModel.isMacOS
    readonly property string appQtVersion: applicationModel.qtVersion

    // --- inputBarModel -----------------------------------------------------
    readonly property string inputVekaNumber: inputBarModel.vekaNumber
    readonly property string inputInput: inputBarModel.input
    readonly property string inputCardHolderName: inputBarModel.cardHolderName

    // --- patientModel and its sub-models -------------------------------------
    readonly property string patientName: patientModel.name
    readonly property string patientBirthdate: patientModel.birthdate
    readonly property string patientGender: patientModel.gender
    readonly property string patientAhv: patientModel.ahv
    readonly property string patientAddress: patientModel.address
    readonly property string patientZipCode: patientModel.zipCode
    readonly property string patientCity: patientModel.city
    readonly property var patientCardData: patientModel.cardData
    readonly property bool patientCardAvailable: patientModel.cardData.available
    readonly property string patientCardNumber: patientModel.cardData.cardNumber

    readonly property InsuranceModel veka: patientModel.veka
    readonly property bool vekaAvailable: veka.available
    readonly property string vekaName: veka.name
    readonly property string vekaFirstName: veka.firstName
    readonly property string vekaLastName: veka.lastName
    readonly property string vekaBirthdate: veka.birthdate
    readonly property string vekaGender: veka.gender
    readonly property string vekaAhv: veka.ahv
    readonly property string vekaCardNumber: veka.cardNumber
    readonly property string vekaAddressCity: veka.address.city
    readonly property string vekaInsurerName: veka.insurer.name
    readonly property CoveragesModel coverages: veka.coverages
    readonly property var firstCoverage: coverages.get(0)

    readonly property MyVaccinesModel myv: patientModel.myvaccines
    readonly property bool myvAvailable: myv.available
    readonly property bool myvMatchesAvailable: myv.matchesAvailable
    readonly property bool myvIsSearching: myv.isSearching
    readonly property bool myvServiceAbsent: myv.serviceAbsent
    readonly property int myvStatusCode: myv.statusCode
    readonly property string myvDescription: myv.description
    readonly property string myvName: myv.name
    readonly property string myvBirthDate: myv.birthDate
    readonly property string myvGender: myv.gender
    readonly property string myvAddress: myv.address
    readonly property string myvZipCode: myv.zipCode
    readonly property string myvCity: myv.city
    readonly property string myvAhv: myv.ahv
    readonly property string myvCard: myv.card
    readonly property var myvRecommendations: myv.recommendations
    readonly property SearchListModel myvMatchingPatients: myv.matchingPatients
    readonly property var myvPossibleOrgs: myv.possibleOrgs
    readonly property var myvGrantedOrgs: myv.grantedOrgs

    // --- previews and user -----------------------------------------------------
    readonly property string previewDisplayName: patientPreviewModel.displayName
    readonly property string previewBirthdate: patientPreviewModel.birthdate
    readonly property string previewGender: patientPreviewModel.gender
    readonly property string previewAddress: patientPreviewModel.address
    readonly property string previewPostalCode: patientPreviewModel.postalCode
    readonly property string previewCity: patientPreviewModel.city
    readonly property string previewAhv: patientPreviewModel.ahv
    readonly property string previewCard: patientPreviewModel.card
    readonly property bool previewVumoCardAvailable: patientPreviewModel.vumoCardAvailable
    readonly property VekaPreviewModel vekaPreview: patientPreviewModel.vekaPreviewModel
    readonly property bool vekaPreviewConnected: vekaPreview.connected
    readonly property MyvPreviewModel myvPreview: patientPreviewModel.myvPreviewModel
    readonly property bool myvPreviewConnected: myvPreview.connected
    readonly property string myvPreviewDossierName: myvPreview.dossierName

    readonly property string profileName: profilePreviewModel.name
    readonly property var profileCredentials: profilePreviewModel.credentials
    readonly property string profileFirstService: profileCredentials.length > 0 ? profileCredentials[0].service : ""

    readonly property string userName: userModel.name
    readonly property string userGln: userModel.gln
    readonly property string userZsr: userModel.zsr
    readonly property string userMyvOrg: userModel.myvOrg
    readonly property var userMyvOrgs: userModel.myvOrgs

    // --- search lists -------------------------------------------------------------
    readonly property int filteredCount: filteredSearchListModel.count
    readonly property var filteredExcludedTags: filteredSearchListModel.excludedTags
    readonly property var filteredAllowedTags: filteredSearchListModel.allowedTags

    // --- dialogs ------------------------------------------------------------------
    readonly property string createDossierState: createDossierDialogModel.state
    readonly property string createDossierStatusMessage: createDossierDialogModel.statusMessage
    readonly property string grantAccessState: grantAccessDialogModel.state
    readonly property string grantAccessStatusMessage: grantAccessDialogModel.statusMessage

    // Rows by role name, as the window's delegates read them.
    function rows(repeater) {
        var lines = []
        for (var i = 0; i < repeater.count; ++i)
            lines.push(repeater.itemAt(i).line)
        return lines.join("\n")
    }
    function hitRows() { return rows(hits) }
    function dossierRows() { return rows(dossiers) }
    function coverageRows() { return rows(coverageList) }

    Component {
        id: hitDelegate
        Item { property string line: [displayName, icon, tags.join(","), oid, source].join("|") }
    }
    Repeater { id: hits; model: filteredSearchListModel; delegate: hitDelegate }
    Repeater { id: dossiers; model: myv.matchingPatients; delegate: hitDelegate }
    Repeater {
        id: coverageList
        model: coverages
        Item { property string line: category + "|" + description }
    }

    TextEdit { id: searchLine }
    function handOverTextDocument() { applicationModel.searchTextEdit = searchLine.textDocument }
    function isHandedOver() { return applicationModel.searchTextEdit === searchLine.textDocument }

    // Writes of properties the QML may not write: each must throw and change nothing.
    function assignReadOnly() {
        var attempts = [
            function() { patientPreviewModel.displayName = "changed" },
            function() { patientPreviewModel.vumoCardAvailable = true },
            function() { patientPreviewModel.vekaPreviewModel = null },
            function() { vekaPreview.connected = true },
            function() { myvPreview.connected = true },
            function() { filteredSearchListModel.count = 7 },
            function() { filteredSearchListModel.excludedTags = ["patient"] },
            function() { veka.available = true },
            function() { veka.name = "changed" },
            function() { veka.firstName = "changed" },
            function() { veka.insurer = { "name": "changed" } },
            function() { veka.coverages = null },
            function() { patientModel.veka = null },
            function() { myv.matchingPatients = null },
            function() { profilePreviewModel.name = "changed" },
            function() { profilePreviewModel.credentials = [] },
            function() { applicationModel.isMacOS = true },
            function() { applicationModel.qtVersion = "0" },
        ]
        var refused = 0
        for (var i = 0; i < attempts.length; ++i) {
            try {
                attempts[i]()
            } catch (error) {
                if (error instanceof TypeError)
                    ++refused
            }
        }
        return refused + "/" + attempts.length
    }

    // Writes the QML may make.
    function writeFromQml() {
        applicationModel.visible = true
        applicationModel.screenNr = 1
        inputBarModel.input = "Mus"
        veka.cardNumber = "80756000000000000001"
        myvPreview.dossierName = "AM-1"
        userModel.myvOrgs = ["Praxis A"]
        myv.grantedOrgs = [{ "gln": "7601000000000", "orgId": "42", "name": "Dr. Beispiel", "orgName": "Praxis A" }]
        patientModel.cardData = { "available": true, "cardNumber": "80756000000000000001" }
        createDossierDialogModel.state = "Success"
        patientModel.resetFields()
        myv.reset()
    }

    // --- every signal, by its argument names -----------------------------------------
    Connections {
        target: applicationModel
        function onVisibleChanged(visible) { record("app.visibleChanged " + visible) }
        function onScreenNrChanged(screen) { record("app.screenNrChanged " + screen) }
        function onHideOnDeactivationChanged(stayOnTop) { record("app.hideOnDeactivationChanged " + stayOnTop) }
        function onSearchTextEditChanged(document) { record("app.searchTextEditChanged " + (document !== null)) }
        function onNetworkAccessibleChanged() { record("app.networkAccessibleChanged") }
        function onDebugChanged() { record("app.debugChanged") }
        function onIsSynchronizingChanged() { record("app.isSynchronizingChanged") }
        function onVersionChanged() { record("app.versionChanged") }
        function onAvailableServicesChanged(availableServices) { record("app.availableServicesChanged " + availableServices) }
    }
    Connections {
        target: inputBarModel
        function onCardHolderNameChanged() { record("input.cardHolderNameChanged") }
        function onVekaNumberChanged(vekaNumber) { record("input.vekaNumberChanged " + vekaNumber) }
        function onInputChanged(input) { record("input.inputChanged " + input) }
    }
    Connections {
        target: patientModel
        function onNameChanged(name) { record("patient.nameChanged " + name) }
        function onBirthdateChanged(age) { record("patient.birthdateChanged " + age) }
        function onGenderChanged(gender) { record("patient.genderChanged " + gender) }
        function onAhvChanged(ahv) { record("patient.ahvChanged " + ahv) }
        function onAddressChanged() { record("patient.addressChanged") }
        function onZipCodeChanged() { record("patient.zipCodeChanged") }
        function onCityChanged() { record("patient.cityChanged") }
        function onCardDataChanged(cardData) { record("patient.cardDataChanged " + cardData.cardNumber) }
    }
    Connections {
        target: veka
        function onNameChanged(name) { record("veka.nameChanged " + name) }
        function onFirstNameChanged() { record("veka.firstNameChanged") }
        function onLastNameChanged() { record("veka.lastNameChanged") }
        function onBirthdateChanged(birthdate) { record("veka.birthdateChanged " + birthdate) }
        function onGenderChanged(gender) { record("veka.genderChanged " + gender) }
        function onAhvChanged(ahv) { record("veka.ahvChanged " + ahv) }
        function onCardNumberChanged() { record("veka.cardNumberChanged") }
        function onAddressChanged(address) { record("veka.addressChanged " + address.city) }
        function onInsurerChanged(insurer) { record("veka.insurerChanged " + insurer.name) }
        function onAvailableChanged() { record("veka.availableChanged") }
    }
    Connections {
        target: myv
        function onAvailableChanged() { record("myv.availableChanged") }
        function onMatchesAvailableChanged() { record("myv.matchesAvailableChanged") }
        function onNothingFoundChanged() { record("myv.nothingFoundChanged") }
        function onIsSearchingChanged() { record("myv.isSearchingChanged") }
        function onServiceAbsentChanged() { record("myv.serviceAbsentChanged") }
        function onStatusCodeChanged() { record("myv.statusCodeChanged") }
        function onDescriptionChanged() { record("myv.descriptionChanged") }
        function onNameChanged() { record("myv.nameChanged") }
        function onBirthDateChanged() { record("myv.birthDateChanged") }
        function onGenderChanged() { record("myv.genderChanged") }
        function onAddressChanged() { record("myv.addressChanged") }
        function onZipCodeChanged() { record("myv.zipCodeChanged") }
        function onCityChanged() { record("myv.cityChanged") }
        function onAhvChanged() { record("myv.ahvChanged") }
        function onCardChanged() { record("myv.cardChanged") }
        function onRecommendationsChanged() { record("myv.recommendationsChanged") }
        function onPossibleOrgsChanged() { record("myv.possibleOrgsChanged") }
        function onGrantedOrgsChanged() { record("myv.grantedOrgsChanged") }
    }
    Connections {
        target: patientPreviewModel
        function onDisplayNameChanged(name) { record("preview.displayNameChanged " + name) }
        function onBirthdateChanged(birthdate) { record("preview.birthdateChanged " + birthdate) }
        function onGenderChanged(gender) { record("preview.genderChanged " + gender) }
        function onAddressChanged(address) { record("preview.addressChanged " + address) }
        function onPostalCodeChanged(postalCode) { record("preview.postalCodeChanged " + postalCode) }
        function onCityChanged(city) { record("preview.cityChanged " + city) }
        function onAhvChanged(ahv) { record("preview.ahvChanged " + ahv) }
        function onCardChanged(card) { record("preview.cardChanged " + card) }
        function onVumoCardAvailableChanged() { record("preview.vumoCardAvailableChanged") }
    }
    Connections {
        target: vekaPreview
        function onConnectedChanged(connected) { record("vekaPreview.connectedChanged " + connected) }
    }
    Connections {
        target: myvPreview
        function onConnectedChanged(connected) { record("myvPreview.connectedChanged " + connected) }
        function onDossierNameChanged() { record("myvPreview.dossierNameChanged") }
    }
    Connections {
        target: profilePreviewModel
        function onNameChanged(name) { record("profile.nameChanged " + name) }
        function onCredentialsChanged(credentials) { record("profile.credentialsChanged " + credentials.length) }
    }
    Connections {
        target: userModel
        function onNameChanged(name) { record("user.nameChanged " + name) }
        function onGlnChanged(gln) { record("user.glnChanged " + gln) }
        function onZsrChanged(zsr) { record("user.zsrChanged " + zsr) }
        function onMyvOrgChanged(myvOrg) { record("user.myvOrgChanged " + myvOrg) }
        function onMyvOrgsChanged(myvOrgs) { record("user.myvOrgsChanged " + myvOrgs) }
    }
    Connections {
        target: searchListModel
        function onRowCountChanged(rowCount) { record("list.rowCountChanged " + rowCount) }
    }
    Connections {
        target: filteredSearchListModel
        function onTagFilterChanged() { record("filtered.tagFilterChanged") }
        function onExcludedTagsChanged(excluded) { record("filtered.excludedTagsChanged " + excluded) }
        function onAllowedTagsChanged(allowed) { record("filtered.allowedTagsChanged " + allowed) }
        function onCountChanged() { record("filtered.countChanged") }
    }
    Connections {
        target: createDossierDialogModel
        function onStateChanged(state) { record("createDossier.stateChanged " + state) }
        function onStatusMessageChanged(message) { record("createDossier.statusMessageChanged " + message) }
    }
    Connections {
        target: grantAccessDialogModel
        function onStateChanged(state) { record("grantAccess.stateChanged " + state) }
        function onStatusMessageChanged(message) { record("grantAccess.statusMessageChanged " + message) }
    }
}
