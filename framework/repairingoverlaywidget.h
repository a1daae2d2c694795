#pragma once

#include <QWidget>

class QElideLabel;
namespace Ui { class RepairingOverLayUI; }

// Shown over the main window while a repair runs: a turning loader and one line of text.
class RepairingOverLayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RepairingOverLayWidget(QWidget *parent = nullptr);
    ~RepairingOverLayWidget() override;

    // The text line, set by the repair page.
    QElideLabel *titleLabel() const;

private:
    Ui::RepairingOverLayUI *ui;
};
