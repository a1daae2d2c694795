/*
 * Keeps the tip as the box's real text, shown grey. Gaining focus clears it for black typing,
 * losing focus with nothing typed puts it back, and inputText hides it.
 */
#include "qtipedit.h"

#include "ui_qtipedit.h"

QTipEdit::QTipEdit(QWidget *parent)
    : QLineEdit(parent), ui(new Ui::QTipEdit)
{
    ui->setupUi(this);
}

QTipEdit::~QTipEdit()
{
    delete ui;
}

void QTipEdit::setTip(const QString &tip)
{
    m_tip = tip;
    setText(tip);
    setStyleSheet(QStringLiteral("color: gray;"));
}

QString QTipEdit::inputText() const
{
    // Typed text that equals the tip also reads as empty.
    return text() == m_tip ? QString() : text();
}

void QTipEdit::focusInEvent(QFocusEvent *event)
{
    if (text() == m_tip) {
        clear();
        setStyleSheet(QStringLiteral("color: black;"));
    }
    QLineEdit::focusInEvent(event);
}

void QTipEdit::focusOutEvent(QFocusEvent *event)
{
    if (text().isEmpty()) {
        setText(m_tip);
        setStyleSheet(QStringLiteral("color: gray;"));
    }
    QLineEdit::focusOutEvent(event);
}
