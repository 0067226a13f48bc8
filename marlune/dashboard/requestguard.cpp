#include "requestguard.h"

#include <QRegularExpression>

RequestGuard::Refusal RequestGuard::feed(const QByteArray &bytes)
{
    m_head += bytes;
    for (;;) {
        // Empty lines between requests (a stray CRLF after one) are no part of the next head.
        qsizetype blank = 0;
        while (blank < m_head.size() && (m_head[blank] == '\r' || m_head[blank] == '\n'))
            ++blank;
        m_head.remove(0, blank);
        // Only heads pass through here: no request has a body. A head ends with an empty line,
        // which may arrive split over two reads, or together with the next head.
        const qsizetype headSize = endOfHead(m_head);
        if ((headSize < 0 ? m_head.size() : headSize) > kMaxHead)
            return {431, QStringLiteral("the request head is too large")};
        if (headSize < 0)
            return {};
        const Refusal refusal = judgeHead(m_head.left(headSize));
        if (refusal.status != 0)
            return refusal;
        m_head.remove(0, headSize);
        ++m_passed;
    }
}

qsizetype RequestGuard::endOfHead(const QByteArray &bytes)
{
    // The parser ends a line at a bare LF as well as at CRLF: so does the guard, or a head it
    // still waits for would reach the parser whole.
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        qsizetype next = at + 1;
        if (next < bytes.size() && bytes[next] == '\r')
            ++next;
        if (next < bytes.size() && bytes[next] == '\n')
            return next + 1;
    }
    return -1;
}

bool RequestGuard::takeCloseAfter()
{
    return m_closeAfter.isEmpty() ? false : m_closeAfter.takeFirst();
}

RequestGuard::Refusal RequestGuard::judgeHead(const QByteArray &head)
{
    static const QRegularExpression requestLine(QStringLiteral("^[A-Z]{1,16} [^\\s]+ HTTP/1\\.([01])$"));
    static const QRegularExpression headerName(QStringLiteral("^[!#$%&'*+.^_`|~0-9a-z-]+$"));
    QList<QByteArray> lines = head.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const auto match = requestLine.match(lines.isEmpty() ? QString() : QString::fromLatin1(lines.first().trimmed()));
    if (!match.hasMatch())
        return {400, QStringLiteral("not an HTTP/1.x request")};
    bool closeAfter = match.captured(1) == QLatin1StringView("0");
    int hosts = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed().toLower();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !headerName.match(QString::fromLatin1(line.left(colon))).hasMatch())
            return {400, QStringLiteral("a malformed header line")};
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
            return {413, QStringLiteral("a request has no body here")};
        // Two names for the server: which one the checks and the answer follow is ambiguous.
        if (name == "host" && ++hosts > 1)
            return {400, QStringLiteral("a request names its host once")};
        if (name == "upgrade")
            return {400, QStringLiteral("this server speaks only HTTP/1.1, without upgrades")};
        if (name == "connection") {
            for (const QByteArray &option : value.split(',')) {
                if (option.trimmed() == "close")
                    closeAfter = true;
                else if (option.trimmed() == "keep-alive")
                    closeAfter = false;
            }
        }
    }
    m_closeAfter << closeAfter;
    return {};
}
