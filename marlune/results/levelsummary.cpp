/*
 * Condenses each step of a test into its mean level, widest channel window and mean noise, and
 * converts that list to and from compact JSON text.
 */
#include "levelsummary.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

QList<StepLevel> stepLevelsOf(const TestResult &result)
{
    QList<StepLevel> levels;
    for (const StepResult &step : result.steps) {
        double sum = 0;
        double noise = 0;
        double widest = 0;
        int n = 0;
        for (const ChannelResult &c : step.channels) {
            // A channel without both extremes counts in neither the sums nor n, so it does not
            // pull the means down.
            if (!c.minimum || !c.maximum)
                continue;
            sum += c.level;
            noise += c.noise;
            // Channels at level 700 (690 to 712) and 710 (700 to 730) give a mean of 705 and a
            // window of 30, the larger of 22 and 30.
            widest = std::max(widest, double(*c.maximum) - double(*c.minimum));
            ++n;
        }
        // A step with no usable channel is left out, which also avoids dividing by zero.
        if (n > 0)
            levels << StepLevel{step.title, sum / n, widest, noise / n};
    }
    return levels;
}

QString stepLevelsText(const QList<StepLevel> &levels)
{
    QJsonArray list;
    for (const StepLevel &l : levels)
        list.append(QJsonArray{l.step, l.level, l.window, l.noise});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::optional<QList<StepLevel>> stepLevelsFromText(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    QList<StepLevel> levels;
    for (const QJsonValue v : doc.array()) {
        // An element that is not an array becomes an empty one here and fails the size check,
        // which rejects the whole text.
        const QJsonArray a = v.toArray();
        // Summaries kept before the noise was (three figures) are read from the steps again.
        if (a.size() != 4 || !a[0].isString() || !a[1].isDouble() || !a[2].isDouble() || !a[3].isDouble())
            return std::nullopt;
        levels << StepLevel{a[0].toString(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble()};
    }
    return levels;
}
