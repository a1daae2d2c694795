#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

namespace platform {

// GetPath flags (IShellLinkW::GetPath).
constexpr unsigned SLGP_SHORTPATH = 0x1;
constexpr unsigned SLGP_UNCPRIORITY = 0x2;
constexpr unsigned SLGP_RAWPATH = 0x4;

// Show commands a shortcut may carry.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWMINNOACTIVE = 7;

// A shortcut file (.lnk) in the Windows Shell Link binary format: the stand-in for the shell's
// link object (IShellLinkW with IPersistFile). Paths inside the link are Windows paths; the file
// itself is given as a Windows path and opened through toHost().
//
// Reading: the header must carry the shell link CLSID; the target ID list is skipped; the target
// comes from the link info (local base path + common path suffix, or the network share + suffix)
// or, without link info, from the environment-variable block (expanded with the machine's
// environment); the string data (description,
// relative path, working folder, arguments, icon location) is read in UTF-16 or the ANSI code
// page; extra data blocks are kept as they are. Anything malformed fails with errorString() set
// and leaves the object empty; nothing is read outside the data.
//
// Writing: header, the ID list and link info of a loaded link when its target was not changed
// (else new link info from path()), the string data in UTF-16, then the extra data blocks that
// still apply (blocks describing the old target or icon are dropped when those change).
// A target set with setPath that the link info cannot describe (not "X:\..." nor
// "\\server\share\...") is never written as a link without target: toData answers empty and
// save false, with errorString() set. save() replaces the file atomically.
//
// Not thread-affine; one object per thread.
class ShellLink {
public:
    ShellLink();

    // IPersistFile::Load (read-only). False for a missing, unreadable or malformed file, and
    // for anything but a regular file (a pipe is not even opened for reading). A path toHost
    // refuses, or that cannot be opened, also sets the thread's last error (ERROR_INVALID_NAME,
    // ERROR_PATH_NOT_FOUND, ...).
    bool load(const QString &windowsPath);
    bool loadFromData(const QByteArray &data);
    // IPersistFile::Save. False when the file cannot be written; the old file is then untouched.
    // A path toHost refuses sets the last error; a link off the machine is never written through.
    bool save(const QString &windowsPath) const;
    QByteArray toData() const;
    QString errorString() const { return m_error; }

    // Empties the object (a new link with no target).
    void clear();

    // Target path (IShellLinkW::GetPath): a Windows path, or empty when the link has none.
    // With SLGP_UNCPRIORITY the network form is preferred when the link carries both; with
    // SLGP_RAWPATH the environment-variable form is returned unexpanded when present.
    QString path(unsigned flags = 0) const;
    void setPath(const QString &windowsPath);

    QString arguments() const { return m_arguments; }
    void setArguments(const QString &arguments) { m_arguments = arguments; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    QString workingDirectory() const { return m_workingDirectory; }
    void setWorkingDirectory(const QString &dir) { m_workingDirectory = dir; }
    QString relativePath() const { return m_relativePath; }
    void setRelativePath(const QString &path) { m_relativePath = path; }
    QString iconLocation() const { return m_iconLocation; }
    int iconIndex() const { return m_iconIndex; }
    void setIconLocation(const QString &path, int index);
    int showCommand() const { return m_showCommand; }
    void setShowCommand(int show);
    quint16 hotKey() const { return m_hotKey; }
    void setHotKey(quint16 hotKey) { m_hotKey = hotKey; }

    // Header fields as read (or as written by the last toData/save).
    quint32 linkFlags() const { return m_flags; }
    bool hasIdList() const { return !m_idList.isEmpty(); }
    struct ExtraBlock {
        quint32 signature;
        QByteArray data;    // the whole block, size and signature included
    };
    QVector<ExtraBlock> extraBlocks() const { return m_extra; }

    // The target that Qt's QFileInfo::symLinkTarget() gives for a shortcut on Windows: the
    // target path with '/' separators; empty when the file is no readable shortcut.
    static QString symLinkTarget(const QString &windowsLinkPath);

private:
    bool fail(const QString &why);
    QByteArray buildLinkInfo() const;

    mutable QString m_error;
    mutable quint32 m_flags = 0;
    quint32 m_fileAttributes = 0;
    quint64 m_creationTime = 0;
    quint64 m_accessTime = 0;
    quint64 m_writeTime = 0;
    quint32 m_fileSize = 0;
    int m_iconIndex = 0;
    int m_showCommand = SW_SHOWNORMAL;
    quint16 m_hotKey = 0;

    QByteArray m_idList;        // raw IDList (without its size field), kept while the target stays
    QByteArray m_linkInfo;      // raw LinkInfo, kept while the target stays
    QString m_localPath;        // local base path + common path suffix
    QString m_networkPath;      // \\server\share + common path suffix
    QString m_envTarget;        // target of the environment-variable block, unexpanded
    bool m_targetChanged = false;

    QString m_description;
    QString m_relativePath;
    QString m_workingDirectory;
    QString m_arguments;
    QString m_iconLocation;
    QVector<ExtraBlock> m_extra;
};

} // namespace platform
