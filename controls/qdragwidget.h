#pragma once

#include <QFrame>

// Frame that moves a window when dragged with the left mouse button. The window is the one
// the parent belonged to at construction (the frame's own window when it has no parent).
class QDragWidget : public QFrame
{
    Q_OBJECT
public:
    explicit QDragWidget(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_lastX = 0;
    int m_lastY = 0;
    bool m_dragging = false;
    QWidget *m_window = nullptr;
};
