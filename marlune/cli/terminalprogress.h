#pragma once
// Progress of long work for a person at a terminal: one line on standard error, redrawn at most
// four times a second ("export: 1200 of 2009 runs, 130 a second, about 6 s left"), and nothing
// at all when standard error is not a terminal (a log, a pipe, the sync timer). And Ctrl+C asked
// of as a request: the work stops between two whole items and says what it did; a second
// Ctrl+C ends the program at once.

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {

class TerminalProgress
{
public:
    TerminalProgress(QTextStream &err, const QString &what, const QString &unit, bool terminal = ::isatty(STDERR_FILENO) != 0)
        : m_err(err), m_what(what), m_unit(unit), m_terminal(terminal)
    {
        m_clock.start();
    }
    ~TerminalProgress() { finish(); }

    // Whether anything is drawn at all: standard error is a terminal.
    bool shown() const { return m_terminal; }

    void update(qint64 done, qint64 total)
    {
        m_done = done;
        m_total = total;
        if (!m_terminal || (m_drawn && m_clock.elapsed() - m_drawnAt < 250))
            return;
        draw();
    }

    // The last figures stay on their line, which is ended.
    void finish()
    {
        if (!m_terminal || !m_drawn || m_finished)
            return;
        draw();
        m_err << "\n";
        m_err.flush();
        m_finished = true;
    }

    // "what: done of total units, rate a second, about N s left"; without a total, the count and
    // the rate.
    static QString line(const QString &what, const QString &unit, qint64 done, qint64 total, double seconds)
    {
        QString text = total > 0 ? QStringLiteral("%1: %2 of %3 %4").arg(what).arg(done).arg(total).arg(unit)
                                 : QStringLiteral("%1: %2 %3").arg(what).arg(done).arg(unit);
        if (seconds >= 0.5 && done > 0) {
            const double rate = done / seconds;
            text += QStringLiteral(", %1 a second").arg(rate >= 10 ? QString::number(qRound64(rate)) : QString::number(rate, 'f', 1));
            if (total > done)
                text += QStringLiteral(", about %1 left").arg(duration((total - done) / rate));
        }
        return text;
    }

private:
    static QString duration(double seconds)
    {
        const qint64 s = qint64(seconds + 0.5);
        if (s < 60)
            return QStringLiteral("%1 s").arg(s);
        if (s < 3600)
            return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
    }

    void draw()
    {
        const QString text = line(m_what, m_unit, m_done, m_total, m_clock.elapsed() / 1000.0);
        // Back to the line's start and over what was there; the clear-to-end code removes a
        // longer line drawn before.
        m_err << "\r" << text << "\x1b[K";
        m_err.flush();
        m_drawn = true;
        m_drawnAt = m_clock.elapsed();
    }

    QTextStream &m_err;
    QString m_what, m_unit;
    bool m_terminal;
    QElapsedTimer m_clock;
    qint64 m_done = 0, m_total = 0, m_drawnAt = 0;
    bool m_drawn = false, m_finished = false;
};

// Ctrl+C (SIGINT) as a request to stop, while an object of this class lives.
class StopOnInterrupt
{
public:
    StopOnInterrupt()
    {
        s_requested = 0;
        struct sigaction action = {};
        action.sa_handler = [](int) {
            s_requested = 1;
            std::signal(SIGINT, SIG_DFL); // a second Ctrl+C ends the program
        };
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previous);
    }
    ~StopOnInterrupt() { ::sigaction(SIGINT, &m_previous, nullptr); }
    StopOnInterrupt(const StopOnInterrupt &) = delete;
    StopOnInterrupt &operator=(const StopOnInterrupt &) = delete;

    static bool requested() { return s_requested != 0; }

private:
    static inline volatile std::sig_atomic_t s_requested = 0;
    struct sigaction m_previous = {};
};

} // namespace cli
