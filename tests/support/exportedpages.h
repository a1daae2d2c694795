#pragma once

// The pages a plug-in's ExportPages made, for tests that link the plug-in's objects.

#include "controls/tabbutton.h"
#include "framework/mainpage.h"
#include "framework/settingpage.h"
#include "shell/abstractextentionpage.h"

#include <QList>

// Calls `exportPages` and deletes the pages with their widgets and tab buttons when it goes (the
// UI shell would keep them for the process).
struct ExportedPages
{
    QList<AbstractExtentionPage *> list;
    bool exported = false;

    explicit ExportedPages(ExportPagesFunc exportPages) { exported = exportPages(list); }
    ~ExportedPages()
    {
        for (AbstractExtentionPage *page : list) {
            delete page->widgetObj();
            delete page->buttonObj();
            delete page;
        }
    }
    ExportedPages(const ExportedPages &) = delete;
    ExportedPages &operator=(const ExportedPages &) = delete;

    MainPage *main() const { return qobject_cast<MainPage *>(list.value(0)); }
    SettingPage *settings() const { return qobject_cast<SettingPage *>(list.value(1)); }
};
