#pragma once

#include "plots/stepplot.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class TestSequencer;

// A tab beside the results view with one picture of the test's steps: the plot of every
// channel against its limits, or the histograms of the levels and the noise. Its list chooses
// the step: the one in progress, redrawn as its frames arrive, or any step the test has
// finished. On the plot, the channel under the mouse or a touch shows its board label, level,
// noise and limits. Up and Down choose the step. It takes no operator key: those reach the
// application's key catcher first.
class StepPictureTab : public QWidget
{
    Q_OBJECT

public:
    enum class Picture { Plot, Histogram };

    StepPictureTab(Picture picture, const TestSequencer &sequencer, QWidget *parent = nullptr);

    // The plot of the step the list chooses, as it stands.
    const StepPlot &shownPlot();
    // Where the picture is painted, in the picture widget's coordinates.
    QRectF pictureArea() const;

public slots:
    // A new test: only "step in progress" stays in the list.
    void testPrepared();
    // The results view has taken a frame: the list gains finished steps, and the picture of the
    // step in progress follows (at once when shown, else when next shown).
    void frameTaken();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class Canvas;

    // The picture's plot (and histograms) from the chosen step as it stands.
    void rebuild();
    void addFinishedSteps();
    void showChannel(int position);
    static QString stepEntry(int number, const StepResult &step);

    Picture m_picture;
    const TestSequencer &m_sequencer;
    QComboBox *m_steps = nullptr;
    Canvas *m_canvas = nullptr;
    QLabel *m_details = nullptr;
    StepPlot m_plot;
    StepHistograms m_histograms;
    bool m_stale = true;
    QTimer m_redraw;
};
