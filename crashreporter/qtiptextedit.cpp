/*
 * Gives a text edit a grey tip held as its real plain text. Gaining focus clears it for black
 * typing, and losing focus while empty puts it back.
 */
#include "qtiptextedit.h"

#include "ui_qtiptextedit.h"

QTipTextEdit::QTipTextEdit(QWidget *parent)
    : QTextEdit(parent), ui(new Ui::QTipTextEdit)
{
    ui->setupUi(this);
}

QTipTextEdit::~QTipTextEdit()
{
    delete ui;
}

void QTipTextEdit::setTip(const QString &tip)
{
    m_tip = tip;
    setPlainText(tip);
    setStyleSheet(QStringLiteral("color: gray;"));
}

QString QTipTextEdit::inputText() const
{
    const QString text = toPlainText();
    // Text typed to match the tip exactly is reported as empty.
    return text == m_tip ? QString() : text;
}

void QTipTextEdit::focusInEvent(QFocusEvent *event)
{
    if (toPlainText() == m_tip) {
        clear();
        setStyleSheet(QStringLiteral("color: black;"));
    }
    QTextEdit::focusInEvent(event);
}

void QTipTextEdit::focusOutEvent(QFocusEvent *event)
{
    if (toPlainText().isEmpty()) {
        setPlainText(m_tip);
        setStyleSheet(QStringLiteral("color: gray;"));
    }
    QTextEdit::focusOutEvent(event);
}
