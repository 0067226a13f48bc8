/*
 * Lets the operator change widths, switches, input choice and colours, each click writing its
 * result at once. Everything but the colours lives in m_values, a copy that the caller fetches
 * with values() after the dialog ends. Colours go straight into the array the caller passed by
 * reference, with m_coloursChanged as the sign that they may need applying. The constructor
 * connects the handlers first and then loads the controls from the values. Digit keys act on the
 * parent window instead and end the dialog as rejected.
 */
#include "setupdlg.h"

#include "captions.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace {

// The number becomes the object name, which control() searches for, and also the "controlId"
// property. A widget that skips this call, like the input group box, can't be found by number.
template<typename T>
T *numbered(T *widget, int id)
{
    widget->setObjectName(QString::number(id));
    widget->setProperty("controlId", id);
    return widget;
}

} // namespace

CSetupDlg2::CSetupDlg2(const Values &values, Colors &colors, const Captions &captions, QWidget *parent)
    : QDialog(parent)
    , m_values(values)
    , m_colors(colors)
{
    setObjectName(QStringLiteral("132"));
    setWindowTitle(captions.text(Captions::SetupCaption));
    chooseColour = [](const QColor &initial, QWidget *owner) { return QColorDialog::getColor(initial, owner); };

    auto *ok = numbered(new QPushButton(captions.text(1)), 1);
    ok->setDefault(true);
    auto *cancel = numbered(new QPushButton(captions.text(2)), 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_lineWidth = numbered(new QGroupBox(captions.text(1035)), 1035);
    auto *lineLess = numbered(new QPushButton(captions.text(1030)), 1030);
    auto *lineMore = numbered(new QPushButton(captions.text(1031)), 1031);
    auto *lineRow = new QHBoxLayout(m_lineWidth);
    lineRow->addWidget(lineLess);
    lineRow->addWidget(lineMore);
    connect(lineLess, &QPushButton::clicked, this, [this] {
        // The steppers keep the width from 1 to 99: at 1 this click changes nothing, and at 99 the
        // other one doesn't.
        if (m_values.lineWidth > 1) {
            --m_values.lineWidth;
            refreshTexts();
        }
    });
    connect(lineMore, &QPushButton::clicked, this, [this] {
        if (m_values.lineWidth < 99) {
            ++m_values.lineWidth;
            refreshTexts();
        }
    });

    auto *gridBox = numbered(new QGroupBox(captions.text(1036)), 1036);
    m_grid = numbered(new QCheckBox(captions.text(1034)), 1034);
    m_gridLess = numbered(new QPushButton(captions.text(1032)), 1032);
    m_gridMore = numbered(new QPushButton(captions.text(1033)), 1033);
    auto *gridRow = new QHBoxLayout(gridBox);
    gridRow->addWidget(m_grid);
    gridRow->addWidget(m_gridLess);
    gridRow->addWidget(m_gridMore);
    connect(m_gridLess, &QPushButton::clicked, this, [this] {
        // Grid width moves only while the grid is on, the same condition that enableGridArrows()
        // shows by greying the arrows.
        if (m_values.gridOn != 0 && m_values.gridWidth > 1) {
            --m_values.gridWidth;
            refreshTexts();
        }
    });
    connect(m_gridMore, &QPushButton::clicked, this, [this] {
        if (m_values.gridOn != 0 && m_values.gridWidth < 99) {
            ++m_values.gridWidth;
            refreshTexts();
        }
    });
    connect(m_grid, &QCheckBox::clicked, this, [this](bool checked) {
        m_values.gridOn = checked ? 1 : 0;
        enableGridArrows();
    });

    auto *colour = numbered(new QPushButton(captions.text(1029)), 1029);
    connect(colour, &QPushButton::clicked, this, &CSetupDlg2::pickColour);

    auto *inputBox = new QGroupBox(captions.text(1045));
    auto *inputRow = new QHBoxLayout(inputBox);
    for (int i = 0; i < 4; ++i) {
        QRadioButton *radio = numbered(new QRadioButton(captions.text(1037 + i)), 1037 + i);
        radio->setAutoExclusive(false); // choice 255 shows all four checked
        inputRow->addWidget(radio);
        m_inputs[size_t(i)] = radio;
        connect(radio, &QRadioButton::clicked, this, [this, i] {
            // With auto-exclusion off, clicking a checked button unchecks it, so it is checked
            // again here and the others are cleared by hand. Clicking the third button (i = 2)
            // stores choice 3, which also replaces a 255.
            if (!m_inputs[size_t(i)]->isChecked())
                m_inputs[size_t(i)]->setChecked(true);
            for (int other = 0; other < 4; ++other) {
                if (other != i)
                    m_inputs[size_t(other)]->setChecked(false);
            }
            m_values.inputChoice = i + 1;
        });
    }

    auto *version = numbered(new QLabel(captions.text(1041)), 1041);
    version->hide();
    m_sameColour = numbered(new QCheckBox(captions.text(1042)), 1042);
    m_noRightKey = numbered(new QCheckBox(captions.text(1043)), 1043);
    m_penUp = numbered(new QCheckBox(captions.text(1044)), 1044);
    connect(m_sameColour, &QCheckBox::clicked, this, [this](bool checked) {
        m_values.sameColour = checked ? 1 : 0;
        m_coloursChanged = true;
    });
    connect(m_noRightKey, &QCheckBox::clicked, this, [this](bool checked) { m_values.noRightKey = checked ? 1 : 0; });
    // Stored as 0 for checked and 2 for unchecked, not 1 and 0; on loading, any value other than 2
    // shows as checked.
    connect(m_penUp, &QCheckBox::clicked, this, [this](bool checked) { m_values.penUpState = checked ? 0 : 2; });

    // The controls were created without a parent; adding them to this layout makes them children
    // of the dialog, which then deletes them and lets findChild() reach them.
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_lineWidth, 0, 0);
    layout->addWidget(gridBox, 0, 1);
    layout->addWidget(colour, 0, 2);
    layout->addWidget(inputBox, 1, 0, 1, 2);
    layout->addWidget(m_sameColour, 2, 0);
    layout->addWidget(m_noRightKey, 2, 1);
    layout->addWidget(m_penUp, 2, 2);
    layout->addWidget(version, 3, 0);
    layout->addWidget(ok, 3, 1);
    layout->addWidget(cancel, 3, 2);

    readMonitors();
    refreshTexts();
    enableGridArrows();
    // setChecked() doesn't emit clicked, so loading the controls runs none of the handlers above:
    // m_values stays as passed in and m_coloursChanged stays false. Connecting to toggled instead
    // would break this.
    m_grid->setChecked(m_values.gridOn != 0);
    const qint32 choice = m_values.inputChoice;
    for (int i = 0; i < 4; ++i)
        m_inputs[size_t(i)]->setChecked(choice == i + 1 || choice == 255);
    m_noRightKey->setChecked(m_values.noRightKey == 1);
    m_sameColour->setChecked(m_values.sameColour == 1);
    m_penUp->setChecked(m_values.penUpState != 2);
}

