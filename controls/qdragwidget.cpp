#include "controls/qdragwidget.h"

#include <QMouseEvent>

QDragWidget::QDragWidget(QWidget *parent)
    : QFrame(parent)
    // Fixed at construction; without a parent the frame is its own window.
    , m_window(parent ? parent->window() : this)
{
}

void QDragWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastX = event->globalX();
        m_lastY = event->globalY();
    }
}

void QDragWidget::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_dragging) {
        // Relative move keeps the grab point under the cursor.
        m_window->move(m_window->pos()
                       + QPoint(event->globalX() - m_lastX, event->globalY() - m_lastY));
        m_lastX = event->globalX();
        m_lastY = event->globalY();
    }
}

void QDragWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
