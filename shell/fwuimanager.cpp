#include "shell/fwuimanager.h"

#include "controls/tabbutton.h"
#include "platform/tasks.h"
#include "shell/abstractsetbase.h"
#include "shell/btncontainer.h"
#include "shell/logging.h"
#include "shell/msgbox.h"
#include "shell/overlaywidget.h"
#include "shell/pluginloader.h"
#include "shell/settingsavingwidget.h"
#include "shell/settingwidget.h"
#include "shell/startupmarks.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds a tab column inside `columnHolder` and a page stack on `stackHolder`.
void buildColumnAndStack(QWidget *columnHolder, QWidget *stackHolder, bool settingsStyle,
                         BtnContainer *&column, QStackedLayout *&stack)
{
    auto *layout = new QVBoxLayout(columnHolder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    column = new BtnContainer(settingsStyle);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(column);
    stack = new QStackedLayout(stackHolder);
}

// The named descendant of `root`; a hidden stand-in (with a warning) when the form lacks it, so a
// broken form shows an empty area instead of crashing the host.
QWidget *requiredChild(QWidget *root, const char *name)
{
    if (auto *child = root->findChild<QWidget *>(QLatin1String(name)))
        return child;
    qCWarning(lcShell) << Q_FUNC_INFO << "fwuimanager: no widget named" << name;
    auto *standIn = new QWidget(root);
    standIn->setObjectName(QLatin1String(name));
    standIn->hide();
    return standIn;
}

int indexOfButton(const QList<AbstractExtentionPage *> &pages, TabButton *button)
{
    for (int i = 0; i < pages.size(); ++i) {
        if (pages.at(i)->buttonObj() == button)
            return i;
    }
    return -1;
}

// Fills a tab column and its stack from the pages in list order (page i owns button i and stack
// page i), connects each button to the host's `slot` and clicks the first tab.
void fillColumn(const QList<AbstractExtentionPage *> &pages, BtnContainer *column,
                QStackedLayout *stack, QObject *host, const char *slot)
{
    for (AbstractExtentionPage *page : pages) {
        TabButton *button = page->buttonObj();
        column->addTabButton(button);
        stack->addWidget(page->widgetObj());
        QObject::connect(button, SIGNAL(clicked()), host, slot);
        button->setToolTip(page->btnNormalTooltips());
    }
    if (stack->count() > 0)
        column->clickIndex(0);
}

// A click on `clicked` may switch tabs: it is not the current tab, and every page owning the
// current tab agrees to be left.
bool maySwitchTo(TabButton *clicked, BtnContainer *column,
                 const QList<AbstractExtentionPage *> &pages)
{
    TabButton *current = column->currentButton();
    if (!clicked || clicked == current)
        return false;
    if (current) {
        for (AbstractExtentionPage *page : pages) {
            if (page->buttonObj() == current && !page->checkToLeave())
                return false;
        }
    }
    return true;
}

// Selects the tab and stack page of every page owning `button`; entering is for main pages only.
void showPagesOf(TabButton *button, BtnContainer *column, QStackedLayout *stack,
                 const QList<AbstractExtentionPage *> &pages, bool enter)
{
    for (int i = 0; i < pages.size(); ++i) {
        if (pages.at(i)->buttonObj() != button)
            continue;
        column->selectIndex(i);
        stack->setCurrentIndex(i);
        if (enter)
            pages.at(i)->enterPage();
    }
}

} // namespace

FWUiManager::FWUiManager(QObject *parent)
    : QObject(parent)
{
}

FWUiManager::~FWUiManager() = default;

FWUiManager *FWUiManager::instance()
{
    static FWUiManager *manager = new FWUiManager(nullptr);
    return manager;
}

QWidget *FWUiManager::settingWidget() const
{
    return m_settingWidget;
}

void FWUiManager::setMainWidget(QWidget *mainWidget)
{
    // A second call would load every plug-in again; there is one host per process.
    if (!mainWidget || m_mainWidget)
        return;
    m_mainWidget = mainWidget;
    m_settingWidget = new SettingWidget(nullptr);
    initMainWidget();
    initSettingWidget();
    initPages();

    // The first main tab is entered here; settings tabs are never entered.
    fillColumn(m_mainPages, m_mainBtnContainer, m_mainStack, this, SLOT(main_UI_lBtnClicked()));
    fillColumn(m_settingPages, m_settingBtnContainer, m_settingStack, this,
               SLOT(setting_UI_lBtnClicked()));
    emit pagesInitOk();
    startupmarks::pagesLoaded();
}

