#pragma once

#include "framework/repairitem.h"

// The Firefox items without settings. Each works on the profile "profiles.ini" names (see
// FirefoxConfigChange) or on Flash Player's files; none reports progress texts.
namespace firefox_items {

// Removes the profile's cache folder; always 0.
class BrowserCache : public RepairItem
{
    Q_OBJECT
public:
    BrowserCache();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

// Clears the history inside the profile's "places.sqlite", keeping its bookmarks (see
// placeshistory::clear), and deletes "downloads.sqlite": 0, or 1 when a "places.sqlite" is there
// but its history could not be cleared (it is then left as it was). Nothing without a profile.
class Browsinghistory : public RepairItem
{
    Q_OBJECT
public:
    Browsinghistory();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

// Deletes "cookies.sqlite" of the profile; always 0.
class Cookies : public RepairItem
{
    Q_OBJECT
public:
    Cookies();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

// Sets Flash Player's "safefullscreen" to true: 0, or 1 when that fails.
class FlashPlayProblem : public RepairItem
{
    Q_OBJECT
public:
    FlashPlayProblem();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

// Turns off Flash Player's protected mode in "mms.cfg": 0, or 1 when that fails.
class FlashCrash : public RepairItem
{
    Q_OBJECT
public:
    FlashCrash();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

// Sets the preferences that turn off hardware acceleration: 0, or 1 when "prefs.js" could not
// be changed.
class GPUacceleration : public RepairItem
{
    Q_OBJECT
public:
    GPUacceleration();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

// Repairs shortcuts to "firefox.exe" whose arguments were hijacked; always 0.
class MaliciousLink : public RepairItem
{
    Q_OBJECT
public:
    MaliciousLink();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

} // namespace firefox_items
