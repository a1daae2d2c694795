#pragma once

#include <QWidget>

class QMovie;
namespace Ui { class SettingSavingWidget; }

// The notice shown while the settings are saved.
class SettingSavingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SettingSavingWidget(QWidget *parent = nullptr);
    ~SettingSavingWidget() override;

private:
    Ui::SettingSavingWidget *ui;
    QMovie *m_movie = nullptr;
};
