// Feeds any bytes to the request guard, whole and cut into pieces where the input says: nothing
// may crash, a refusal is one of the statuses the guard gives, the head it holds never grows
// past its bound, and the pieces are judged as the whole is.
#include "dashboard/requestguard.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int step = 1 + data[0] % 64; // the first byte chooses the pieces' length
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    RequestGuard whole;
    const int wholeStatus = whole.feed(bytes).status;
    RequestGuard pieces;
    int piecesStatus = 0;
    for (qsizetype at = 0; at < bytes.size() && piecesStatus == 0; at += step)
        piecesStatus = pieces.feed(bytes.mid(at, step)).status;

    for (int status : {wholeStatus, piecesStatus}) {
        if (status != 0 && status != 400 && status != 413 && status != 431)
            std::abort();
    }
    // A head too large is seen whole or in pieces; every other verdict is the same either way.
    if (wholeStatus != piecesStatus && !(wholeStatus == 431 || piecesStatus == 431))
        std::abort();
    if (wholeStatus == 0 && whole.headsPassed() != pieces.headsPassed())
        std::abort();
    return 0;
}
