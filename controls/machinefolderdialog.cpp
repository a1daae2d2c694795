#include "controls/machinefolderdialog.h"

#include "platform/machinefiles.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

// The file-system model seen from the machine: under the system root only the drive folders of
// the machine's drives, named "C:", "D:"; below them folders only.
class DriveFolderModel : public QSortFilterProxyModel
{
public:
    DriveFolderModel(QFileSystemModel *files, QObject *parent)
        : QSortFilterProxyModel(parent), m_files(files)
    {
        setSourceModel(files);
        m_root = QDir::cleanPath(files->rootPath());
        for (QChar drive : platform::SystemRoot::drives())
            m_drives << QStringLiteral("drive_") + drive.toLower();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            const QModelIndex source = mapToSource(index);
            if (isRootChild(source))
                return m_files->fileName(source).mid(6).toUpper() + QLatin1Char(':');
        }
        return QSortFilterProxyModel::data(index, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Folders are chosen, never renamed or dragged.
        return QSortFilterProxyModel::flags(index) & ~(Qt::ItemIsEditable | Qt::ItemIsDragEnabled
                                                       | Qt::ItemIsDropEnabled);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QModelIndex source = m_files->index(row, 0, parent);
        if (!m_files->isDir(source))
            return false;
        const QString path = QDir::cleanPath(m_files->filePath(source));
        if (QDir::cleanPath(m_files->filePath(parent)) == m_root)
            return m_drives.contains(m_files->fileName(source));
        // Above the root: only the chain of folders that leads to it.
        if (!path.startsWith(m_root + QLatin1Char('/')))
            return m_root.startsWith(path + QLatin1Char('/')) || path == m_root
                   || (path == QLatin1String("/") && m_root.startsWith(path));
        return true;
    }

private:
    bool isRootChild(const QModelIndex &source) const
    {
        return QDir::cleanPath(m_files->filePath(source.parent())) == m_root;
    }

    QFileSystemModel *m_files;
    QString m_root;
    QStringList m_drives;
};

MachineFolderDialog::MachineFolderDialog(QWidget *parent, const QString &title,
                                         const QString &startWindowsPath, FolderRule rule)
    : QDialog(parent)
    , m_rule(rule)
{
    setWindowTitle(title.isEmpty() ? tr("Choose a folder") : title);
    setModal(true);
    resize(420, 460);

    const QString root = QDir::cleanPath(platform::SystemRoot::path());
    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    m_files->setReadOnly(true);
    m_files->setRootPath(root);
    m_drives = new DriveFolderModel(m_files, this);
    m_drives->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_drives->sort(0);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setModel(m_drives);
    m_tree->setRootIndex(m_drives->mapFromSource(m_files->index(root)));
    for (int column = 1; column < m_drives->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->header()->hide();
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *label = new QLabel(tr("Folder:"), this);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("folderPath"));
    label->setBuddy(m_path);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addWidget(label);
    layout->addWidget(m_path);
    layout->addWidget(m_buttons);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MachineFolderDialog::currentChanged);
    connect(m_path, &QLineEdit::textChanged, this, &MachineFolderDialog::textEdited);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (startWindowsPath.isEmpty() || !select(startWindowsPath))
        m_path->clear();
    textEdited();
    // The line has the focus first: a tree that takes it from the keyboard makes its first
    // folder current, which would replace what the line shows.
    m_path->setFocus();
}

MachineFolderDialog::~MachineFolderDialog() = default;

QString MachineFolderDialog::normalized(const QString &text)
{
    QString path = text.trimmed();
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (path.size() == 2 && path.at(1) == QLatin1Char(':'))
        path += QLatin1Char('\\');
    if (path.size() < 3 || !path.at(0).isLetter() || path.at(1) != QLatin1Char(':')
        || path.at(2) != QLatin1Char('\\'))
        return QString();
    const QChar drive = path.at(0).toUpper();
    if (!platform::SystemRoot::drives().contains(drive))
        return QString();
    // Each name as Windows takes it: no empty, "." or ".." parts, none of the characters it
    // refuses in names, no trailing dot or space.
    const QStringList parts = path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    static const QString refused = QStringLiteral("<>:\"|?*");
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.endsWith(QLatin1Char('.'))
            || part.endsWith(QLatin1Char(' ')))
            return QString();
        for (QChar c : part) {
            if (c.unicode() < 32 || refused.contains(c))
                return QString();
        }
    }
    return QString(drive) + QStringLiteral(":\\") + parts.join(QLatin1Char('\\'));
}

QString MachineFolderDialog::windowsPath() const
{
    const QString path = normalized(m_path->text());
    return allows(path, m_rule) ? path : QString();
}

bool MachineFolderDialog::allows(const QString &windowsPath, FolderRule rule)
{
    QString path = normalized(windowsPath);
    if (path.isEmpty())
        return false;
    // From the folder up to the drive: the first entry that exists decides.
    while (true) {
        const platform::MachineEntry entry = platform::machineEntry(path);
        if (entry.isFolder())
            return true;
        if (entry.isLink()) {
            // A junction to a folder of the machine lists as that folder; a link to a file, a
            // dangling one or one leading off the machine does not.
            QList<platform::MachineEntry> first;
            return platform::listMachineFolder(path, 1, &first)
                || platform::GetLastError() == platform::ERROR_MORE_DATA;
        }
        if (entry.kind != platform::MachineEntry::Missing || rule != NewFolderAllowed)
            return false;
        const int cut = path.lastIndexOf(QLatin1Char('\\'));
        if (cut <= 2)
            path = path.left(3);   // the drive's root, which exists
        else
            path.truncate(cut);
    }
}

void MachineFolderDialog::accept()
{
    // Checked again: what the line names may have changed since it was typed.
    if (windowsPath().isEmpty()) {
        textEdited();
        return;
    }
    QDialog::accept();
}

bool MachineFolderDialog::select(const QString &windowsPath)
{
    const QString path = normalized(windowsPath);
    if (path.isEmpty() || !allows(path, ExistingFolder))
        return false;
    // The host path only to find the folder's row in the tree, which shows the machine's
    // drive folders.
    const QString host = platform::toHost(path);
    if (host.isEmpty())
        return false;
    const QModelIndex index = m_drives->mapFromSource(m_files->index(host));
    if (!index.isValid())
        return false;
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    m_path->setText(path);
    return true;
}

void MachineFolderDialog::currentChanged()
{
    const QModelIndex index = m_tree->currentIndex();
    if (!index.isValid())
        return;
    // The path through the tree, not through links: a junction's folders are named by where
    // they are reached.
    const QString path = platform::fromHost(m_files->filePath(m_drives->mapToSource(index)));
    if (!path.isEmpty())
        m_path->setText(normalized(path));
}

void MachineFolderDialog::textEdited()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!windowsPath().isEmpty());
}

QString MachineFolderDialog::getExistingDirectory(QWidget *parent, const QString &title,
                                                  const QString &startWindowsPath, FolderRule rule)
{
    MachineFolderDialog dialog(parent, title, startWindowsPath, rule);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.windowsPath();
}
