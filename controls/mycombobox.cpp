#include "controls/mycombobox.h"

#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <QWheelEvent>

MyComboBox::MyComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

void MyComboBox::wheelEvent(QWheelEvent *event)
{
    // Swallowed. QApplication marks a wheel event ignored before it delivers it, so it has to
    // be accepted here, or it would go on to scroll the panel that holds the box.
    event->accept();
}

void MyComboBox::paintEvent(QPaintEvent *)
{
    // As QComboBox paints itself, with the text elided to the edit field less the icon.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                QStyle::SC_ComboBoxEditField, this);
    int room = field.width() - 2;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    const QString full = option.currentText;
    // Leading spaces that set the text off from its icon go first, then the end of the text.
    QString text = full;
    if (option.fontMetrics.horizontalAdvance(text) > room)
        text = text.trimmed();
    option.currentText = option.fontMetrics.elidedText(text, Qt::ElideRight, qMax(0, room));
    m_elided = option.currentText != text;
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool MyComboBox::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_elided && toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), currentText().trimmed(), this);
        return true;
    }
    return QComboBox::event(event);
}
