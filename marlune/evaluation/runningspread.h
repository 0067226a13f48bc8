#pragma once

#include <QtGlobal>

#include <cmath>

// Running mean and spread of many values (Welford's method), without keeping them: stable over
// millions of levels.
struct RunningSpread
{
    qint64 n = 0;
    double mean = 0;
    double m2 = 0; // sum of squared differences from the mean

    void add(double x)
    {
        ++n;
        const double d = x - mean;
        mean += d / double(n);
        m2 += d * (x - mean);
    }
    // The sample standard deviation (n - 1); 0 for fewer than two values.
    double deviation() const { return n > 1 ? std::sqrt(m2 / double(n - 1)) : 0.0; }
};