void FWUiManager::initMainWidget()
{
    buildColumnAndStack(requiredChild(m_mainWidget, "BtnContainer_Top"),
                        requiredChild(m_mainWidget, "RContainer_Bottom"), false,
                        m_mainBtnContainer, m_mainStack);
}

void FWUiManager::initSettingWidget()
{
    buildColumnAndStack(requiredChild(m_settingWidget, "widget_mid_2"),
                        requiredChild(m_settingWidget, "widget_mid_3"), true,
                        m_settingBtnContainer, m_settingStack);
}

void FWUiManager::initPages()
{
    // Plug-ins find the program folder's shared libraries there (the loader loads those they
    // need first), which stands in for making the program folder the library search folder.
    const QString programDir = QCoreApplication::applicationDirPath();
    pluginloader::loadPlugins(programDir + QLatin1String("/ExtenedDll"), programDir,
                              [this](const QString &fileName, ExportPagesFunc exportPages) {
        QList<AbstractExtentionPage *> pages;
        // A plug-in that answers false still hands over what it made; those pages are shown.
        if (!exportPages(pages))
            qCWarning(lcShell).noquote() << "plug-in" << fileName << "reported a failure exporting its pages";
        for (AbstractExtentionPage *page : qAsConst(pages)) {
            // A rejected page is neither shown nor deleted: it stays alive, unowned, for the life
            // of the process (a plug-in may still refer to it); the list only remembers it.
            if (!addPage(page) && page)
                m_rejectedPages.append(page);
            const QString reason = refusal(page);
            if (!reason.isEmpty())
                qCWarning(lcShell).noquote() << "plug-in" << fileName << "page"
                                            << (page ? page->objectName() : QStringLiteral("(null)"))
                                            << "refused:" << reason;
        }
    });
}

QString FWUiManager::refusal(AbstractExtentionPage *page)
{
    if (!page)
        return QStringLiteral("no page");
    if (!page->buttonObj())
        return QStringLiteral("no tab button");
    if (!page->widgetObj())
        return QStringLiteral("no widget");
    const int type = page->getPageType();
    if (!isMainPageType(type) && !isSettingPageType(type))
        return QStringLiteral("page type %1 is neither a main nor a settings page").arg(type);
    return QString();
}

bool FWUiManager::addPage(AbstractExtentionPage *page)
{
    // A page without a button or widget cannot be shown; it is kept alive like a rejected one.
    if (!refusal(page).isEmpty())
        return false;
    const int type = page->getPageType();
    if (isMainPageType(type)) {
        insertPageToList(m_mainPages, page);
        return true;
    }
    if (isSettingPageType(type)) {
        insertPageToList(m_settingPages, page);
        return true;
    }
    return false;
}

void FWUiManager::insertPageToList(QList<AbstractExtentionPage *> &list,
                                   AbstractExtentionPage *page)
{
    // Descending page type; equal types stay in the order they came.
    const int type = page->getPageType();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->getPageType() < type) {
            list.insert(i, page);
            return;
        }
    }
    list.append(page);
}

void FWUiManager::main_UI_lBtnClicked()
{
    auto *clicked = qobject_cast<TabButton *>(sender());
    if (maySwitchTo(clicked, m_mainBtnContainer, m_mainPages))
        changeMainUiByBtnObj(clicked);
}

void FWUiManager::setting_UI_lBtnClicked()
{
    auto *clicked = qobject_cast<TabButton *>(sender());
    if (maySwitchTo(clicked, m_settingBtnContainer, m_settingPages))
        changeSettingUiByBtnObj(clicked);
}

void FWUiManager::changeMainUiByBtnObj(TabButton *button)
{
    showPagesOf(button, m_mainBtnContainer, m_mainStack, m_mainPages, true);
}

void FWUiManager::changeSettingUiByBtnObj(TabButton *button)
{
    showPagesOf(button, m_settingBtnContainer, m_settingStack, m_settingPages, false);
}

bool FWUiManager::checkToExit()
{
    if (!m_mainBtnContainer)
        return true;
    TabButton *current = m_mainBtnContainer->currentButton();
    if (!current)
        return true;
    const int i = indexOfButton(m_mainPages, current);
    return i < 0 || m_mainPages.at(i)->checkToExit();
}

AbstractExtentionPage *FWUiManager::getMainPage(EM_PAGE_TYPE type)
{
    for (AbstractExtentionPage *page : qAsConst(m_mainPages)) {
        if (page->getPageType() == type)
            return page;
    }
    return nullptr;
}

void FWUiManager::diableFrameBtns(bool disable)
{
    emit signal_diableFrameBtns(disable);
}

