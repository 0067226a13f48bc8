#pragma once

#include <QByteArray>

class QHttpServerRequest;

// The dashboard's access token, when it serves beyond the loopback address. A request shows it
// in an "Authorization: Bearer" header, in the cookie the page keeps, or as ?token= when the page
// is opened; secrets are compared in a time that does not depend on where they differ.
class AccessToken
{
public:
    enum class Grant { Granted, GrantedByQuery, Refused };

    explicit AccessToken(const QByteArray &secret) : m_secret(secret) {}

    // No token: every request is granted (loopback only).
    bool isSet() const { return !m_secret.isEmpty(); }
    Grant check(const QHttpServerRequest &request) const;
    // The Set-Cookie value that lets a page opened with ?token= carry it on.
    QByteArray cookieHeader() const;

private:
    QByteArray m_secret;
};
