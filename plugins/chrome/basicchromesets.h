#pragma once

#include <QWidget>

#include <memory>

class ChromeUser;
class RepairEngine;
namespace Ui {
class BasicChromeSets;
class BasicChromeSets_User;
}

// The settings-page panel that lists the Chrome profiles, one check box per profile; a click
// sets the profile's selection at once.
class BasicChromeSets : public QWidget
{
    Q_OBJECT
public:
    // `engine` is the plug-in's per-user engine; before its initialisation is over the panel
    // shows no profiles.
    BasicChromeSets(const std::shared_ptr<RepairEngine> &engine, QWidget *parent);
    ~BasicChromeSets() override;

private:
    Ui::BasicChromeSets *ui;
};

// One profile row: a check box bound both ways to the profile's selection flag.
class BasicChromeSets_User : public QWidget
{
    Q_OBJECT
public:
    BasicChromeSets_User(const std::shared_ptr<ChromeUser> &user, QWidget *parent);
    ~BasicChromeSets_User() override;

private slots:
    void onStateChanged(int state);
    void onSelectedChanged(bool selected);

private:
    Ui::BasicChromeSets_User *ui;
    std::shared_ptr<ChromeUser> m_user;
};
