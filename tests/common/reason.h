#pragma once
// What a call that failed said, for a test's message: empty when it did not fail.

#include <QByteArray>
#include <QString>

#include <expected>

template <typename T>
QByteArray reasonOf(const std::expected<T, QString> &answer)
{
    return answer ? QByteArray() : answer.error().toLocal8Bit();
}
