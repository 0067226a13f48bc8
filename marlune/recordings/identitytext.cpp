#include "identitytext.h"

#include <QRegularExpression>

FrameIdentity parseIdentityText(const QString &text)
{
    FrameIdentity id;
    // The model line ends with an empty line; "IR Touch Device \r\nABC" is one name on two lines.
    const qsizetype modelEnd = text.indexOf(QLatin1StringView("\r\n\r\n"));
    if (modelEnd >= 0)
        id.model = text.left(modelEnd).remove(QLatin1StringView("\r\n")).trimmed();

    static const QRegularExpression hex(QStringLiteral("0x([0-9A-F]{4})\\r?$"), QRegularExpression::MultilineOption);
    QList<quint16> values;
    for (auto it = hex.globalMatch(text); it.hasNext() && values.size() < 3;)
        values << quint16(it.next().captured(1).toUInt(nullptr, 16));
    if (values.size() == 3) {
        id.vid = values[0];
        id.pid = values[1];
        id.pvn = values[2];
    }
    static const QRegularExpression sid(QStringLiteral("^SID: (.*?)\\r?$"), QRegularExpression::MultilineOption);
    static const QRegularExpression fid(QStringLiteral("^FID: (.*?)\\r?$"), QRegularExpression::MultilineOption);
    if (const auto m = sid.match(text); m.hasMatch())
        id.sid = m.captured(1);
    if (const auto m = fid.match(text); m.hasMatch())
        id.fid = m.captured(1);
    if (modelEnd < 0 || modelEnd > text.indexOf(QLatin1StringView("0x")))
        id.model.clear(); // no model line: the block starts with the VID line
    return id;
}
