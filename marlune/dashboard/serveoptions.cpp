/*
 * Turns the text of command-line options and the content of a token file into checked settings.
 * Each parser stores its value only after every check has passed, so a refused input leaves the
 * earlier setting in place and the caller gets the reason as the error. complete() weighs address
 * and token together, so it belongs after the parsers.
 */
#include "serveoptions.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

std::expected<void, QString> ServeOptions::parseListen(const QString &text)
{
    // The last colon splits, since an IPv6 address has colons of its own: "[::1]:8750" gives
    // "[::1]" and 8750. Without a colon, or with nothing before it, the number stays 0 and is
    // refused below.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? text.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint number = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    QHostAddress parsed;
    // setAddress() takes literal addresses and looks up no names, so "localhost:8750" is refused.
    if (!ok || number == 0 || number > 65535 || !parsed.setAddress(host))
        return std::unexpected(QStringLiteral("--listen %1 is not ADDRESS:PORT (127.0.0.1:8750, 0.0.0.0:8750, [::1]:8750)").arg(text.left(80)));
    address = parsed;
    port = quint16(number);
    return {};
}

std::expected<void, QString> ServeOptions::readTokenFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("cannot read the token file %1: %2").arg(path, file.errorString()));
    // A secret others may read, or change, is no secret: refused, as ssh refuses such a key.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (file.permissions() & others)
        return std::unexpected(QStringLiteral("the token file %1 may be read or changed by others; allow its owner only (chmod 600 %1)").arg(path));
    // Nor is a file another account owns: that account chose the secret.
    struct stat opened{};
    // Asked of the open descriptor, not the path: the owner checked is that of the very file read
    // below.
    if (fstat(file.handle(), &opened) != 0 || opened.st_uid != geteuid())
        return std::unexpected(QStringLiteral("the token file %1 belongs to another account; it must be the server's own (chown it to the account serve runs as)").arg(path));
    // One byte above the limit: a token of 4096 characters still fits with its newline, while 4097
    // without a break come out too long.
    const QByteArray content = file.read(4097).trimmed();
    // The page keeps the token in a cookie, whose value cannot hold ; , " or \ as they are.
    const bool printable = std::all_of(content.begin(), content.end(), [](char c) {
        // Bytes from 0x80 up fail whether char is signed (negative) or not (above 127).
        return c > ' ' && c < 127 && c != ';' && c != ',' && c != '"' && c != '\\';
    });
    if (content.size() < 16 || content.size() > 4096 || !printable)
        return std::unexpected(QStringLiteral("the token file %1 must hold one token of 16 to 4096 printable characters without spaces, "
                                              "; , \" or \\")
                                   .arg(path));
    token = content;
    return {};
}

namespace {

// A whole number from `lowest` to `highest`, for the option `name`.
std::expected<void, QString> boundedNumber(const QString &text, int lowest, int highest, const char *name, int &value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    // A number too large for int also clears ok.
    if (!ok || number < lowest || number > highest)
        return std::unexpected(QStringLiteral("%1 %2: a number from %3 to %4").arg(QLatin1StringView(name), text.left(40)).arg(lowest).arg(highest));
    value = number;
    return {};
}

} // namespace

std::expected<void, QString> ServeOptions::parseMaxLive(const QString &text)
{
    return boundedNumber(text, 1, 4096, "--max-live", maxLive);
}

std::expected<void, QString> ServeOptions::parseWorkers(const QString &text)
{
    return boundedNumber(text, 1, 16, "--workers", workers);
}

std::expected<void, QString> ServeOptions::complete() const
{
    if (token.isEmpty() && !address.isLoopback())
        return std::unexpected(QStringLiteral("listening beyond the loopback address needs --token-file"));
    return {};
}
