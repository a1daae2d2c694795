// The real Internet Explorer plug-in, loaded by the UI shell from ExtenedDll beside this program:
// its two pages, the answers it gives the framework, its item list, a repair through the page,
// and screenshots (into $FW_SHOT_DIR, else the test's system root folder) for a person to look
// at; run it under Xvfb with QT_QPA_PLATFORM=xcb to see the real window system.

#include "iefixtures.h"

#include "controls/tabbutton.h"
#include "framework/itemwidget.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairitem.h"
#include "framework/repairresult.h"
#include "framework/repairresultwidget.h"
#include "framework/repairwidget.h"
#include "framework/settingpage.h"
#include "shell/fwuimanager.h"
#include "shell/languagetranslator.h"
#include "shell/msgbox.h"
#include "platform/systemroot.h"

#include "tests/support/shellhost.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace iefix;

namespace {

// Registry text that initTestCase imports before the shell host is opened. It gives the current
// user one search scope, which the item list checked in itemList relies on.
const char kScopesReg[] =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{A}]\n"
    "\"DisplayName\"=\"Bing\"\n"
    "\"URL\"=\"http://www.bing.com/search?q={searchTerms}\"\n";

// Asks the shell for the page it registered under EM_PAGE_IE. qobject_cast yields null if that
// page is missing or is not a MainPage, so each caller checks the result before using it.
MainPage *iePage()
{
    return qobject_cast<MainPage *>(FWUiManager::instance()->getMainPage(EM_PAGE_IE));
}

// A second, fresh pair of pages from the built plug-in (the shell keeps the first one), deleted
// with their widgets once their engine has finished initialising.
struct FreshPages
{
    FreshPages()
    {
        // Loads the plug-in's library file directly and asks its ExportPages entry point to fill
        // `pages`. If the library or the symbol cannot be resolved, resolve returns null and
        // `exported` stays false. The QLibrary object goes out of scope without unload(), so the
        // library stays in memory and the pages' code remains usable after the constructor
        // returns.
        QLibrary plugin(QCoreApplication::applicationDirPath() + "/ExtenedDll/libPallix.so");
        auto exportPages = reinterpret_cast<ExportPagesFunc>(plugin.resolve("ExportPages"));
        exported = exportPages && exportPages(pages);
    }
    // Gives the first page's engine up to 20 seconds to finish initialising. If it does not, only
    // a warning is printed and the deletion still goes ahead. Each page's widget and button are
    // reached through the page, so they are deleted before the page itself.
    ~FreshPages()
    {
        auto *page = qobject_cast<MainPage *>(pages.value(0));
        if (page && !QTest::qWaitFor([page] { return page->engine()->initOver(); }, 20000))
            qWarning("the fresh engine did not finish initialising");
        for (AbstractExtentionPage *p : qAsConst(pages)) {
            delete p->widgetObj();
            delete p->buttonObj();
            delete p;
        }
    }
    // Copying is forbidden because two copies would delete the same plug-in pages twice.
    FreshPages(const FreshPages &) = delete;
    FreshPages &operator=(const FreshPages &) = delete;

    // The value ExportPages returned, or false when it was never called.
    bool exported = false;
    // Filled by the plug-in, owned from then on by this struct and freed in its destructor.
    QList<AbstractExtentionPage *> pages;
};

// What a top-level tab button of `size` shows in one state.
QImage buttonPicture(QWidget *button, const QSize &size, bool selected, bool underMouse)
{
    // The static_cast requires a TabButton; tabButtons checks this with qobject_cast before
    // calling. Both state flags are set on every call, so no state carries over from an earlier
    // picture. WA_UnderMouse is set directly to get the hover drawing without moving a real mouse.
    auto *tab = static_cast<TabButton *>(button);
    tab->resize(size);
    tab->setSelected(selected);
    tab->setAttribute(Qt::WA_UnderMouse, underMouse);
    return tab->grab().toImage();
}

