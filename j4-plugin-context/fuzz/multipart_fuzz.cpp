// Any bytes as an upload to a context's file store: the first line is the
// request's Content-Type, whose boundary parameter names the delimiter, the
// rest the body. Never a crash, and what the parser returns holds: an error
// exactly when there is no file, every file named, every content taken from
// the body.
#include "fuzzreach.h"

#include "../src/multipartfiles.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? input : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    const QString delimiter = MultipartFiles::delimiterFromContentType(QString::fromUtf8(contentType));
    if (!delimiter.isEmpty() && !delimiter.startsWith(QLatin1String("--")))
        std::abort();

    fuzzreach::reached();
    MultipartFiles parser(delimiter, body);
    const QMap<QString, QByteArray> files = parser.getFiles();
    if (files.isEmpty() == parser.errorString().isEmpty())
        std::abort();
    if (delimiter.isEmpty() && !files.isEmpty())
        std::abort();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key().isEmpty() || !body.contains(it.value()))
            std::abort();
    }
    return 0;
}
