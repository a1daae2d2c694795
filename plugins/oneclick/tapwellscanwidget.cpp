/*
 * Draws one browser tile and switches it between display states. Each public show call goes
 * through enterState, which sets whether the tile reacts to the mouse, starts or stops the turning
 * ring and shows or hides it, and loads either the normal or the disabled icon. The background
 * picture's opacity is kept in m_backgroundOpacity and applied when the event filter paints the
 * background child. Hovering changes that opacity, and a press emits clicked, but only when the
 * current state is clickable. Icon paths are only read on the next state change, so they must be
 * set before one.
 */
#include "plugins/oneclick/tapwellscanwidget.h"

#include "ui_tapwellscanwidget.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace {
// Painter opacities for the background picture: dimmed while idle or when the pointer is away, lit
// while the pointer is over a clickable tile.
const qreal kDimmed = 0.4;
const qreal kLit = 1.0;
} // namespace

TapwellScanWidget::TapwellScanWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::TapwellScanWidget)
{
    ui->setupUi(this);
    // The background paints itself dimmed (see eventFilter).
    ui->widget_bkgrd->setAttribute(Qt::WA_NoSystemBackground);
    ui->widget_bkgrd->installEventFilter(this);
    // m_backgroundOpacity starts at 1.0, so the dimming here is a real change and is not skipped
    // by the fuzzy compare.
    showIdle();
}

TapwellScanWidget::~TapwellScanWidget()
{
    delete ui;
}

void TapwellScanWidget::setBrowserName(const QString &name)
{
    ui->label_browser_name->setText(name);
}

void TapwellScanWidget::setRepairState(const QString &state)
{
    ui->label_repair_state->setText(state);
}

void TapwellScanWidget::setIconPath(const QString &path)
{
    m_iconPath = path;
}

void TapwellScanWidget::setDisabledIconPath(const QString &path)
{
    m_disabledIconPath = path;
}

void TapwellScanWidget::enterState(bool clickable, bool ring, bool disabledIcon)
{
    m_clickable = clickable;
    if (ring)
        ui->label_image_scan_state->startRotate();
    else
        ui->label_image_scan_state->stopRotate();
    ui->label_image_bkgrd->setVisible(ring);
    ui->label_image_scan_state->setVisible(ring);
    // The path is read now, so a later setIconPath shows nothing until the next state call. An
    // empty path clears the picture.
    const QString &icon = disabledIcon ? m_disabledIconPath : m_iconPath;
    ui->label_icon->setPixmap(icon.isEmpty() ? QPixmap() : QPixmap(icon));
}

void TapwellScanWidget::setBackgroundOpacity(qreal opacity)
{
    // Skipping an equal value avoids a repaint. For example, leaving an idle tile keeps 0.4 and
    // does not update.
    if (qFuzzyCompare(m_backgroundOpacity, opacity))
        return;
    m_backgroundOpacity = opacity;
    ui->widget_bkgrd->update();
}

bool TapwellScanWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Only the background picture dims. It is painted here with the painter's opacity rather
    // than through a graphics effect: an effect renders the widget off screen and composes it
    // later, which on some window systems lands over the icon and labels stacked above it.
    if (watched == ui->widget_bkgrd && event->type() == QEvent::Paint) {
        QWidget *background = ui->widget_bkgrd;
        QPainter painter(background);
        painter.setOpacity(m_backgroundOpacity);
        QStyleOption option;
        option.initFrom(background);
        // The form's style sheet (the picture as border image) draws the primitive.
        background->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, background);
        // Returning true stops the normal paint, so the picture is drawn once, at the chosen
        // opacity.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TapwellScanWidget::showScanning()
{
    enterState(false, true, false);
    setBackgroundOpacity(kDimmed);
    setBackgroundOpacity(kLit);
}

void TapwellScanWidget::showDone()
{
    enterState(true, false, false);
}

void TapwellScanWidget::showIdle()
{
    enterState(false, false, false);
    setBackgroundOpacity(kDimmed);
}

void TapwellScanWidget::showNotInstalled()
{
    enterState(false, false, true);
    setBackgroundOpacity(kDimmed);
    setRepairState(tr("Browser Not Installed"));
}

void TapwellScanWidget::showCancelled()
{
    enterState(false, false, false);
    setBackgroundOpacity(kDimmed);
    setRepairState(tr("Repair Cancled"));
}

void TapwellScanWidget::mousePressEvent(QMouseEvent *)
{
    // Only showDone sets m_clickable, so tiles in any other state ignore presses.
    if (m_clickable)
        emit clicked();
}

void TapwellScanWidget::enterEvent(QEvent *)
{
    if (!m_clickable)
        return;
    // In the done state, the pointer entering raises 0.4 to 1.0, and leaving puts 0.4 back.
    setBackgroundOpacity(kLit);
    setCursor(Qt::PointingHandCursor);
}

void TapwellScanWidget::leaveEvent(QEvent *)
{
    if (!m_clickable)
        return;
    setBackgroundOpacity(kDimmed);
    setCursor(Qt::ArrowCursor);
}
