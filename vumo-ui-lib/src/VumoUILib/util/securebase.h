#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QTimer>
#include <QUrl>

// Requests that carry secrets (codes, client secrets, tokens, registration
// codes, device keys, published keys and pass phrases) go only to HTTPS
// addresses. A base of another scheme comes from a setting: the request is
// refused with a warning that names the setting, and nothing is sent.
namespace securebase {

// True when the address must not carry secrets; the warning names the setting.
inline bool refuses(const QUrl &url, const QString &settingKey, const QLoggingCategory &category)
{
    if (url.scheme() == QLatin1String("https"))
        return false;
    qCWarning(category).noquote().nospace() << "Refused to send secrets over \"" << url.scheme()
                                            << "\": the setting \"" << settingKey
                                            << "\" must name an https address; nothing was sent.";
    return true;
}

inline QString refusal(const QString &settingKey)
{
    return QCoreApplication::translate("securebase", "The address in the setting %1 is not an HTTPS address.")
        .arg(settingKey);
}

// The request's failure signal with the refusal, once control is back in the
// event loop (as any answer comes), then the request ends as after an answer.
template<typename Request, typename... Arguments>
void report(Request *request, void (Request::*failure)(Arguments...), const QString &settingKey)
{
    const QString message = refusal(settingKey);
    QTimer::singleShot(0, request, [request, failure, message] {
        if constexpr (sizeof...(Arguments) == 1)
            emit(request->*failure)(message);
        else
            emit(request->*failure)();
        request->deleteLater();
    });
}

} // namespace securebase
