/*
 * Shortens text to the label's current size before QLabel shows it: with word wrap, whole lines
 * come first, then everything left is elided into one last line; without wrap, the whole text is
 * elided to the width.
 */
#include "controls/qelidelabel.h"

#include <QFontMetrics>
#include <QTextLayout>

QElideLabel::QElideLabel(QWidget *parent)
    : QLabel(parent)
{
}

void QElideLabel::setElideText(const QString &text, Qt::TextElideMode mode)
{
    QString result;
    QString rest = text;
    const QFontMetrics metrics(font());

    if (wordWrap()) {
        QTextLayout layout(text, font());
        const int lineSpacing = metrics.lineSpacing();
        int usedHeight = 0;
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // No line left: everything was kept whole.
        rest.clear();
        while (line.isValid()) {
            line.setLineWidth(width());
            // A line is kept whole only if another still fits below it: with height 50 and spacing
            // 16, two lines are kept (32 and 48 are at most 50), then 64 > 50 puts the rest into
            // the third.
            if (height() < usedHeight + 2 * lineSpacing) {
                // Last line that fits: it takes all the remaining text.
                rest = text.mid(line.textStart());
                break;
            }
            result += text.mid(line.textStart(), line.textLength());
            line = layout.createLine();
            usedHeight += lineSpacing;
        }
        layout.endLayout();
    }

    if (metrics.horizontalAdvance(rest) > width()) {
        rest = metrics.elidedText(rest, mode, width(), 0);
        m_elided = true;
    }
    QLabel::setText(result + rest);
}

void QElideLabel::setText(const QString &text)
{
    setElideText(text, Qt::ElideRight);
}

bool QElideLabel::textElided()
{
    return m_elided;
}
