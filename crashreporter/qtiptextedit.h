#pragma once

#include <QTextEdit>

namespace Ui {
class QTipTextEdit;
}

// A text box that shows a grey tip while it holds no input.
class QTipTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit QTipTextEdit(QWidget *parent = nullptr);
    ~QTipTextEdit() override;

    void setTip(const QString &tip);
    // The typed plain text; empty while the box shows its tip.
    QString inputText() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Ui::QTipTextEdit *ui;
    QString m_tip;
};
