#pragma once

#include "ui_fixwright.h"

#include <QFont>
#include <QMainWindow>

// The frameless main window: tab column and page area filled by the UI manager, a draggable top
// strip with the title and the frame buttons (like it, more, minimize, close).
class Fixwright : public QMainWindow
{
    Q_OBJECT
public:
    // The typeface of the program's texts, and the application font made of it.
    static constexpr char kFontFamily[] = "Arial";
    static QFont applicationFont();

    explicit Fixwright(QWidget *parent = nullptr);
    ~Fixwright() override;

public slots:
    void onBtnCloseClicked();
    void onBtnLikeItClicked();
    void onBtnMoreClicked();
    void onBtnMinimizeClicked();
    void onMenuSettingClicked();
    void onMenuAboutClicked();
    // The close and minimize buttons always stay usable.
    void disableFrameBtns(bool bDisable = true);

protected:
    // Every close (the close button, Alt+F4, the window system's) asks the current page first.
    void closeEvent(QCloseEvent *event) override;

private:
    Ui_FixwrightClass ui;
};
