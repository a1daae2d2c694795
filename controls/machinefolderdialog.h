#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFileSystemModel;
class QLineEdit;
class QTreeView;
class DriveFolderModel;

// Asks for a folder of the emulated machine: a tree of the machine's drives ("C:", "D:") and
// their folders, and an editable line with the chosen folder's Windows path ("D:\ChromeData").
// Nothing outside the drives is shown or answered, and never a file or a path through one.
// Modal, without native dialog: the host's own chooser would walk the host's folders.
class MachineFolderDialog : public QDialog
{
    Q_OBJECT
public:
    // Which folders are answered. A caller allows a new one only where its item creates the
    // folder it is given: Chrome's user-data move ("Move to") does. Firefox's folders and IE's
    // download folder take existing folders only.
    enum FolderRule {
        ExistingFolder,     // a folder that exists (also through a link to one)
        NewFolderAllowed    // also one that does not exist yet, below existing folders
    };

    // Opens on `startWindowsPath` when it names a folder of the machine, else on the drives.
    MachineFolderDialog(QWidget *parent, const QString &title,
                        const QString &startWindowsPath = QString(), FolderRule rule = ExistingFolder);
    ~MachineFolderDialog() override;

    // The Windows path in the line, with '\' separators and no trailing one but a drive's
    // ("D:\"); empty when it is not an absolute path on one of the machine's drives, or names
    // no folder the rule allows.
    QString windowsPath() const;
    // Selects a folder in the tree by its Windows path; false when it is no folder there.
    bool select(const QString &windowsPath);

    // Runs the dialog: the chosen Windows path, or empty when cancelled.
    static QString getExistingDirectory(QWidget *parent, const QString &title,
                                        const QString &startWindowsPath = QString(),
                                        FolderRule rule = ExistingFolder);

    // Whether the rule allows the folder at a Windows path (normalized first): what exists on
    // the way must be a folder; what does not exist only with NewFolderAllowed.
    static bool allows(const QString &windowsPath, FolderRule rule);

    void accept() override;

    // "d:/x/" -> "D:\x", "D:" -> "D:\"; empty for anything but an absolute path on a drive of
    // the machine (relative, UNC, device, host paths, names Windows refuses).
    static QString normalized(const QString &text);

private:
    void currentChanged();
    void textEdited();

    QFileSystemModel *m_files;
    DriveFolderModel *m_drives;
    QTreeView *m_tree;
    QLineEdit *m_path;
    QDialogButtonBox *m_buttons;
    FolderRule m_rule;
};
