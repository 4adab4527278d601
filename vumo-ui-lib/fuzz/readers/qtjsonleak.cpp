// Qt 5.15's JSON parser leaks on some malformed inputs (see
// tools/fuzz/lsan.supp). LeakSanitizer can only tell that leak by the
// "QJsonDocument::fromJson" frame, which the fast unwinder does not see
// through Qt (built without frame pointers), and the slow unwinder costs a
// reader target most of its speed. So the reader targets call Qt's parser
// through this definition, which takes the place of Qt's for the whole
// process: the parse itself runs with leak detection off, and only the
// parse. What the caller then does with the document (a copy kept on the
// heap, an object that never goes) is allocated outside it and still
// counts.
#include <QByteArray>
#include <QJsonDocument>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

QJsonDocument QJsonDocument::fromJson(const QByteArray &json, QJsonParseError *error)
{
    using Parse = QJsonDocument (*)(const QByteArray &, QJsonParseError *);
    static const Parse qtParse = [] {
        void *symbol = dlsym(RTLD_NEXT, "_ZN13QJsonDocument8fromJsonERK10QByteArrayP15QJsonParseError");
        if (!symbol) {
            std::fprintf(stderr, "Qt's JSON parser not found\n");
            std::abort();
        }
        return reinterpret_cast<Parse>(symbol);
    }();
    if (__lsan_disable)
        __lsan_disable();
    QJsonDocument document = qtParse(json, error);
    if (__lsan_enable)
        __lsan_enable();
    return document;
}
