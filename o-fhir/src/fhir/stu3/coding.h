#pragma once

#include <QString>

namespace domain {

class Coding
{
public:
    Coding() = default;
    Coding(const Coding &) = default;
    Coding &operator=(const Coding &) = default;

    const QString &system() const { return m_system; }
    void setSystem(QString system) { m_system = std::move(system); }
    const QString &version() const { return m_version; }
    void setVersion(QString version) { m_version = std::move(version); }
    const QString &code() const { return m_code; }
    void setCode(QString code) { m_code = std::move(code); }
    const QString &display() const { return m_display; }
    void setDisplay(QString display) { m_display = std::move(display); }
    bool userSelected() const { return m_userSelected; }
    void setUserSelected(bool userSelected) { m_userSelected = userSelected; }

    // userSelected alone does not make a coding non-empty.
    bool isEmpty() const;

private:
    QString m_system;
    QString m_version;
    QString m_code;
    QString m_display;
    bool m_userSelected = false;
};

} // namespace domain
