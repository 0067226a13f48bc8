// Feeds any bytes to the settings reader. Whatever it makes of them must survive a round trip
// through the writer unchanged.
#include "settings/settingsfile.h"

#include <QBuffer>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    SettingsFile reader;
    const TestSettings read = reader.readDocument(&in);

    QByteArray document;
    QBuffer out(&document);
    out.open(QIODevice::WriteOnly);
    reader.writeDocument(&out, read);
    out.close();
    out.open(QIODevice::ReadOnly);
    SettingsFile rereader;
    rereader.setKind(SmtpGKind); // other defaults, so a field the writer dropped would show
    if (!(rereader.readDocument(&out) == read))
        std::abort();
    return 0;
}
