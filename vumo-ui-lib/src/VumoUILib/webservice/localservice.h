#pragma once

// How the library reaches the local service: its address from the user
// settings and the trust every request to it is made with.

#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(localServiceLogging)

namespace webservice {

// User settings of the library naming the local service.
inline QString localServiceHostKey() { return QStringLiteral("vumoservice/host"); }
inline QString localServicePortKey() { return QStringLiteral("vumoservice/port"); }
inline QString localServiceAuthorityKey() { return QStringLiteral("vumoservice/authority"); }
inline QString localServiceProtocolKey() { return QStringLiteral("vumoservice/protocol"); }
// Unsafe, for tests only: true lets credentials (published keys and pass
// phrases) go to the local service over plain HTTP, where any local user who
// binds the port while the service is down receives them.
inline QString localServiceUnsafeHttpKey() { return QStringLiteral("vumoservice/unsafeAllowHttp"); }

// The service's host alias, mapped to the loopback in the hosts file, and its port.
inline QString defaultLocalServiceHost() { return QStringLiteral("local.vumo.orlaxe.ch"); }
inline int defaultLocalServicePort() { return 8743; }
inline QString defaultLocalServiceProtocol() { return QStringLiteral("https"); }

// "vumoservice/host", else the alias.
QString localServiceHost();
// "vumoservice/port" when it is a port number, else 8743.
int localServicePort();

// "vumoservice/protocol" when it is "http" or "https", else "https".
QString localServiceProtocol();
// "<protocol>://<host>:<port>" from the three settings above.
QString localServiceBaseUrl();
// The URL is the local service's: its port, at its host alias or the
// loopback (the names its certificate carries).
bool isLocalServiceUrl(const QUrl &url);
// "vumoservice/unsafeAllowHttp" is true.
bool localServiceAllowsUnsafeHttp();

// The user setting under the key when it is a port number, else the default
// (an invalid value is told in the log).
int portSetting(const QString &key, int defaultPort);

// The service's authority in root's identity folder: VUMO_IDENTITY_DIR, else
// the installed folder. With only OX_SYSTEM_ROOT set (a service run from a
// build, which makes its own identity), the one in the service's system-scope
// configuration directory under that root.
QString defaultLocalServiceAuthorityFile();
// "vumoservice/authority", else the default above.
QString localServiceAuthorityFile();

// TLS for a request to the local service: the system's authorities plus the
// ones in the authority file, the peer verified. Read anew on every call, so
// a renewed authority is taken; a missing or unreadable file leaves the
// system's authorities alone (and a warning).
QSslConfiguration localServiceSslConfiguration();

// A handshake with the local service failed on an authority this process does
// not know: the service may have made a new one since. Reads the authority
// file again, even when it looks unchanged, and returns the certificates it
// holds (none when it cannot be read). The next configuration trusts them.
QList<QSslCertificate> rereadLocalServiceAuthority();

} // namespace webservice
