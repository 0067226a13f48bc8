/*
 * Shows a test's outcome in two stacked labels, the verdict above and its explanation below.
 * showVerdict sets the verdict's font, colours and both texts afresh on each call, so no clear is
 * needed between two verdicts. clear empties both labels and hides the widget, which is also the
 * state the constructor leaves it in.
 */
#include "verdicttile.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Undoes the sRGB gamma of each channel before weighting it. The weights add up to 1, so black
// gives 0 and white gives 1.
double relativeLuminance(const QColor &colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

} // namespace

VerdictTile::VerdictTile(QWidget *parent)
    : QWidget(parent)
    , m_verdict(new QLabel)
    , m_sets(new QLabel)
{
    m_verdict->setObjectName(QStringLiteral("verdictTile"));
    m_verdict->setAlignment(Qt::AlignCenter);
    m_sets->setObjectName(QStringLiteral("verdictSets"));
    m_sets->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_sets->setWordWrap(true);
    QFont bold = m_sets->font();
    bold.setBold(true);
    // pointSize() is -1 for a font sized in pixels; the maximum then yields 12.
    bold.setPointSize(std::max(bold.pointSize(), 12));
    m_sets->setFont(bold);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_verdict);
    column->addWidget(m_sets);
    column->addStretch(1);
    clear();
}

void VerdictTile::showVerdict(bool pass, const QStringList &failingSets, const QString &recordNotice)
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 600;
    QFont big = m_verdict->font();
    big.setBold(true);
    // A screen 1080 pixels high gives letters of 135 pixels; below a height of 192 the floor of 24
    // takes over.
    big.setPixelSize(std::max(24, screenHeight / 8)); // readable from two metres
    m_verdict->setFont(big);
    m_verdict->setText(pass ? QStringLiteral("PASS") : QStringLiteral("NG"));
    m_verdict->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 4px 12px;")
                                 .arg(foreground().name(), background(pass).name()));
    QStringList under = failingSets;
    if (!recordNotice.isEmpty())
        under << recordNotice;
    m_sets->setText(under.join(QLatin1Char('\n')));
    // Hidden when there is nothing to say, so that the layout reserves no room for it.
    m_sets->setVisible(!under.isEmpty());
    m_verdict->show();
    show();
}

void VerdictTile::clear()
{
    m_verdict->clear();
    m_sets->clear();
    hide();
}

QColor VerdictTile::background(bool pass)
{
    return pass ? QColor(0, 110, 40) : QColor(176, 0, 32);
}

double VerdictTile::contrast(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
    // Swapping the colours changes nothing.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList VerdictTile::channelSetsOf(const QStringList &ngLines)
{
    QStringList sets;
    for (const QString &line : ngLines) {
        // The text before the first space; a line that is empty or starts with a space yields an
        // empty name and is skipped.
        const QString set = line.section(QLatin1Char(' '), 0, 0);
        if (!set.isEmpty() && !sets.contains(set))
            sets << set;
    }
    return sets;
}
