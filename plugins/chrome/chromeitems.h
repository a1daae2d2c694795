#pragma once

#include "framework/repairitem.h"

#include <QString>
#include <QStringList>

#include <memory>

class BrowserUser;

// Deletes one of Chrome's files in the profile folder of `user`:
// "<default user-data folder>\<profile folder>\<fileName>". 0 when deleted or absent, 1 when the
// user is not a ChromeUser, 2 when the file exists and could not be deleted (a read-only file
// is not deleted, as on Windows; a link is removed as the link).
int clearProfileFile(const std::shared_ptr<BrowserUser> &user, const QString &fileName);
// The same for several files of the profile folder (names relative to it): 2 when any of them
// stays.
int clearProfileFiles(const std::shared_ptr<BrowserUser> &user, const QStringList &fileNames);

namespace ns_repair {

// The profile-file items: each clears one file of every selected profile.
class TopSites : public RepairItemHasUser
{
    Q_OBJECT
public:
    TopSites();
    QString description() override;

protected:
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;
};

class History : public RepairItemHasUser
{
    Q_OBJECT
public:
    History();
    QString description() override;

protected:
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;
};

class Cookies : public RepairItemHasUser
{
    Q_OBJECT
public:
    Cookies();
    QString description() override;

protected:
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;
};

class NetworkActionPredictor : public RepairItemHasUser
{
    Q_OBJECT
public:
    NetworkActionPredictor();
    QString description() override;

protected:
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;
};

class Shortcuts : public RepairItemHasUser
{
    Q_OBJECT
public:
    Shortcuts();
    QString description() override;

protected:
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;
};

class WebData : public RepairItemHasUser
{
    Q_OBJECT
public:
    WebData();
    QString description() override;

protected:
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;
};

// Rewrites shortcuts to chrome.exe that were hijacked with web addresses. Never fails.
class MaliciousLink : public RepairItem
{
    Q_OBJECT
public:
    MaliciousLink();
    QString description() override;

protected:
    int doRepairPublic(const DetailFunc &detail) override;
};

} // namespace ns_repair