QImage resourcePicture(const QString &name, const QSize &size)
{
    const QString path = QStringLiteral(":/Pallix/Resources/") + name;
    // A reference button that uses the same resource for all three of its pictures. Drawn at
    // `size` in the plain state, it shows what that resource alone looks like on a TabButton. The
    // plug-in's buttons are then compared against it rather than against raw image files.
    TabButton reference(path, path, path);
    return buttonPicture(&reference, size, false, false);
}

} // namespace

class TestIePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagesFromPlugin();
    void itemList();
    void variants();
    void tabButtons_data();
    void tabButtons();
    void screensAndRepair();
    void notInstalled();

private:
    void notInstalledOn(const QString &profile);

    // The simulated machine behind every test. It is reset only after the host has closed in
    // cleanupTestCase.
    QScopedPointer<TestMachine> m_machine;
    // Opens the shell window and saves the screenshots into its shot folder.
    ShellHost m_host;
};

void TestIePage::initTestCase()
{
    // The program makes the translator on the GUI thread at start-up; items lock it later.
    LanguageTranslator::instance();
    // The machine is prepared fully, with Internet Explorer installed, its version set and the
    // scope imported, before the host opens. This way the plug-in the shell loads finds the
    // browser present; notInstalledOn shows that pages made without it are invalid.
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(installIe(*m_machine));
    setIeVersion(*m_machine, QStringLiteral("9.11.9600.18097"));
    QVERIFY(m_machine->importReg(QString::fromLatin1(kScopesReg)));
    // Screenshots go under the simulated machine's root folder.
    m_host.setShotDir(m_machine->root());

    QVERIFY(m_host.open(QSize(840, 500), QStringLiteral("#e9edf0")));
}

void TestIePage::cleanupTestCase()
{
    // Overlays and the settings dialog are closed and the engine's initialisation awaited before
    // the host is closed. Then the machine is dropped last, after everything that runs on it.
    FWUiManager::instance()->closeOverLayPage();
    FWUiManager::instance()->closeSettingPage();
    if (MainPage *page = iePage())
        QTRY_VERIFY(page->engine()->initOver());
    m_host.close();
    m_machine.reset();
}

void TestIePage::pagesFromPlugin()
{
    MainPage *page = iePage();
    QVERIFY2(page, "the plug-in was not loaded from ExtenedDll");
    QCOMPARE(page->getPageType(), EM_PAGE_IE);
    QVERIFY(page->isPageValid());
    QVERIFY(page->buttonObj() && page->widgetObj());
    QCOMPARE(page->btnNormalTooltips(), QStringLiteral("Internet Explorer"));

    SettingPage *settings = nullptr;
    // Scans every settings page the shell holds; if several carry EM_PAGE_IE_SET, the last one
    // wins.
    for (AbstractExtentionPage *p : FWUiManager::instance()->settingPages()) {
        if (p->getPageType() == EM_PAGE_IE_SET)
            settings = qobject_cast<SettingPage *>(p);
    }
    QVERIFY(settings);
    QVERIFY(settings->isPageValid());
    QVERIFY(settings->buttonObj() && settings->widgetObj());
    QCOMPARE(settings->BaseSetsWidget(), nullptr);
    // Both pages share one engine.
    QCOMPARE(settings->engine(), page->engine());
}

