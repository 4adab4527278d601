#include "timespan.h"

namespace structure {
namespace qstring {

QString Timespan::create(const content::Timespan &timespan)
{
    return QString::number(timespan.seconds());
}

bool Timespan::parseAndFind(const QString &text, content::Timespan &timespan)
{
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    timespan = content::Timespan(ok ? seconds : 0);
    return true;
}

} // namespace qstring
} // namespace structure
