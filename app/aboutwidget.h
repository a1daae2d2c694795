#pragma once

#include "ui_aboutwidget.h"

#include <QString>
#include <QWidget>

// The About page, shown as an overlay that the UI manager deletes when it is closed.
class AboutWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AboutWidget(QWidget *parent = nullptr);
    ~AboutWidget() override;

public slots:
    void onCloseBtnClicked();
    void onCheckUpdate(const QString &link);
    void onVisitKestrune(const QString &link);

private:
    Ui_AboutWidget ui;
};