void TestIePage::itemList()
{
    MainPage *page = iePage();
    QVERIFY(page);
    // The item list is filled by the engine, so it is read only once initialisation has finished.
    QTRY_VERIFY(page->engine()->initOver());

    struct Row { const char *key; bool selected; bool settings; const char *text; const char *tips; };
    // Key order; ContentAdvisor is dropped on Internet Explorer 9, SearchEngine kept (a scope).
    const Row rows[] = {
        {"BHO", true, false, "Remove BHO", ""},
        {"Cookies", true, false, "Clear Browser Cookies", ""},
        {"Download", false, true, "Change Download Directory", ""},
        {"Favorite", false, true, "Set Favorite Directory", ""},
        {"FileAssociation", true, false, "Repair File Association", ""},
        {"History", true, false, "Clear Browser History", ""},
        {"HomePage", true, true, "Repair Home Page", ""},
        {"IEDesktopIcon", true, false, "Repair IE Desktop Icon", ""},
        {"IEPath", true, false, "Restore IEXPLORE App Path", ""},
        {"IESecurityOptions", true, false, "Restore Default IE Security Option", ""},
        {"ImageFileExecutionOptions", true, false, "Fix Image File Execution Options",
         "Avoiding Image File Execution hijacking."},
        {"InternetOptions", true, false, "Repair Internet Options", ""},
        {"Legalnotice", true, false, "Repair Error Notice before logging in Computer", ""},
        {"LinksFolderName", true, false, "Repair Links Folder Name for IE 6", ""},
        {"MaliciousLink", true, false, "Remove IE's Shortcut Related Malicious Links", ""},
        {"MenuExt", true, false, "Clear Internet Explorer Context Menu", ""},
        {"ProtocolDefaults", true, false, "Repair IE Related Protocol Defaults", ""},
        {"SearchEngine", false, true, "Reset IE Search Engine", ""},
        {"TitleBar", true, true, "Fix the IE TitleBar", "Restore IExplorer Window Title Text."},
        {"UnlockRegedit", true, false, "Unlock Regedit", ""},
        {"WinSockLSP", false, false, "Reset Socket Layered Service Provider",
         "Reset WinSockLSP, avoid Browser hijacking and fix some network problems."},
    };
    const auto items = page->engine()->items();
    // The counts are compared first so that indexing `rows[i]` below stays in bounds.
    QCOMPARE(int(items.size()), int(sizeof(rows) / sizeof(rows[0])));
    for (size_t i = 0; i < items.size(); ++i) {
        const Row &row = rows[i];
        const auto &item = items[i];
        // key() is a wide string and is converted before the comparison.
        QCOMPARE(QString::fromStdWString(item->key()), QString::fromLatin1(row.key));
        // The selection file's key is the namespace-qualified class name.
        QCOMPARE(item->selectionKey(), QStringLiteral("class ns_ie::") + row.key);
        QCOMPARE(item->defaultSelected(), row.selected);
        QCOMPARE(item->hasSetting(), row.settings);
        QCOMPARE(item->description(), QString::fromLatin1(row.text));
        QCOMPARE(item->tips(), QString::fromLatin1(row.tips));
        QCOMPARE(item->isBasedOnUser(), false);
        // Items without settings must not build a settings widget, even for a null parent.
        if (!row.settings)
            QCOMPARE(item->itemSetsWidget(nullptr), nullptr);
    }
    QCOMPARE(page->engine()->getVariant(RepairEngine::VARIANT_EXE_NAME).toString(), QStringLiteral("iexplore.exe"));
    // An id with no variant behind it, here 0, gives an invalid QVariant rather than an empty
    // string.
    QVERIFY(!page->engine()->getVariant(RepairEngine::GetVariantIds(0)).isValid());
}