void FWUiManager::openOverLayPage(QWidget *widgetToShow, bool bReleaseObj)
{
    // One overlay at a time: a second request is ignored and the widget is not taken over.
    if (m_overlayPage || !widgetToShow || !m_mainWidget)
        return;
    m_overlayPage = widgetToShow;
    m_releaseOverlayPage = bReleaseObj;
    if (!m_overlay) {
        // Sized once, to the main window as it is now.
        m_overlay = new overlayWidget(m_mainWidget);
        m_overlay->resize(m_mainWidget->size());
        m_overlay->move(0, 0);
    }
    widgetToShow->setParent(m_overlay);
    widgetToShow->move((m_mainWidget->width() - widgetToShow->width()) / 2,
                       (m_mainWidget->height() - widgetToShow->height()) / 2);
    widgetToShow->show();
    m_overlay->raise();
    m_overlay->show();
}

void FWUiManager::closeOverLayPage()
{
    if (!m_overlay)
        return;
    m_overlay->hide();
    if (!m_overlayPage)
        return;
    QWidget *page = m_overlayPage;
    m_overlayPage = nullptr;
    page->setParent(nullptr);
    if (m_releaseOverlayPage) {
        m_releaseOverlayPage = false;
        page->deleteLater();
    }
}

void FWUiManager::closeSettingPage()
{
    closeOverLayPage();
}

void FWUiManager::openSettingPage(EM_PAGE_TYPE pagetype)
{
    if (m_settingPages.isEmpty())
        return;
    toSettingPage(pagetype);
    openOverLayPage(m_settingWidget, false);
}

void FWUiManager::openSettingPage(QWidget *pWidget)
{
    if (m_settingPages.isEmpty())
        return;
    toSettingPage(pWidget);
    openOverLayPage(m_settingWidget, false);
}

bool FWUiManager::toSettingPage(EM_PAGE_TYPE type)
{
    for (int i = 0; i < m_settingPages.size(); ++i) {
        if (m_settingPages.at(i)->getPageType() == type) {
            m_settingBtnContainer->clickIndex(i);
            return true;
        }
    }
    return false;
}

bool FWUiManager::toSettingPage(QWidget *widget)
{
    for (int i = 0; i < m_settingPages.size(); ++i) {
        if (m_settingPages.at(i)->widgetObj() == widget) {
            m_settingBtnContainer->clickIndex(i);
            return true;
        }
    }
    return false;
}

void FWUiManager::saveSettingWidgetChanges()
{
    if (!m_saveFinishedConnected) {
        m_saveFinishedConnected = true;
        connect(this, &FWUiManager::settingChangesSaveFinished, this,
                [this] { closeOverLayPage(); });
    }
    closeOverLayPage();
    openOverLayPage(new SettingSavingWidget(nullptr), true);

    // A data task: applying may move profile folders, so the program waits for it at exit.
    // The lists do not change after start-up; the task walks its own copy.
    const QList<AbstractExtentionPage *> pages = m_settingPages;
    // Pages that refused, with what they tell the user; read only after the task ended.
    auto refusals = std::make_shared<QList<QPair<AbstractExtentionPage *, QString>>>();
    // The end is reported from a continuation, so the notice closes however the save ended.
    platform::Task::run([pages, refusals] {
        for (AbstractExtentionPage *page : pages) {
            if (!page->isPageValid())
                continue;
            auto *setBase = dynamic_cast<AbstractSetBase *>(page);
            if (setBase && !setBase->doSet()) {
                const QString why = setBase->doSetRefusal();
                if (!why.isEmpty())
                    refusals->append({page, why});
            }
        }
    }).then([this, refusals](platform::TaskStatus) {
        emit settingChangesSaveFinished();
        // Queued after the signal, so the notice is closed before the box opens.
        QMetaObject::invokeMethod(this, [this, refusals] { showSetRefusals(*refusals); },
                                  Qt::QueuedConnection);
    });
}

void FWUiManager::showSetRefusals(const QList<QPair<AbstractExtentionPage *, QString>> &refusals)
{
    if (refusals.isEmpty())
        return;
    QString text;
    for (const auto &refusal : refusals)
        text += QStringLiteral("<p>") + refusal.second.toHtmlEscaped() + QStringLiteral("</p>");
    MsgBox *box = MsgBox::PopMsgBox(MsgBox::MsgBoxNotify, tr("Settings Not Applied!"), text, false,
                                    MsgBox::tr("OK"));
    if (!box)
        return;
    // The settings stay as the user set them: the dialog comes back on the first page that
    // refused, to be applied again once the browser is closed.
    QWidget *settings = refusals.first().first->widgetObj();
    const auto reopen = [this, settings] { openSettingPage(settings); };
    connect(box, &MsgBox::btnClicked, this, reopen);
    connect(box, &MsgBox::closeBtnClicked, this, reopen);
}
