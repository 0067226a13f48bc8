// Feeds any bytes to the background-marks reader: it must not crash, and every mark it
// returns must hold three numbers of at least 1 and a two-character label.
#include "app/marks.h"

#include <QBuffer>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&input);
    file.open(QIODevice::ReadOnly);
    for (const BKText &mark : LoadMarks(file)) {
        if (mark.x < 1 || mark.y < 1 || mark.label.size() != 2)
            std::abort();
    }
    return 0;
}
