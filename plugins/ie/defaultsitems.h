#pragma once

// The items that restore larger groups of defaults: Internet Explorer's security options,
// the security zones of the protocols, and the program associations of common file types.

#include "framework/repairitem.h"

#include <QString>

namespace ns_ie {

// Writes one file association into both class roots through the registry-settings library on
// the 64-bit view, on every Windows edition; the open command as an expandable string.
// Always 0.
int writeFileAssociation(const QString &extension, const QString &fileType, const QString &command);

// -1, or 1 (a failure) when one of its writes could not be made.
class IESecurityOptions : public RepairItem
{
    Q_OBJECT
public:
    IESecurityOptions();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// 0, or a failure: 0x01 when the machine-wide write failed even with full rights to the key,
// 0x02 when the mirror write (the 64-bit programs' zones) failed.
class ProtocolDefaults : public RepairItem
{
    Q_OBJECT
public:
    ProtocolDefaults();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

// 0, or 1 (a failure) when one of its writes could not be made.
class FileAssociation : public RepairItem
{
    Q_OBJECT
public:
    FileAssociation();
    QString description() override;
    int doRepairPublic(const DetailFunc &detail) override;
};

} // namespace ns_ie
