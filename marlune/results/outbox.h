#pragma once

#include "results/resultstore.h"

#include <QString>
#include <QStringList>

#include <optional>

// A station's outbox in its results database: the runs stored here that wait to be sent on to
// the central database, and the record of the sends. Speaks through the store's connection;
// what failed is noted in the store's error().
class Outbox
{
public:
    explicit Outbox(ResultStore &store) : m_store(store) {}

    // The waiting runs, oldest first.
    std::optional<QStringList> unsentRunIds(int limit = 1000);
    std::optional<int> unsentCount();
    struct Waiting
    {
        int runs = 0;
        QString oldestEndedAt; // empty when none waits
    };
    std::optional<Waiting> waiting();
    // The record stamps of the waiting runs.
    std::optional<QStringList> waitingStamps();
    // A run to be sent on (already waiting: no error).
    bool queue(const QString &runId);
    // The central database took the run: it leaves the outbox, and is noted as sent.
    bool markSent(const QString &runId);
    // Puts runs back in the outbox, in one transaction, to be sent again (a central database
    // that lost them).
    bool queueAgain(const QStringList &runIds);

    // The record of the sends to the central database (ISO times; empty: never).
    struct SyncState
    {
        QString lastAttempt;
        QString lastSuccess;
        QString lastError; // empty when the last attempt sent everything
    };
    std::optional<SyncState> syncState();
    // Notes an attempt to send: a success with an empty error.
    bool noteSyncAttempt(const QString &error);

private:
    ResultStore &m_store;
};
