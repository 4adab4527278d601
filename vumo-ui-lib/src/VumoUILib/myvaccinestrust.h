#pragma once

// The trust the vaccination-record service is verified with. The service
// asks for the practitioner's client certificate; its own certificate is
// checked against the system's authorities and those of an authority file
// the administrator names, never against authorities that arrive inside a
// credential (the vendor's answer or an imported file).

#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QString>

namespace myvtrust {

// Path of a PEM file of further authorities; unset by default.
inline QString authorityKey() { return QStringLiteral("myvaccines/authority"); }

// TLS for a request to the service: the credential's key and certificate,
// the process's (by default the system's) authorities plus the file's, the
// peer verified. A file that is named but cannot be read, or holds no
// certificate, adds nothing and is told in the log.
QSslConfiguration sslConfiguration(const QSslConfiguration &credential, const QLoggingCategory &category);

} // namespace myvtrust
