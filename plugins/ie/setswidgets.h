#pragma once

// The settings panels of the five setting items. Each panel edits its item's value directly
// (every change goes through the item's setter, which stores it) and follows the item's change
// signal, so that several open panels of one item stay in step. A panel keeps its item alive.

#include <QWidget>

#include <memory>

namespace Ui {
class homepagesets;
class titlebarsets;
class downloadsets;
class favoritesets;
class searchenginesets;
} // namespace Ui

namespace ns_ie {

class HomePage;
class TitleBar;
class Download;
class Favorite;
class SearchEngine;

class HomePageSetsWidget : public QWidget
{
    Q_OBJECT
public:
    HomePageSetsWidget(std::shared_ptr<HomePage> item, QWidget *parent);
    ~HomePageSetsWidget() override;

private slots:
    void onTextChanged(const QString &text);

private:
    std::shared_ptr<HomePage> m_item;
    Ui::homepagesets *ui;
};

class TitleBarSetsWidget : public QWidget
{
    Q_OBJECT
public:
    TitleBarSetsWidget(std::shared_ptr<TitleBar> item, QWidget *parent);
    ~TitleBarSetsWidget() override;

private slots:
    void onTextChanged(const QString &text);

private:
    std::shared_ptr<TitleBar> m_item;
    Ui::titlebarsets *ui;
};

class DownloadSetsWidget : public QWidget
{
    Q_OBJECT
public:
    DownloadSetsWidget(std::shared_ptr<Download> item, QWidget *parent);
    ~DownloadSetsWidget() override;

private slots:
    void onTextChanged(const QString &text);
    void onBtnSelectDirectory();

private:
    std::shared_ptr<Download> m_item;
    Ui::downloadsets *ui;
};

class FavoriteSetsWidget : public QWidget
{
    Q_OBJECT
public:
    FavoriteSetsWidget(std::shared_ptr<Favorite> item, QWidget *parent);
    ~FavoriteSetsWidget() override;

private slots:
    void onTextChanged(const QString &text);
    void onBtnSelectDirectory();

private:
    std::shared_ptr<Favorite> m_item;
    Ui::favoritesets *ui;
};

class SearchEngineSetsWidget : public QWidget
{
    Q_OBJECT
public:
    SearchEngineSetsWidget(std::shared_ptr<SearchEngine> item, QWidget *parent);
    ~SearchEngineSetsWidget() override;

private slots:
    void onCurrentIndexChanged(int index);

private:
    std::shared_ptr<SearchEngine> m_item;
    Ui::searchenginesets *ui;
};

// Asks the user for a folder on the emulated machine's drives. The answer is a Windows path
// written with '/' separators, as the directory dialog gives it on Windows; empty when the user
// cancelled or picked a folder outside the drives.
QString selectDirectory();

} // namespace ns_ie
