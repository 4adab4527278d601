#include "vumoexception.h"

namespace vumo {

VumoException::VumoException(const QString &text, int32_t code)
    : std::runtime_error(text.toStdString())
    , m_code(code)
{
}

} // namespace vumo
