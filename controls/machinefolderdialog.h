#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFileSystemModel;
class QLineEdit;
class QTreeView;
class DriveFolderModel;

// Asks for a folder of the emulated machine: a tree of the machine's drives ("C:", "D:") and
// their folders, and an editable line with the chosen folder's Windows path ("D:\ChromeData"),
// where a folder that does not exist yet may be typed. Nothing outside the drives is shown or
// answered. Modal, without native dialog: the host's own chooser would walk the host's folders.
class MachineFolderDialog : public QDialog
{
    Q_OBJECT
public:
    // Opens on `startWindowsPath` when it names a folder of the machine, else on the drives.
    MachineFolderDialog(QWidget *parent, const QString &title,
                        const QString &startWindowsPath = QString());
    ~MachineFolderDialog() override;

    // The Windows path in the line, with '\' separators and no trailing one but a drive's
    // ("D:\"); empty when it is not an absolute path on one of the machine's drives.
    QString windowsPath() const;
    // Selects a folder in the tree by its Windows path; false when it is no folder there.
    bool select(const QString &windowsPath);

    // Runs the dialog: the chosen Windows path, or empty when cancelled.
    static QString getExistingDirectory(QWidget *parent, const QString &title,
                                        const QString &startWindowsPath = QString());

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
};
