// Message box look and links, the More menu, the language translator and the main settings file.

#include "platform/systemroot.h"
#include "platform/winpath.h"
#include "shell/languagetranslator.h"
#include "shell/mainsetting.h"
#include "shell/moremenu.h"
#include "shell/msgbox.h"
#include "tests/support/urlcatcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidgetAction>
#include <QtTest>

class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void msgBoxKinds_data();
    void msgBoxKinds();
    void msgBoxProductLinks_data();
    void msgBoxProductLinks();
    void msgBoxDescriptionLink();
    void moreMenuRows();
    void moreMenuSignals();
    void moreMenuMouse();
    void translatorSwitches();
    void translatorRefuses_data();
    void translatorRefuses();
    void mainSettingsRoundTrip();

private:
    QTemporaryDir m_root;
    UrlCatcher m_urls;
};

void TestShellWidgets::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The expected product link URLs in msgBoxProductLinks begin with this server base, so it must
    // be set before any message box builds its links.
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:9/");
    // The environment variable and SystemRoot name the same folder inside the temporary directory;
    // mainSettingsRoundTrip relies on the settings file mapping under it.
    qputenv("FIXWRIGHT_SYSROOT", QFile::encodeName(m_root.path() + "/sysroot"));
    platform::SystemRoot::setPath(m_root.path() + "/sysroot");
    // For every http URL given to QDesktopServices::openUrl, Qt calls the "open" slot of m_urls
    // instead of the system handler, so links can be checked without starting a browser.
    QDesktopServices::setUrlHandler("http", &m_urls, "open");
}

void TestShellWidgets::cleanupTestCase()
{
    // Returns http URLs to the default handler once the last test has run.
    QDesktopServices::unsetUrlHandler("http");
}

void TestShellWidgets::msgBoxKinds_data()
{
    // Kind is stored as an int, and the factory choice below reads 0 as success and 1 as notify,
    // so these rows only line up if the enum has those values.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("success") << int(MsgBox::MsgBoxSuccess) << QColor(0, 200, 5);
    QTest::newRow("notice") << int(MsgBox::MsgBoxNotify) << QColor(0, 170, 230);
    QTest::newRow("error") << int(MsgBox::MsgBoxError) << QColor(240, 140, 0);
}

void TestShellWidgets::msgBoxKinds()
{
    QFETCH(int, kind);
    QFETCH(QColor, colour);
    // All three factories take the title, the description, a flag that shows the product link
    // label when true, and the button text.
    MsgBox *(*factory)(QString, QString, bool, QString) =
        kind == 0 ? &MsgBox::WidgetSuccess : kind == 1 ? &MsgBox::WidgetNotify : &MsgBox::WidgetError;
    // The scoped pointer deletes the box at the end of the test; the next check proves it has no
    // parent that would delete it too.
    QScopedPointer<MsgBox> box(factory("Done", "All <b>fine</b>", false, "OK"));
    QVERIFY(!box->parentWidget());

    auto *title = box->findChild<QLabel *>("label_title");
    QCOMPARE(title->text(), QStringLiteral("Done"));
    // The title colour is checked in every palette group, so it stays the same when the window is
    // inactive or disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(title->palette().color(group, QPalette::WindowText), colour);
    QVERIFY(!box->findChild<QLabel *>("label_pixmap")->pixmap(Qt::ReturnByValue).isNull());
    // The description is shown as given, markup included.
    QCOMPARE(box->findChild<QLabel *>("label_desc")->text(), QStringLiteral("All <b>fine</b>"));
    QCOMPARE(box->findChild<QPushButton *>("btn_ok")->text(), QStringLiteral("OK"));
    QVERIFY(box->findChild<QLabel *>("label_product_link")->isHidden());
    // The box has a fixed size whatever its kind or text.
    QCOMPARE(box->size(), QSize(690, 390));
}

void TestShellWidgets::msgBoxProductLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("url");
    QTest::newRow("mqg") << "mqg" << "http://127.0.0.1:9/api/Fixwright/goaction.php?action=tomqg";
    // The link text is lower-cased before the URL is built: "ZOP" leads to action=tozop, while an
    // unknown name opens nothing.
    QTest::newRow("capitals") << "ZOP" << "http://127.0.0.1:9/api/Fixwright/goaction.php?action=tozop";
    QTest::newRow("unknown") << "other" << "";
}

void TestShellWidgets::msgBoxProductLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, url);
    QScopedPointer<MsgBox> box(MsgBox::WidgetNotify("t", "d", true, "OK"));
    auto *links = box->findChild<QLabel *>("label_product_link");
    QVERIFY(!links->isHidden());
    QVERIFY(links->text().contains("href=\"mqg\""));
    QVERIFY(links->text().contains("href=\"zop\""));
    // m_urls is shared by all tests, so it is emptied before counting what this link opens.
    m_urls.urls.clear();
    // Emitting linkActivated directly stands for a click on that link without finding its place in
    // the label.
    emit links->linkActivated(link);
    QCOMPARE(m_urls.urls.size(), url.isEmpty() ? 0 : 1);
    if (!url.isEmpty())
        QCOMPARE(m_urls.urls.first().toString(), url);
}