void TestIePage::variants()
{
    MainPage *page = iePage();
    QVERIFY(page);
    const QString small = page->getVariant(MainPage::VARIANT_SMALL_ICON).toString();
    const QString big = page->getVariant(MainPage::VARIANT_BIG_ICON).toString();
    const QString grey = page->getVariant(MainPage::VARIANT_BIG_ICON_DISABLED).toString();
    QCOMPARE(small, QStringLiteral(":/Pallix/Resources/icon_IE_24.png"));
    QCOMPARE(big, QStringLiteral(":/Pallix/Resources/icon_IE_100x100.png"));
    QCOMPARE(grey, QStringLiteral(":/Pallix/Resources/icon_IE_100x100_D.png"));
    // A QPixmap built from a resource path that does not exist is null with size 0x0. Each size
    // check therefore also proves that the icon is present in the plug-in's resources.
    QCOMPARE(QPixmap(small).size(), QSize(24, 24));
    QCOMPARE(QPixmap(big).size(), QSize(100, 100));
    QCOMPARE(QPixmap(grey).size(), QSize(100, 100));
    for (const char *name : {"Btn_IE_90x80_1.png", "Btn_IE_90x80_2.png"})
        QCOMPARE(QPixmap(QStringLiteral(":/Pallix/Resources/") + name).size(), QSize(90, 80));
    for (const char *name : {"btn_IE_81x70_n.png", "btn_IE_81x70_p.png", "btn_IE_81x70_h.png"})
        QCOMPARE(QPixmap(QStringLiteral(":/Pallix/Resources/") + name).size(), QSize(81, 70));

    QCOMPARE(page->getVariant(MainPage::VARIANT_BROWSER_NAME).toString(), QStringLiteral("Internet Explorer"));
    const QVariant settingPage = page->getVariant(MainPage::VARIANT_SETTING_PAGE);
    // The setting-page variant is checked as an Int-typed QVariant, not merely as a value
    // convertible to 99.
    QCOMPARE(settingPage.userType(), int(QMetaType::Int));
    QCOMPARE(settingPage.toInt(), 99);
    QCOMPARE(page->getVariant(MainPage::VARIANT_BTN_DISABLE_TIPS).toString(), QStringLiteral("Internet Explorer"));
    // An id past the ones handled gives an invalid QVariant.
    QVERIFY(!page->getVariant(MainPage::VariantIds(7)).isValid());
}

// Which picture each tab button shows when normal, selected and under the mouse.
void TestIePage::tabButtons_data()
{
    QTest::addColumn<int>("index");   // in the plug-in's page list
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("hovered");
    // The main tab has no hover picture: under the mouse it keeps its picture.
    QTest::newRow("main tab") << 0 << QSize(90, 80) << "Btn_IE_90x80_2.png" << "Btn_IE_90x80_1.png"
                              << "Btn_IE_90x80_2.png";
    // Unlike the main tab, the settings tab has a separate picture for each of its three states.
    QTest::newRow("settings tab") << 1 << QSize(81, 70) << "btn_IE_81x70_n.png" << "btn_IE_81x70_p.png"
                                  << "btn_IE_81x70_h.png";
}

void TestIePage::tabButtons()
{
    QFETCH(int, index);
    QFETCH(QSize, size);
    QFETCH(QString, normal);
    QFETCH(QString, selected);
    QFETCH(QString, hovered);
    // Fresh pages are used because the shell keeps its own pair on screen. Resizing these and
    // forcing their states disturbs nothing the other tests look at.
    const FreshPages fresh;
    QCOMPARE(fresh.pages.size(), 2);
    QWidget *button = fresh.pages.at(index)->buttonObj();
    QVERIFY(qobject_cast<TabButton *>(button));
    // Guards the test itself: if the normal and selected resources drew alike, the comparisons
    // below could pass even when selecting the button changed nothing.
    QVERIFY(resourcePicture(normal, size) != resourcePicture(selected, size));

    QCOMPARE(buttonPicture(button, size, false, false), resourcePicture(normal, size));
    QCOMPARE(buttonPicture(button, size, true, false), resourcePicture(selected, size));
    QCOMPARE(buttonPicture(button, size, false, true), resourcePicture(hovered, size));
}

