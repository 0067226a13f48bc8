#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <expected>
#include <optional>

// Where the dashboard listens and the token it asks for. Beyond the loopback address a token
// is required: it comes from a file only its owner may read (at least 16 printable characters,
// the line's end trimmed), never from the command line, where any user of the machine could
// read it.
struct ServeOptions
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 8750;
    QByteArray token;
    int maxLive = 256; // live streams at once
    int workers = 4;   // threads that ask the database

    // "127.0.0.1:8750", "0.0.0.0:80", "[::1]:8750"; the reason otherwise.
    std::expected<void, QString> parseListen(const QString &text);
    // "--max-live N": 1 to 4096; "--workers N": 1 to 16.
    std::expected<void, QString> parseMaxLive(const QString &text);
    std::expected<void, QString> parseWorkers(const QString &text);
    // Reads the token file; the reason (which never holds the token) when it cannot, also when
    // anyone but its owner may read or write it.
    std::expected<void, QString> readTokenFile(const QString &path);
    // Whether these options may serve: a token beyond loopback.
    std::expected<void, QString> complete() const;
};
