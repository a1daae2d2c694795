/*
 * Ties the user-data panel's line edit to a UserDataDir item's target folder in both directions. A
 * folder chooser fills the same edit.
 */
#include "repairitemuserdatadirsetswidget.h"

#include "ui_repairitemuserdatadirsets.h"
#include "userdatadir.h"

#include "controls/machinefolderdialog.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

namespace ns_repair {

RepairItemUserDataDirSetsWidget::RepairItemUserDataDirSetsWidget(const std::shared_ptr<UserDataDir> &item,
                                                                 QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RepairItemUserDataDirSets)
    , m_item(item)
{
    ui->setupUi(this);
    ui->lineEditDirectory->setText(item->toDirectory());

    // This is a string-based connect, so onDirectorySelect must stay declared as a slot.
    connect(ui->pushButtonSelectDirectory, SIGNAL(clicked()), this, SLOT(onDirectorySelect()));
    connect(item.get(), &UserDataDir::toDirectoryChanged, this, [this](const QString &text) {
        // The text is compared first, so the echo of a typed change leaves the text and cursor
        // alone.
        if (ui->lineEditDirectory->text() != text)
            ui->lineEditDirectory->setText(text);
    });
    connect(ui->lineEditDirectory, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_item->setToDirectory(text); });
}

RepairItemUserDataDirSetsWidget::~RepairItemUserDataDirSetsWidget()
{
    delete ui;
}

void RepairItemUserDataDirSetsWidget::onDirectorySelect()
{
    // The chooser walks the machine's drives and answers a Windows path.
    const QString windowsPath = MachineFolderDialog::getExistingDirectory(
        nullptr, QString(), ui->lineEditDirectory->text(), MachineFolderDialog::NewFolderAllowed);
    // An empty answer keeps the text as it was.
    if (windowsPath.isEmpty())
        return;
    // A new text reaches the item through the textChanged connection made in the constructor.
    ui->lineEditDirectory->setText(windowsPath);
}

} // namespace ns_repair
