#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace firefox_items {

// What the two folder panels (CfgDirChgSetsWidget, DownloadDirChgSetsWidget) share: the line
// edit shows the item's folder and follows its change signal, the button asks for a folder and
// hands its Windows form to the item. Without a meta-object of its own, so the panels keep
// theirs: their slots and the context their texts are translated in.
class FolderSetsPanel : public QWidget
{
protected:
    // What the line edit shows of a chosen folder: the dialog's form ('/' separators), which the
    // edit's change then hands to the item as well, or the Windows form the item was given.
    enum class ChosenShown { DialogForm, WindowsForm };

    explicit FolderSetsPanel(QWidget *parent);

    // Once the form is built: `edit` shows `folder` from its start; `button` asks for a folder
    // (the dialog titled dialogTitle()) and gives its Windows form to `store`.
    void setUpFolder(QLineEdit *edit, QPushButton *button, const QString &folder, ChosenShown shown,
                     std::function<void(const QString &)> store);
    // For the item's change signal: shows `folder` unless the line edit does already.
    void showFolder(const QString &folder);

private:
    // The folder dialog's title, translated in the panel's own context.
    virtual QString dialogTitle() const = 0;

    QLineEdit *m_edit = nullptr;
};

} // namespace firefox_items
