#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUiLibModelSysTrayAccountModelLogging)

// State of the cloud-account dialog: whether the account entry is offered,
// which page is shown ("loginprompt", "loginpromptworking", "accountPage")
// and the texts of those pages. The password typed into the login form is
// kept only for the form and is never logged.
class AccountDialogModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString loginName READ loginName WRITE setLoginName NOTIFY loginNameChanged)
    Q_PROPERTY(QString loginPassword READ loginPassword WRITE setLoginPassword NOTIFY loginPasswordChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountNameChanged)

public:
    // The second text of the login records is filled by no sender and read
    // by no page operation; it keeps the records' three-text layout.
    struct LoginPageData
    {
        QString loginName;
        QString reserved;
        QString errorMessage;
    };

    struct LoginPageWorkingData
    {
        QString loginName;
        QString reserved;
    };

    struct AccountPageData
    {
        QString accountName;
    };

    explicit AccountDialogModel(QObject *parent = nullptr);
    ~AccountDialogModel() override;

    bool enabled() const { return m_enabled; }
    const QString &state() const { return m_state; }
    const QString &loginName() const { return m_loginName; }
    const QString &loginPassword() const { return m_loginPassword; }
    const QString &errorMessage() const { return m_errorMessage; }
    const QString &accountName() const { return m_accountName; }

    // Announces on every call, so the tray re-reads the entry's visibility.
    void setEnabled(bool enabled);

    // Each page operation writes its texts before the state, so a page that
    // follows the state finds its texts already set; texts it does not name
    // keep their values.
    void setLoginPage(LoginPageData data);
    void setLoginPageWorking(LoginPageWorkingData data);
    void setAccountPage(AccountPageData data);

    void setErrorMessage(QString errorMessage);
    void setLoginName(QString loginName);
    void setState(QString state);
    void setAccountName(QString accountName);
    void setLoginPassword(QString loginPassword);

signals:
    void enabledChanged(bool enabled);
    void stateChanged(QString state);
    void loginNameChanged(QString loginName);
    void loginPasswordChanged(QString loginPassword);
    void errorMessageChanged(QString errorMessage);
    void accountNameChanged(QString accountName);

private:
    bool m_enabled = false;
    QString m_state;
    QString m_loginName;
    QString m_loginPassword;
    QString m_errorMessage;
    QString m_accountName;
};
