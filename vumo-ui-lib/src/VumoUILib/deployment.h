#pragma once

// Values of the deployment that the user interface shows: the vendor's
// support and home pages and the maker's contact block of the About popup.
// Fictitious values of our own; a deployment replaces them here.
//
// QML reads them, with the vaccination-record service key, from the
// singleton Deployment of the module "ch.orlaxe.vumo" 1.0.

#include <VumoUILib/buildconstants.h>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace VumoUILib {
namespace deployment {

// "Help" in the tray popup's title bar.
inline QUrl supportPageUrl() { return QUrl(QStringLiteral("https://") + buildconstants::vendorHost() + QStringLiteral("/support/vumo")); }

// The address the About popup shows, and the page a click on it opens.
inline QString homePageText() { return buildconstants::vendorHost(); }
inline QUrl homePageUrl() { return QUrl(QStringLiteral("https://") + buildconstants::vendorHost()); }

// E-mail address, company, street, postcode and town, country: one a line.
inline QStringList contactLines()
{
    return {QStringLiteral("info@") + buildconstants::vendorHost().mid(4), QStringLiteral("Orlaxe AG"),
            QStringLiteral("Seestrasse 12"), QStringLiteral("8002 Zürich"), QStringLiteral("Switzerland")};
}

} // namespace deployment
} // namespace VumoUILib
