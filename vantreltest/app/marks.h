#pragma once

#include <QList>
#include <QString>

class QIODevice;

// One numbered cross of the background, read from bk.txt.
struct BKText
{
    qint32 x = 0;
    qint32 y = 0;
    QByteArray label; // the mark number, at most two characters
};

// Reads the marks, one per line "x,y,number", lines ended by a carriage return. The reader
// stops at the end of the file or at an empty line; a line longer than 128 bytes, or one that
// does not give three numbers of at least 1, is skipped.
QList<BKText> LoadMarks(QIODevice &file);
QList<BKText> LoadMarks(const QString &path);
