/*
 * Spins the label's pixmap: each timer tick adds the step to the angle and repaints, and painting
 * draws the pixmap stretched to the label and rotated about its centre.
 */
#include "controls/qrotatelabel.h"

#include <QPainter>

QRotateLabel::QRotateLabel(QWidget *parent)
    : QLabel(parent)
{
    m_timer.setInterval(m_interval);
    m_timer.setSingleShot(false);
    connect(&m_timer, SIGNAL(timeout()), this, SLOT(timeOut()));
}

void QRotateLabel::startRotate()
{
    // Passing the interval restarts a running timer from zero.
    m_timer.start(m_interval);
}

void QRotateLabel::stopRotate()
{
    m_timer.stop();
}

bool QRotateLabel::isRotated()
{
    return m_timer.isActive();
}

void QRotateLabel::setRotateAngel(int step)
{
    m_step = step;
}

void QRotateLabel::setTimeInterval(int interval)
{
    m_interval = interval;
    m_timer.setInterval(interval);
}

void QRotateLabel::timeOut()
{
    m_angle += m_step;
    // Wraps once per tick: from 358 with step 2 the angle reaches 360 and stays there, then 362
    // becomes 2.
    if (m_angle > 360)
        m_angle -= 360;
    update();
}

void QRotateLabel::paintEvent(QPaintEvent *)
{
    const QPixmap picture = pixmap(Qt::ReturnByValue);
    // Without a picture there is nothing to turn.
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() * 0.5, height() * 0.5);
    painter.rotate(m_angle);
    // The rectangle is centred on the translated origin.
    painter.drawPixmap(QRect(int(-(width() * 0.5)), int(-(height() * 0.5)), width(), height()),
                       picture);
    painter.restore();
}
