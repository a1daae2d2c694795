/*
 * Shared wiring of a folder line edit and its choose button. setUpFolder must run first, and once,
 * because it sets m_edit, which both the button's handler and showFolder use. A chosen folder
 * reaches the item through `store` before the edit shows it.
 */
#include "foldersetspanel.h"

#include "folderchoice.h"

#include "platform/winpath.h"

#include <QLineEdit>
#include <QPushButton>

namespace firefox_items {

FolderSetsPanel::FolderSetsPanel(QWidget *parent)
    : QWidget(parent)
{
}

void FolderSetsPanel::setUpFolder(QLineEdit *edit, QPushButton *button, const QString &folder,
                                  ChosenShown shown, std::function<void(const QString &)> store)
{
    m_edit = edit;
    edit->setText(folder);
    edit->setCursorPosition(0);
    connect(button, &QPushButton::clicked, this, [this, shown, store = std::move(store)]() {
        const QString chosen = vulpin::chooseFolder(dialogTitle());
        // An empty answer means the dialog was cancelled: nothing is stored and the edit keeps its
        // text.
        if (chosen.isEmpty())
            return;
        const QString windowsPath = platform::toWindowsSeparators(chosen);
        store(windowsPath);
        m_edit->setText(shown == ChosenShown::DialogForm ? chosen : windowsPath);
        m_edit->setCursorPosition(0);
    });
}

void FolderSetsPanel::showFolder(const QString &folder)
{
    // Comparing first leaves the text and cursor alone when the edit already shows the folder.
    if (m_edit->text() != folder)
        m_edit->setText(folder);
}

} // namespace firefox_items
