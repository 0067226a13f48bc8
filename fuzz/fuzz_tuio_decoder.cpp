// Feeds any bytes to the TUIO decoder in both modes: nothing may crash or leak, and every
// point it reports carries a contact number and a colour slot of 1 to 31.
#include "tuiodecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TuioDecoder tuio11('T', 1920, 1080, [](const TuioDecoder::Point &p) {
        if (p.identifier < 1 || p.slot < 1 || p.slot > 31)
            std::abort();
    });
    static TuioDecoder tuio2('U', 1920, 1080, [](const TuioDecoder::Point &p) {
        if (p.identifier < 1 || p.slot < 1 || p.slot > 31)
            std::abort();
    });
    tuio11.dispatch(data, size);
    tuio2.dispatch(data, size);
    return 0;
}
