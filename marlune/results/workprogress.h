#pragma once

#include <QtGlobal>

#include <functional>

// How far long work is (import, export, fold), told after each item, and whether it is asked
// to stop: work that is stopped ends between two items, each of which is whole.
struct WorkProgress
{
    std::function<void(qint64 done, qint64 total)> report; // total 0: not known
    std::function<bool()> stopRequested;

    void tell(qint64 done, qint64 total) const
    {
        if (report)
            report(done, total);
    }
    bool stop() const { return stopRequested && stopRequested(); }
};
