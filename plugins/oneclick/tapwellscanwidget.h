#pragma once

#include <QString>
#include <QWidget>

namespace Ui { class TapwellScanWidget; }

// The 240 x 315 tile of one browser on the one-click page: large icon, a busy ring that turns
// while the browser is repaired, the browser's name and one line of state text. Its owner
// switches it between five states; only the done state reacts to the mouse.
class TapwellScanWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TapwellScanWidget(QWidget *parent = nullptr);
    ~TapwellScanWidget() override;

    void setBrowserName(const QString &name);
    void setRepairState(const QString &state);
    // The two pictures; the icon label shows one of them at the next state change.
    void setIconPath(const QString &path);
    void setDisabledIconPath(const QString &path);

    void showScanning();
    void showDone();
    void showIdle();
    void showNotInstalled();
    void showCancelled();

    // The background picture's current opacity (0.4 dimmed, 1.0 lit).
    qreal backgroundOpacity() const { return m_backgroundOpacity; }

signals:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void enterState(bool clickable, bool ring, bool disabledIcon);
    void setBackgroundOpacity(qreal opacity);

    Ui::TapwellScanWidget *ui;
    bool m_clickable = false;
    qreal m_backgroundOpacity = 1.0;
    QString m_iconPath;
    QString m_disabledIconPath;
};
