#pragma once

#include <QMenu>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace Ui { class MoreMenuItem; }

// The drop-down menu behind the main window's "more" button: "Setting" and "About".
class MoreMenu : public QMenu
{
    Q_OBJECT
public:
    static MoreMenu *instance();

    // Pops the menu up at the mouse cursor.
    void popMoreMenu();
    // Pops the menu up at pos (screen coordinates).
    void popMoreMenu(QPoint pos);

signals:
    void settingMenuClicked();
    void aboutMenuClicked();

private:
    explicit MoreMenu(QWidget *parent = nullptr);
    void init();
};

// One row of the menu: an icon and a text, lit under the mouse.
class MoreMenuItem : public QWidget
{
    Q_OBJECT
public:
    MoreMenuItem(QString iconPath, QString text, QWidget *parent = nullptr);
    ~MoreMenuItem() override;

private:
    Ui::MoreMenuItem *ui;
};
