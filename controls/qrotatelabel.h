#pragma once

#include <QLabel>
#include <QTimer>

// Busy indicator: the label's pixmap turns about its centre while the timer runs.
class QRotateLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QRotateLabel(QWidget *parent = nullptr);

    void startRotate();
    void stopRotate();
    bool isRotated();
    // Degrees added per tick.
    void setRotateAngel(int step);
    // Milliseconds between ticks; applies to a running timer at once.
    void setTimeInterval(int interval);

    // Current angle in degrees, clockwise.
    int angle() const { return m_angle; }

public slots:
    void timeOut();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_interval = 20;
    int m_step = 2;
    int m_angle = 0;
    QTimer m_timer;
};
