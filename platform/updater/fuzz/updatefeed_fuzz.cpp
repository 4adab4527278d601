// Any bytes as the update feed: read as RSS, and each item's version
// compared as the updater compares it. Never a crash, a hang or a leak; an
// item read has a valid version and a web link, and a failed read names
// its reason.
#include "fuzzreach.h"

#include <updater/updatefeed.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    QList<updater::UpdateItem> items;
    QString error;
    fuzzreach::reached();
    if (!updater::parseUpdateFeed(text, &items, &error)) {
        check(!error.isEmpty(), "a failure has a reason");
        return 0;
    }
    for (const updater::UpdateItem &item : items) {
        check(updater::isValidVersion(item.version), "an item's version is valid");
        const QString scheme = item.link.scheme();
        check(scheme == QLatin1String("http") || scheme == QLatin1String("https"), "an item's link is a web link");
        check(updater::compareVersions(item.version, item.version) == 0, "a version equals itself");
        const int forward = updater::compareVersions(item.version, QStringLiteral("4.1.15"));
        const int backward = updater::compareVersions(QStringLiteral("4.1.15"), item.version);
        check((forward > 0) == (backward < 0) && (forward == 0) == (backward == 0), "comparison is antisymmetric");
    }
    return 0;
}
