#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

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

    // "127.0.0.1:8750", "0.0.0.0:80", "[::1]:8750"; false with the reason.
    bool parseListen(const QString &text, QString &problem);
    // "--max-live N": 1 to 4096; "--workers N": 1 to 16.
    bool parseMaxLive(const QString &text, QString &problem);
    bool parseWorkers(const QString &text, QString &problem);
    // Reads the token file; false with the reason (which never holds the token), also when
    // anyone but its owner may read or write it.
    bool readTokenFile(const QString &path, QString &problem);
    // Whether these options may serve: a token beyond loopback.
    bool complete(QString &problem) const;
};
