#pragma once

// The items that undo registry changes to Internet Explorer and the Windows shell: add-on
// hooks, policies, the log-on notice, the application path, the desktop icon, the links folder
// name, content ratings and per-user debugger redirections. Each is a fixed list of steps.

#include "framework/repairitem.h"

namespace ns_ie {

// Steps 0x01/0x02 the two hooks keys, 0x10/0x20 their mirrors. -1 when every removal was
// done; a failure (the bits of every refused step) when a refused removal left all the hooks it
// found; else the complement of the steps done in part (a success: each removed what it could,
// and only hooks whose own keys refuse deletion, or the empty key, stayed).
class BHO : public RepairItem
{
    Q_OBJECT
public:
    BHO();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// Negative scheme over the per-user removal and its mirror (the same per-user key): a failure,
// 0x01 (0x03 with the mirror), only when the key could not be removed at all.
class MenuExt : public RepairItem
{
    Q_OBJECT
public:
    MenuExt();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// Single status: 1 (a failure) when the write failed.
class InternetOptions : public RepairItem
{
    Q_OBJECT
public:
    InternetOptions();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// Steps 0x01/0x02 the two hooks keys, 0x10/0x20 their mirrors. -1 when every removal was
// done; a failure (the bits of every refused step) when a refused removal left all the hooks it
// found; else the complement of the steps done in part (a success: each removed what it could,
// and only hooks whose own keys refuse deletion, or the empty key, stayed).
class Legalnotice : public RepairItem
{
    Q_OBJECT
public:
    Legalnotice();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// -1, or the failed steps: 0x01 the key, 0x10 its mirror.
class UnlockRegedit : public RepairItem
{
    Q_OBJECT
public:
    UnlockRegedit();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// 0, or 1 (a failure) when one of its writes could not be made.
class IEPath : public RepairItem
{
    Q_OBJECT
public:
    IEPath();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// -1, or 1 (a failure) when one of its writes could not be made.
class IEDesktopIcon : public RepairItem
{
    Q_OBJECT
public:
    IEDesktopIcon();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// Single status: 1 when the write failed.
class LinksFolderName : public RepairItem
{
    Q_OBJECT
public:
    LinksFolderName();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// -1, or the failed steps: 0x01 the key, 0x02 its mirror.
// Kept only on Internet Explorer 6.
class ContentAdvisor : public RepairItem
{
    Q_OBJECT
public:
    ContentAdvisor();
    QString description() override;
    bool init() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// -1, or the failed steps: 0x01 the removal, 0x02 the re-creation.
class ImageFileExecutionOptions : public RepairItem
{
    Q_OBJECT
public:
    ImageFileExecutionOptions();
    QString description() override;
    QString tips() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

} // namespace ns_ie