void TestShellWidgets::msgBoxDescriptionLink()
{
    QScopedPointer<MsgBox> box(
        MsgBox::WidgetError("t", "Close it <a href=\"kill\">now</a>", false, "OK"));
    // The old-style SIGNAL string must match the declared signature exactly, const reference
    // included, or the spy is invalid.
    QSignalSpy desc(box.data(), SIGNAL(labelDesclinkActivated(const QString &)));
    QSignalSpy ok(box.data(), SIGNAL(btnClicked()));
    QSignalSpy close(box.data(), SIGNAL(closeBtnClicked()));
    m_urls.urls.clear();
    // A link in the description is passed on through labelDesclinkActivated and is not opened as a
    // URL, as the empty m_urls shows.
    emit box->findChild<QLabel *>("label_desc")->linkActivated("kill");
    QCOMPARE(desc.count(), 1);
    QCOMPARE(desc.at(0).at(0).toString(), QStringLiteral("kill"));
    QVERIFY(m_urls.urls.isEmpty());
    // The OK and close buttons each emit their own signal once.
    QTest::mouseClick(box->findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
    QTest::mouseClick(box->findChild<QPushButton *>("btn_close"), Qt::LeftButton);
    QCOMPARE(ok.count(), 1);
    QCOMPARE(close.count(), 1);
}

void TestShellWidgets::moreMenuRows()
{
    // instance() returns one shared menu, so the spies in each menu test are made anew and only
    // count that test's clicks.
    MoreMenu *menu = MoreMenu::instance();
    QCOMPARE(MoreMenu::instance(), menu);
    QCOMPARE(menu->objectName(), QStringLiteral("more_menu"));
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 2);
    const QStringList texts{"Setting", "About"};
    for (int i = 0; i < 2; ++i) {
        // Each row is a QWidgetAction whose default widget holds a text label and an icon label.
        auto *action = qobject_cast<QWidgetAction *>(actions.at(i));
        QVERIFY(action);
        QWidget *row = action->defaultWidget();
        QVERIFY(row);
        QCOMPARE(row->size(), QSize(128, 22));
        QCOMPARE(row->findChild<QLabel *>("label_text")->text(), texts.at(i));
        QVERIFY(!row->findChild<QLabel *>("label_pixel")->pixmap(Qt::ReturnByValue).isNull());
    }
}

void TestShellWidgets::moreMenuSignals()
{
    MoreMenu *menu = MoreMenu::instance();
    QSignalSpy setting(menu, SIGNAL(settingMenuClicked()));
    QSignalSpy about(menu, SIGNAL(aboutMenuClicked()));
    // trigger() emits the action's triggered signal; the menu maps the first action to
    // settingMenuClicked and the second to aboutMenuClicked.
    menu->actions().at(0)->trigger();
    QCOMPARE(setting.count(), 1);
    QCOMPARE(about.count(), 0);
    menu->actions().at(1)->trigger();
    QCOMPARE(setting.count(), 1);
    QCOMPARE(about.count(), 1);
}

void TestShellWidgets::moreMenuMouse()
{
    MoreMenu *menu = MoreMenu::instance();
    QSignalSpy setting(menu, SIGNAL(settingMenuClicked()));
    QSignalSpy about(menu, SIGNAL(aboutMenuClicked()));
    menu->popMoreMenu(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // popMoreMenu shows the menu with its top-left corner at exactly the given point.
    QCOMPARE(menu->pos(), QPoint(100, 100));
    QWidget *row = qobject_cast<QWidgetAction *>(menu->actions().at(1))->defaultWidget();
    // Moving the mouse first gives the row hover, as a real click would; (60, 11) lies inside the
    // 128 by 22 row.
    QTest::mouseMove(row, QPoint(60, 11));
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(60, 11));
    // QTRY_COMPARE keeps processing events until the signal arrives or the default timeout passes.
    QTRY_COMPARE(about.count(), 1);
    QCOMPARE(setting.count(), 0);
    // Clicking a row also closes the menu.
    QTRY_VERIFY(!menu->isVisible());
}

