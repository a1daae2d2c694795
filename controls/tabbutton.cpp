/*
 * Draws one of three pictures stretched over the whole button, chosen by the selected flag and by
 * whether the mouse is over it.
 */
#include "controls/tabbutton.h"

#include <QPainter>
#include <QPixmap>

TabButton::TabButton(QString normalImage, QString selectedImage, QString hoverImage,
                     QWidget *parent)
    : QPushButton(parent)
    , m_normalImage(std::move(normalImage))
    , m_selectedImage(std::move(selectedImage))
    , m_hoverImage(std::move(hoverImage))
{
}

void TabButton::setSelected(bool selected)
{
    // Same state: no repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Schedules one repaint, which picks the new picture.
    update();
}

bool TabButton::selectState()
{
    return m_selected;
}

void TabButton::setDisableState()
{
    setWindowOpacity(0.2);
}

void TabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QString image = m_selected ? m_selectedImage : m_normalImage;
    // The hover picture wins over the selected one.
    if (testAttribute(Qt::WA_UnderMouse) && !m_hoverImage.isEmpty())
        image = m_hoverImage;
    // Loaded at each paint on purpose: nothing is cached.
    const QPixmap pixmap(image);
    // A null source rectangle draws the whole pixmap, scaled into the button.
    painter.drawPixmap(QRectF(rect()), pixmap, QRectF());
}
