#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class Captions;

// The small readout window at the top right: a point's tick count and position, hidden
// again a second after the last readout.
class CMessageDlg : public QDialog
{
    Q_OBJECT

public:
    CMessageDlg(const Captions &captions, QWidget *parent = nullptr);

    void showReadout(const QString &text);
    QString text() const;

private:
    QLabel *m_text;
    QTimer m_hideTimer; // timer 1
};