void TestShellWidgets::translatorSwitches()
{
    LanguageTranslator *translator = LanguageTranslator::instance();
    QCOMPARE(LanguageTranslator::instance(), translator);
    // Until a language is set, the current language is an empty string.
    QCOMPARE(translator->currentLanguage(), QString());
    const QString dir = QCoreApplication::applicationDirPath() + "/Languages/";
    // The list holds full paths of the .qm files in the Languages folder beside the executable, in
    // this order, so the test needs exactly these two files deployed there.
    QCOMPARE(translator->getLanguageList(),
             (QList<QString>{dir + "english.qm", dir + "pirate.qm"}));
    // QSignalSpy cannot record a QString& argument: count through a direct connection.
    QStringList changed;
    // The connection takes this as context and is removed at the end, so later emissions never
    // write to the local list.
    QMetaObject::Connection c = connect(translator, &LanguageTranslator::languageChanged, this,
                                        [&changed](QString &language) { changed << language; });

    // A language is named by its file's base name without the .qm suffix.
    translator->setCurrentLanguage("pirate");
    QCOMPARE(translator->currentLanguage(), QStringLiteral("pirate"));
    QCOMPARE(changed.count(), 1);
    // MoreMenu::tr goes through whichever translator is installed, so its result shows which file
    // is active.
    QCOMPARE(MoreMenu::tr("Setting"), QStringLiteral("Ship's Orders"));

    // The new language replaces the old one: the pirate file is no longer installed.
    translator->setCurrentLanguage("english");
    QCOMPARE(translator->currentLanguage(), QStringLiteral("english"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1), QStringLiteral("english"));
    QCOMPARE(MoreMenu::tr("Setting"), QStringLiteral("Setting"));

    // The same file under other capitals, or again: nothing happens.
    translator->setCurrentLanguage("English");
    translator->setCurrentLanguage("english");
    QCOMPARE(changed.count(), 2);
    QCOMPARE(translator->currentLanguage(), QStringLiteral("english"));

    // The lock is recursive and free again after a change.
    std::unique_lock<std::recursive_mutex> outer(translator->mutex(), std::try_to_lock);
    QVERIFY(outer.owns_lock());
    // try_to_lock succeeds a second time only because the mutex is recursive and this thread
    // already holds it; both locks are released at scope end, inner first.
    std::unique_lock<std::recursive_mutex> inner(translator->mutex(), std::try_to_lock);
    QVERIFY(inner.owns_lock());
    disconnect(c);
}

void TestShellWidgets::translatorRefuses_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("missing file") << "klingon";
    QTest::newRow("not the prefix of a known file") << "pirate_ahoy";
    // A path that climbs out of the folder is refused even though it names a real file.
    QTest::newRow("outside the folder") << "../Languages/pirate.qm";
    QTest::newRow("empty") << "";
}

void TestShellWidgets::translatorRefuses()
{
    QFETCH(QString, language);
    LanguageTranslator *translator = LanguageTranslator::instance();
    // The translator is shared, so this call sets a known state; its languageChanged comes before
    // the connection and is not counted.
    translator->setCurrentLanguage("pirate");
    int changed = 0;
    QMetaObject::Connection c = connect(translator, &LanguageTranslator::languageChanged, this,
                                        [&changed](QString &) { ++changed; });
    translator->setCurrentLanguage(language);
    disconnect(c);
    QCOMPARE(changed, 0);
    QCOMPARE(translator->currentLanguage(), QStringLiteral("pirate"));
    // The pirate translation stays installed after a refused name.
    QCOMPARE(MoreMenu::tr("About"), QStringLiteral("Ship's Log"));
}

void TestShellWidgets::mainSettingsRoundTrip()
{
    const QString dir = MainSetting::settingDir();
    // A folder of the machine, named as Windows names it.
    QVERIFY2(platform::isAbsoluteWindowsPath(dir) && dir.endsWith("\\AppData\\Local\\Kestrune\\fixwright"),
             qPrintable(dir));
    QCOMPARE(MainSetting::settingFile(), dir + QStringLiteral("\\mainConfig.ini"));
    // toHost turns the Windows-style path into the real path on this machine.
    const QString host = platform::toHost(MainSetting::settingFile());
    QVERIFY2(host.startsWith(m_root.path() + "/sysroot/"), qPrintable(host));

    // Nothing has been written yet in the fresh temporary sysroot, so the stored time is null.
    QVERIFY(MainSetting::lastScanDateTime().isNull());
    // mainSettingObj returns the same settings object on every call.
    QCOMPARE(MainSetting::mainSettingObj(), MainSetting::mainSettingObj());

    const QDateTime when(QDate(2014, 3, 5), QTime(7, 8, 9, 456));
    MainSetting::setLastScanDateTime(when);
    // On disk at once, in the INI format others read.
    QSettings file(host, QSettings::IniFormat);
    // The time is stored as year-month-day hour:minute:second, zero-padded; the 456 milliseconds
    // are dropped, so it reads back without them.
    QCOMPARE(file.value("last_scan_time").toString(), QStringLiteral("2014-03-05 07:08:09"));
    QCOMPARE(MainSetting::lastScanDateTime(), QDateTime(QDate(2014, 3, 5), QTime(7, 8, 9)));

    // A text that does not parse gives an invalid time, not a crash.
    MainSetting::mainSettingObj()->setValue("last_scan_time", "yesterday");
    QVERIFY(!MainSetting::lastScanDateTime().isValid());
}

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
