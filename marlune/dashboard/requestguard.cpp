#include "requestguard.h"

#include <QRegularExpression>

RequestGuard::Refusal RequestGuard::feed(const QByteArray &bytes)
{
    qsizetype from = 0;
    while (from < bytes.size()) {
        // Only heads pass through here: no request has a body.
        const qsizetype end = bytes.indexOf("\r\n\r\n", from);
        const qsizetype upTo = end < 0 ? bytes.size() : end + 4;
        m_head += bytes.mid(from, upTo - from);
        from = upTo;
        if (m_head.size() > kMaxHead)
            return {431, QStringLiteral("the request head is too large")};
        // A head ends with an empty line (which may arrive split over two reads).
        const qsizetype headEnd = m_head.indexOf("\r\n\r\n");
        if (headEnd < 0)
            continue;
        const Refusal refusal = judgeHead();
        if (refusal.status != 0)
            return refusal;
        m_head.remove(0, headEnd + 4);
    }
    return {};
}

RequestGuard::Refusal RequestGuard::judgeHead() const
{
    static const QRegularExpression requestLine(QStringLiteral("^[A-Z]{1,16} [^\\s]+ HTTP/1\\.[01]$"));
    const QList<QByteArray> lines = m_head.left(m_head.indexOf("\r\n\r\n")).split('\n');
    if (!requestLine.match(QString::fromLatin1(lines.first().trimmed())).hasMatch())
        return {400, QStringLiteral("not an HTTP/1.x request")};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed().toLower();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return {400, QStringLiteral("a malformed header line")};
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
            return {413, QStringLiteral("a request has no body here")};
    }
    return {};
}
