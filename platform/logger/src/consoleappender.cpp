#include "consoleappender.h"

#include <cstdio>

void ConsoleAppender::append(const LogRecord &record)
{
    const QByteArray text = formattedString(record).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
