#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;

// The verdict as the operator reads it from the stool: PASS or NG in letters an eighth of the
// screen's height, white on a dark green or a dark red, with the failing channel sets named
// under it (and "not recorded" when the run could not be kept). Shown from the verdict until the
// next test starts.
class VerdictTile : public QWidget
{
    Q_OBJECT

public:
    explicit VerdictTile(QWidget *parent = nullptr);

    void showVerdict(bool pass, const QStringList &failingSets, const QString &recordNotice);
    void clear();

    static QColor background(bool pass);
    static QColor foreground() { return Qt::white; }
    // The contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
    static double contrast(const QColor &a, const QColor &b);
    // The channel sets of NG lines ("T1_X_ADC (1-018 : 1-018) ..."), each once, in order.
    static QStringList channelSetsOf(const QStringList &ngLines);

private:
    QLabel *m_verdict;
    QLabel *m_sets;
};
