#pragma once

#include "colors.h"

#include <QDialog>
#include <QRect>

#include <array>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class Captions;

// The setup dialog: pen and grid widths, colours, input source, and the switches. It edits a
// working copy; the drawing window takes it back on OK. Digit keys move the drawing window to
// another screen.
class CSetupDlg2 : public QDialog
{
    Q_OBJECT

public:
    struct Values
    {
        qint32 lineWidth = 3;
        qint32 gridOn = 1;
        qint32 gridWidth = 25;
        qint32 inputChoice = 1;
        qint32 noRightKey = 0;
        qint32 sameColour = 0;
        qint32 penUpState = 2;
    };

    CSetupDlg2(const Values &values, Colors &colors, const Captions &captions, QWidget *parent);

    Values values() const { return m_values; }
    bool coloursChanged() const { return m_coloursChanged; }
    // The control with that number.
    QWidget *control(int id) const;

    // How the colour button asks for a colour; a test may answer instead of the dialog.
    std::function<QColor(const QColor &initial, QWidget *parent)> chooseColour;

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void refreshTexts();
    void enableGridArrows();
    void readMonitors();
    void pickColour();

    Values m_values;
    Colors &m_colors;
    bool m_coloursChanged = false;
    int m_monitorCount = 0;
    int m_selectedMonitor = 0;
    std::array<QRect, 10> m_monitorRects{};

    QGroupBox *m_lineWidth;
    QCheckBox *m_grid;
    QPushButton *m_gridLess;
    QPushButton *m_gridMore;
    std::array<QRadioButton *, 4> m_inputs{};
    QCheckBox *m_sameColour;
    QCheckBox *m_noRightKey;
    QCheckBox *m_penUp;
};