QWidget *CSetupDlg2::control(int id) const
{
    return findChild<QWidget *>(QString::number(id));
}

// Replaces the captions set at construction with the current widths, padded to two digits: width 3
// gives "Line Width(03)".
void CSetupDlg2::refreshTexts()
{
    m_lineWidth->setTitle(QString::asprintf("Line Width(%02d)", m_values.lineWidth));
    m_grid->setText(QString::asprintf("Grid Width(%02d)", m_values.gridWidth));
}

void CSetupDlg2::enableGridArrows()
{
    m_gridLess->setEnabled(m_values.gridOn != 0);
    m_gridMore->setEnabled(m_values.gridOn != 0);
}

void CSetupDlg2::readMonitors()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Capped at 10, the size of m_monitorRects. The geometries are read once, at construction, so
    // a later change of screens isn't noticed.
    m_monitorCount = std::min<int>(int(screens.size()), 10);
    if (m_monitorCount < 1)
        return;
    m_selectedMonitor = 0;
    for (int i = 0; i < m_monitorCount; ++i)
        m_monitorRects[size_t(i)] = screens[i]->geometry();
}

void CSetupDlg2::pickColour()
{
    const QColor chosen = chooseColour(toQColor(m_colors[0]), this);
    if (chosen.isValid()) {
        const Colorref colour = fromQColor(chosen);
        // With one colour for all, every slot gets the choice; otherwise only slots 0 and 1
        // change. An invalid colour, which is how a cancelled colour dialog answers, leaves the
        // array alone.
        if (m_values.sameColour != 0) {
            m_colors.fill(colour);
        } else {
            m_colors[0] = colour;
            m_colors[1] = colour;
        }
    }
    m_coloursChanged = true;
}

void CSetupDlg2::keyReleaseEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key < Qt::Key_0 || key > Qt::Key_9) {
        QDialog::keyReleaseEvent(event);
        return;
    }
    QWidget *window = parentWidget();
    if (!window)
        return;
    m_selectedMonitor = key - Qt::Key_0;
    // Digits count screens from 0: with two screens, 0 and 1 move the parent window, while 2 to 9
    // leave it in place and the dialog open.
    if (m_monitorCount >= 1 && m_monitorCount <= 9 && m_selectedMonitor < m_monitorCount) {
        window->setGeometry(m_monitorRects[size_t(m_selectedMonitor)]);
        window->update();
        // Queued so that the dialog ends after this key event has been handled.
        QTimer::singleShot(0, this, &QDialog::reject); // ends the dialog as cancelled
    }
}
