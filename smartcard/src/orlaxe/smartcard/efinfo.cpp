#include "efinfo.h"

namespace orlaxe {
namespace smartcard {

void EFInfo::Parse(const unsigned char *data, unsigned long length)
{
    if (!data || length == 0)
        return;
    unsigned long pos = 0;
    while (pos + 1 < length) {
        const unsigned char tag = data[pos];
        const unsigned long valueLength = data[pos + 1];
        const unsigned long valueStart = pos + 2;
        const unsigned long present = length - valueStart < valueLength ? length - valueStart : valueLength;
        const unsigned char *value = data + valueStart;

        if (tag == 0x62) {
            // Template: its contents follow as the next elements.
            pos = valueStart;
            continue;
        }
        if (tag == 0x82) {
            // A descriptor cut short by the end of the data is not used.
            if (present == valueLength) {
                if (valueLength == 3) {
                    maxRecordSize = value[2];
                } else if (valueLength >= 4 && valueLength <= 6) {
                    maxRecordSize = quint64(value[2]) * 256 + value[3];
                    if (valueLength == 5)
                        numberOfRecords = value[4];
                    else if (valueLength == 6)
                        numberOfRecords = quint64(value[4]) * 256 + value[5];
                }
            }
        } else if (tag == 0xA5) {
            proprietary.assign(reinterpret_cast<const char *>(value), present);
        }
        // Everything else, the proprietary template included, is skipped
        // whole so that a descriptor after it is still found.
        pos = valueStart + valueLength;
    }
}

} // namespace smartcard
} // namespace orlaxe
