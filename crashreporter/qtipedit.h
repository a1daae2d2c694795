#pragma once

#include <QLineEdit>

namespace Ui {
class QTipEdit;
}

// A line edit that shows a grey tip while it holds no input.
class QTipEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QTipEdit(QWidget *parent = nullptr);
    ~QTipEdit() override;

    void setTip(const QString &tip);
    // The typed text; empty while the box shows its tip.
    QString inputText() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Ui::QTipEdit *ui;
    QString m_tip;
};
