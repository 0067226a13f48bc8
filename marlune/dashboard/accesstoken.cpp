/*
 * Looks for the secret in the Authorization header, then in the cookie, then in the query; a wrong
 * value in one place does not keep the next from being tried. A match in the query is reported
 * apart from the other two.
 */
#include "accesstoken.h"

#include <QHttpServerRequest>

namespace {

constexpr char kCookie[] = "marlune_token";

// Equal in length and bytes, in a time that does not depend on where they differ.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    // A length mismatch sets a bit that the later ORs cannot clear, so a value that merely begins
    // with the secret is still refused.
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (qsizetype i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ secret[i]);
    return difference == 0;
}

QByteArray cookieValue(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &pair : value.split(';')) {
            const QByteArray trimmed = pair.trimmed();
            // sizeof counts the terminating zero, which makes up for the '=': 13 letters and one
            // more give 14, where the value starts.
            if (trimmed.startsWith(QByteArray(kCookie) + '='))
                return trimmed.mid(qsizetype(sizeof kCookie));
        }
    }
    return {};
}

} // namespace

AccessToken::Grant AccessToken::check(const QHttpServerRequest &request) const
{
    if (m_secret.isEmpty())
        return Grant::Granted;
    const QByteArray authorization = request.value("Authorization");
    // The scheme's name is not case-sensitive ("bearer" is Bearer).
    if (authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0
        && sameSecret(authorization.mid(7).trimmed(), m_secret))
        return Grant::Granted;
    if (const QByteArray cookie = cookieValue(request); !cookie.isEmpty() && sameSecret(cookie, m_secret))
        return Grant::Granted;
    const QString query = request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (!query.isEmpty() && sameSecret(query.toUtf8(), m_secret))
        return Grant::GrantedByQuery;
    return Grant::Refused;
}

QByteArray AccessToken::cookieHeader() const
{
    return QByteArray(kCookie) + '=' + m_secret + "; Path=/; HttpOnly; SameSite=Strict";
}
