/*
 * Shows a short readout in a tool window that takes no focus, so keys keep going to the window in
 * use; each readout restarts the timer whose timeout hides it.
 */
#include "messagedlg.h"

#include "captions.h"

#include <QLabel>
#include <QVBoxLayout>

CMessageDlg::CMessageDlg(const Captions &captions, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("131"));
    setWindowTitle(captions.text(Captions::MessageCaption));
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_text = new QLabel(captions.text(1010), this);
    m_text->setObjectName(QStringLiteral("1010"));
    m_text->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    resize(305, 99); // 203 x 61 dialog units
    // The timer repeats, so it also fires while the window is hidden, when hiding again changes
    // nothing.
    m_hideTimer.setInterval(1000);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    m_hideTimer.start();
}

void CMessageDlg::showReadout(const QString &text)
{
    m_text->setText(text);
    m_hideTimer.start(); // restarted: the readout stays a second after the last point
    show();
}

QString CMessageDlg::text() const
{
    return m_text->text();
}