void TestIePage::screensAndRepair()
{
    MainPage *page = iePage();
    QVERIFY(page);
    // Entering the page starts what fills the page; the working view is awaited before the first
    // screenshot.
    page->enterPage();
    auto *widget = static_cast<RepairWidget *>(page->widgetObj());
    QTRY_VERIFY(page->engine()->initOver());
    auto *stack = widget->findChild<QStackedWidget *>("stackedWidget");
    QTRY_COMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageWorking"));
    m_host.shoot("pallix_page.png");

    // The home page's settings, framed as an overlay.
    QPushButton *homeSettings = nullptr;
    for (ItemWidget *row : widget->findChildren<ItemWidget *>()) {
        // The row for an item is found by the item's wide-string key; its "pushButton" child opens
        // that item's settings.
        if (row->item()->key() == L"HomePage")
            homeSettings = row->findChild<QPushButton *>("pushButton");
    }
    QVERIFY(homeSettings && homeSettings->isVisibleTo(widget));
    QTest::mouseClick(homeSettings, Qt::LeftButton);
    QWidget *overlay = FWUiManager::instance()->currentOverLayPage();
    QVERIFY(overlay);
    QVERIFY(overlay->findChild<QWidget *>("homepagesets"));
    m_host.shoot("pallix_homepage_settings.png");
    // The overlay is closed before the settings dialog opens, so each screenshot shows a single
    // window on top.
    FWUiManager::instance()->closeOverLayPage();

    // The settings dialog opens on this plug-in's tab.
    FWUiManager::instance()->openSettingPage(EM_PAGE_IE_SET);
    QTRY_VERIFY(FWUiManager::instance()->settingWidget() && FWUiManager::instance()->settingWidget()->isVisible());
    QVERIFY(FWUiManager::instance()->settingWidget()->findChild<QWidget *>("searchenginesets"));
    m_host.shoot("pallix_settings.png");
    FWUiManager::instance()->closeSettingPage();

    // A repair with the default selection on a machine carrying some damage.
    QVERIFY(m_machine->importReg(QStringLiteral(
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\n"
        "\"DisableRegistryTools\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]\n"
        "\"Start Page\"=\"http://hijacked.example.com/\"\n")));
    QTest::mouseClick(widget->findChild<QPushButton *>("repairButton"), Qt::LeftButton);
    // A fixed pause so that the "repairing" screenshot is taken while the repair is still running.
    QTest::qWait(1500);
    m_host.shoot("pallix_repairing.png");
    // A repair may take up to a minute before its summary box appears as the overlay.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MsgBox *>(FWUiManager::instance()->currentOverLayPage()), 60000);
    m_host.shoot("pallix_summary.png");
    // On this machine every default item has its change to make and makes it.
    QVERIFY(widget->lastResult());
    QStringList failed;
    // Every failed result is collected with its error text, so a failure message lists all of them
    // at once.
    for (const auto &r : widget->lastResult()->results) {
        if (r->status == RESULT_FAILED)
            failed << r->item->description() + QStringLiteral(": ") + r->errorText();
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("; "))));
    QCOMPARE(FWUiManager::instance()->currentOverLayPage()->findChild<QLabel *>("label_title")->text(),
             QStringLiteral("Congratulations!"));
    QTest::mouseClick(FWUiManager::instance()->currentOverLayPage()->findChild<QPushButton *>("btn_ok"),
                      Qt::LeftButton);
    // The result view replaces the summary once the box has closed, not within the click.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RepairResultWidget *>(FWUiManager::instance()->currentOverLayPage()),
                             30000);
    QTest::qWait(100);
    m_host.shoot("pallix_results.png");
    FWUiManager::instance()->closeOverLayPage();

    // The policy value must be gone, not merely set to zero.
    QVERIFY(!value64("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                     "DisableRegistryTools").isValid());
    QCOMPARE(value64("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main", "Start Page").toString(),
             QStringLiteral("about:Blank"));

    // The cookies value redirected to the user's work: the clean-up is refused, and neither the
    // box nor the list calls it repaired.
    QVERIFY(m_machine->writeFile(QStringLiteral("C:\\Users\\User\\Documents\\Work\\thesis.odt"), "work"));
    setUserShellFolder(QStringLiteral("Cookies"), QStringLiteral("%USERPROFILE%\\Documents\\Work"));
    QTest::mouseClick(widget->findChild<QPushButton *>("repairButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MsgBox *>(FWUiManager::instance()->currentOverLayPage()), 60000);
    QCOMPARE(FWUiManager::instance()->currentOverLayPage()->findChild<QLabel *>("label_title")->text(),
             QStringLiteral("Not everything was repaired!"));
    QTest::mouseClick(FWUiManager::instance()->currentOverLayPage()->findChild<QPushButton *>("btn_ok"),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RepairResultWidget *>(FWUiManager::instance()->currentOverLayPage()),
                             30000);
    QWidget *cookiesRow = nullptr;
    // The lambda is invoked inside the macro's expression, so each retry calls it again and
    // rescans the result rows until the cookies row has been built.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (QWidget *row : FWUiManager::instance()->currentOverLayPage()->findChildren<QWidget *>("ResultListItemView")) {
            if (row->findChild<QLabel *>("labelDescription")->text() == QLatin1String("Clear Browser Cookies"))
                cookiesRow = row;
        }
        return cookiesRow != nullptr;
    }(), 10000);
    // The status label carries rich text, and the exact HTML with its colour is compared.
    QCOMPARE(cookiesRow->findChild<QLabel *>("labelStatus")->text(),
             QStringLiteral("<span style=\"color:#f08c00\">Not repaired</span>"));
    QCOMPARE(cookiesRow->findChild<QLabel *>("labelUser")->text(),
             QStringLiteral("The cookies folder is not Internet Explorer's own, nothing deleted."));
    FWUiManager::instance()->closeOverLayPage();
    QCOMPARE(m_machine->readFile(QStringLiteral("C:\\Users\\User\\Documents\\Work\\thesis.odt")), QByteArray("work"));
}

