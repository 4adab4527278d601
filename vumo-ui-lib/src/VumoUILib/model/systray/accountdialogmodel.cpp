/*
 * Drives a dialog by a state text and the texts its pages show. The page operations pass fields of
 * their record through the single setters and end with setState; those setters emit when
 * storeIfChanged returns true. setEnabled stands apart and emits without that test.
 */
#include <VumoUILib/model/systray/accountdialogmodel.h>

#include <VumoUILib/model/systray/changedvalue.h>

Q_LOGGING_CATEGORY(ChOrlaxeVumoUiLibModelSysTrayAccountModelLogging,
                   "ch.orlaxe.vumo.vumoui.model.systray.accountmodel")

namespace {
const QString loginPromptState = QStringLiteral("loginprompt");
const QString loginPromptWorkingState = QStringLiteral("loginpromptworking");
const QString accountPageState = QStringLiteral("accountPage");
} // namespace

// The first state is set without a signal, so a view has to read the property once to learn its
// starting page.
AccountDialogModel::AccountDialogModel(QObject *parent) : QObject(parent), m_state(loginPromptState) {}

AccountDialogModel::~AccountDialogModel() = default;

void AccountDialogModel::setEnabled(bool enabled)
{
    m_enabled = enabled;
    emit enabledChanged(m_enabled);
}

// Coming from "loginpromptworking", this returns the dialog to "loginprompt"; an empty
// errorMessage in the record clears an earlier error.
void AccountDialogModel::setLoginPage(LoginPageData data)
{
    setErrorMessage(data.errorMessage);
    setLoginName(data.loginName);
    setState(loginPromptState);
}

// This record carries no error text, so one from an earlier try stays stored during the login.
void AccountDialogModel::setLoginPageWorking(LoginPageWorkingData data)
{
    setLoginName(data.loginName);
    setState(loginPromptWorkingState);
}

void AccountDialogModel::setAccountPage(AccountPageData data)
{
    setAccountName(data.accountName);
    setState(accountPageState);
}

void AccountDialogModel::setErrorMessage(QString errorMessage)
{
    if (storeIfChanged(m_errorMessage, errorMessage))
        emit errorMessageChanged(m_errorMessage);
}

void AccountDialogModel::setLoginName(QString loginName)
{
    if (storeIfChanged(m_loginName, loginName))
        emit loginNameChanged(m_loginName);
}

void AccountDialogModel::setState(QString state)
{
    if (storeIfChanged(m_state, state))
        emit stateChanged(m_state);
}

void AccountDialogModel::setAccountName(QString accountName)
{
    if (storeIfChanged(m_accountName, accountName))
        emit accountNameChanged(m_accountName);
}

void AccountDialogModel::setLoginPassword(QString loginPassword)
{
    if (storeIfChanged(m_loginPassword, loginPassword))
        emit loginPasswordChanged(m_loginPassword);
}