// Without Internet Explorer both pages are made invalid; the page shows the greyed picture.
void TestIePage::notInstalled()
{
    // The xp32 profile is a machine with no Internet Explorer installed, since installIe is never
    // called for it.
    notInstalledOn(QStringLiteral("xp32"));
    // The page host's machine again.
    platform::SystemRoot::setPath(m_machine->root());
    QDir::setCurrent(m_machine->workDir());
}

void TestIePage::notInstalledOn(const QString &profile)
{
    // Declared before `fresh`, so the fresh pages are destroyed first, while this machine still
    // exists.
    TestMachine machine(profile);
    const FreshPages fresh;
    const QList<AbstractExtentionPage *> &pages = fresh.pages;
    QVERIFY(fresh.exported);
    QCOMPARE(pages.size(), 2);
    auto *page = qobject_cast<MainPage *>(pages.at(0));
    auto *settings = qobject_cast<SettingPage *>(pages.at(1));
    QVERIFY(page && settings);
    QCOMPARE(page->getPageType(), EM_PAGE_IE);
    QCOMPARE(settings->getPageType(), EM_PAGE_IE_SET);
    QVERIFY(!page->isPageValid());
    QVERIFY(!settings->isPageValid());
    QCOMPARE(page->btnNormalTooltips(), QStringLiteral("Internet Explorer"));
    // doSet on an invalid settings page reports false.
    QVERIFY(!settings->doSet());

    page->enterPage();
    QTRY_VERIFY(page->engine()->initOver());
    auto *stack = page->widgetObj()->findChild<QStackedWidget *>("stackedWidget");
    QTRY_COMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageInvalid"));
    // The invalid view's icon label must show exactly the greyed big icon returned by
    // VARIANT_BIG_ICON_DISABLED.
    const QPixmap shown = page->widgetObj()->findChild<QLabel *>("labelIcon_2")->pixmap(Qt::ReturnByValue);
    QCOMPARE(shown.toImage(), QPixmap(":/Pallix/Resources/icon_IE_100x100_D.png").toImage());
    // The widget is sized before grabbing, and the saved file goes into the host's shot folder;
    // save() returns false if the file cannot be written.
    page->widgetObj()->resize(750, 500);
    QVERIFY(page->widgetObj()->grab().save(m_host.shotDir() + "/pallix_not_installed.png"));
}


// Creates the application object and runs the private slots in the order they are declared, so
// notInstalled runs after the tests that share the host's machine.
QTEST_MAIN(TestIePage)
#include "tst_iepage.moc"
