// The default-browser and DNS choosers of the one-click page against emulated machines.

#include "tests/support/fixture.h"

#include "plugins/oneclick/dnsstartstate.h"
#include "plugins/oneclick/tapwellwidget.h"

#include "controls/mycombobox.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/tasks.h"
#include "platform/wmi.h"
#include "shell/fwuimanager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using platform::Registry;

namespace {

const char kUserChoice[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
const char kAdapterList[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
const char kInterfaces[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
const char kSecondAdapter[] = "{22222222-2222-2222-2222-222222222222}";

// Fixtures in tests/oneclick/fixtures: three browsers registered the Vista way (Firefox, Chrome,
// Internet Explorer, in this order), a second application answering http with Firefox's ProgId,
// and two browsers registered the XP way.
QString fixture(const char *name)
{
    return qEnvironmentVariable("FW_SOURCE_DIR") + "/tests/oneclick/fixtures/" + QLatin1String(name);
}

QString fixtureText(const char *name)
{
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const char kVistaBrowsers[] = "browsers_vista.reg";
const char kSecondFirefox[] = "second_firefox.reg";
const char kXpBrowsers[] = "browsers_xp.reg";

const char *const kExecutables[] = {
    "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
    "C:\\Program Files\\Mozilla Firefox\\uninstall\\helper.exe",
    "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
    "C:\\Program Files\\Internet Explorer\\iexplore.exe",
    "C:\\WINDOWS\\system32\\shmgrate.exe",
};

QString reg(const QString &path, const QString &name)
{
    return Registry::value(path, name).toString();
}

QString userChoice()
{
    return reg(kUserChoice, "Progid");
}

QStringList journalOf(const TestMachine &m, const QString &action)
{
    QStringList out;
    for (const QString &line : m.journal()) {
        if (line.contains(action))
            out << line;
    }
    return out;
}

QString firstAdapterId()
{
    return reg(QString(kAdapterList) + "\\0000", "NetCfgInstanceId");
}

QString nameServer(const QString &settingId)
{
    return reg(QString(kInterfaces) + settingId, "NameServer");
}

QStringList items(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// The page widget as the shell would show it once its pages are ready (no browser pages here:
// the choosers do not need them).
struct Page
{
    // `filled`: wait (turning the event loop) until the default-browser chooser shows its read.
    explicit Page(bool filled = true)
    {
        widget = new TapwellWidget(nullptr, nullptr);
        emit FWUiManager::instance()->pagesInitOk();
        if (filled && !QTest::qWaitFor([this] { return widget->browserChooserFilled(); }, 10000))
            qWarning("the default-browser chooser was not filled");
    }
    ~Page()
    {
        // The DNS-state task finishes before the machine goes.
        platform::Tasks::waitForDataTasks(20000);
        delete widget;
    }
    // Chooses a DNS entry and waits (turning the event loop) until its apply has ended.
    bool chooseDns(int index) const
    {
        dns()->setCurrentIndex(index);
        return QTest::qWaitFor([this] { return !widget->isApplyingDns(); }, 20000);
    }
    // Turns the event loop, so the widget also gets the task's report.
    bool waitStateRead() const
    {
        return QTest::qWaitFor([this] { return widget->dnsStateRead(); }, 10000);
    }
    MyComboBox *browsers() const { return widget->findChild<MyComboBox *>("comboBox_default_browser"); }
    MyComboBox *dns() const { return widget->findChild<MyComboBox *>("comboBox_default_dns"); }
    QPushButton *win8Button() const { return widget->findChild<QPushButton *>("pushBtn_setBrowser"); }
    // The Windows 8 button's name: whole, or elided with the whole name as its tooltip.
    QString win8Name() const
    {
        const QPushButton *b = win8Button();
        return b->text().endsWith(QChar(0x2026)) ? b->toolTip() : b->text().trimmed();
    }
    QString browserPage() const
    {
        return widget->findChild<QStackedWidget *>("stackedWidget_Sel_Browser")->currentWidget()->objectName();
    }

    TapwellWidget *widget;
};

} // namespace

class TestTapwellChoices : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void browserChooserFill_data();
    void browserChooserFill();
    void browserChoiceApplies_data();
    void browserChoiceApplies();
    void win8Button_data();
    void win8Button();

    void dnsChooserItems();
    void dnsPresets_data();
    void dnsPresets();
    void dnsDefaultRestoresStartState_data();
    void dnsDefaultRestoresStartState();
    void dnsChoicesWaitForTheTask_data();
    void dnsChoicesWaitForTheTask();
    void dnsApplyLeavesTheWindowFree();
    void dnsChoiceBeforeTheStateReportAppliesOnce();
    void browserChooserWaitsForItsRead();

private:
    void layBrowsers(TestMachine &m, const char *fixtureName);
};

void TestTapwellChoices::cleanup()
{
    tapwell::setDnsStateTaskHook(nullptr);
    tapwell::setDnsApplyTaskHook(nullptr);
    tapwell::setBrowserChoicesTaskHook(nullptr);
}

void TestTapwellChoices::layBrowsers(TestMachine &m, const char *fixtureName)
{
    // Installed as a program of this process's kind would install them: in its own view (under
    // Wow6432Node on 64-bit Windows, except for the keys both views share).
    const platform::RegFile::Result imported =
        platform::RegFile::importText(fixtureText(fixtureName), Registry::DefaultView);
    QVERIFY2(imported.ok, qPrintable(imported.error));
    for (const char *exe : kExecutables)
        QVERIFY(m.writeFile(QString::fromLatin1(exe), "MZ"));
}

// ---- default browser -------------------------------------------------------------------------

void TestTapwellChoices::browserChooserFill_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("extra");      // more registry text
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("defaultAfter");   // Vista+: UserChoice; XP: the command started

    const QStringList vista = {"  Mozilla Firefox", "  Google Chrome", "  Internet Explorer"};
    const QString choice("[%1]\n\"Progid\"=\"%2\"\n");
    QTest::newRow("7: current default listed")
        << "win7x86" << choice.arg(kUserChoice, "ChromeHTML") << vista << 1 << "ChromeHTML";
    QTest::newRow("7: ProgId in other case")
        << "win7x86" << choice.arg(kUserChoice, "ie.http") << vista << 2 << "ie.http";
    QTest::newRow("7: default not listed, first becomes default")
        << "win7x86" << choice.arg(kUserChoice, "OperaStable") << vista << 0 << "FirefoxURL";
    QTest::newRow("7: no user choice, first becomes default")
        << "win7x86" << QString() << vista << 0 << "FirefoxURL";
    QTest::newRow("7: two records match, the later wins")
        << "win7x86" << fixtureText(kSecondFirefox) + "\n" + choice.arg(kUserChoice, "FirefoxURL")
        << (vista + QStringList{"  Firefox Nightly"}) << 3 << "FirefoxURL";
    QTest::newRow("7 x64: current default listed")
        << "win7x64" << choice.arg(kUserChoice, "IE.HTTP") << vista << 2 << "IE.HTTP";

    const QStringList xp = {"    Mozilla Firefox", "    Internet Explorer"};
    QTest::newRow("XP: current default listed")
        << "xp32"
        << "[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n"
           "@=\"\\\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\\\" -nohome\"\n"
        << xp << 1 << "";
    QTest::newRow("XP: default not listed, first becomes default")
        << "xp32"
        << "[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n"
           "@=\"\\\"C:\\\\Program Files\\\\Opera\\\\opera.exe\\\" %1\"\n"
        << xp << 0
        << "\"C:\\Program Files\\Mozilla Firefox\\uninstall\\helper.exe\" /SetAsDefaultAppGlobal";
}

void TestTapwellChoices::browserChooserFill()
{
    QFETCH(QString, profile);
    QFETCH(QString, extra);
    QFETCH(QStringList, texts);
    QFETCH(int, selected);
    QFETCH(QString, defaultAfter);

    TestMachine m(profile);
    QVERIFY(m.isValid());
    layBrowsers(m, profile == "xp32" ? kXpBrowsers : kVistaBrowsers);
    if (!extra.isEmpty())
        QVERIFY2(m.importReg(extra), qPrintable(m.lastError()));
    const QString choiceBefore = userChoice();

    Page page;
    QCOMPARE(page.browserPage(), QStringLiteral("page_combobox"));
    QVERIFY(qobject_cast<QListView *>(page.browsers()->view()));
    QCOMPARE(page.browsers()->iconSize(), QSize(24, 23));
    QCOMPARE(items(page.browsers()), texts);
    QCOMPARE(page.browsers()->currentIndex(), selected);

    const QStringList started = journalOf(m, "CreateProcess");
    if (profile == "xp32") {
        // The first browser's reinstall command makes it the default; nothing else is started.
        QCOMPARE(started.size(), defaultAfter.isEmpty() ? 0 : 1);
        if (!defaultAfter.isEmpty())
            QVERIFY2(started.first().endsWith(defaultAfter), qPrintable(started.first()));
    } else {
        QCOMPARE(started.size(), 0);
        QCOMPARE(userChoice(), defaultAfter);
        // A listed default is left alone: no association change is announced.
        QCOMPARE(journalOf(m, "SetAppAsDefaultAll").isEmpty(), defaultAfter == choiceBefore);
    }
}

void TestTapwellChoices::browserChoiceApplies_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("7") << "win7x86";
    QTest::newRow("XP") << "xp32";
}

void TestTapwellChoices::browserChoiceApplies()
{
    QFETCH(QString, profile);
    TestMachine m(profile);
    const bool xp = profile == "xp32";
    layBrowsers(m, xp ? kXpBrowsers : kVistaBrowsers);
    QVERIFY(m.importReg(xp ? QString("[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n"
                                     "@=\"\\\"C:\\\\Program Files\\\\Mozilla Firefox\\\\firefox.exe\\\"\"\n")
                           : QString("[%1]\n\"Progid\"=\"FirefoxURL\"\n").arg(kUserChoice)));
    Page page;
    QCOMPARE(page.browsers()->currentIndex(), 0);
    const int before = m.journal().size();

    // Re-selecting the current entry applies nothing.
    page.browsers()->setCurrentIndex(0);
    QCOMPARE(m.journal().size(), before);

    page.browsers()->setCurrentIndex(1);
    if (xp) {
        const QStringList started = journalOf(m, "CreateProcess");
        QCOMPARE(started.size(), 1);
        QVERIFY(started.first().endsWith("\"C:\\WINDOWS\\system32\\shmgrate.exe\" OCInstallReinstallIE"));
    } else {
        QCOMPARE(userChoice(), QStringLiteral("ChromeHTML"));
    }
    QCOMPARE(page.browsers()->currentIndex(), 1);
}

void TestTapwellChoices::win8Button_data()
{
    QTest::addColumn<QString>("choiceBefore");
    QTest::addColumn<QString>("dialog");       // the user's answer in the system chooser
    QTest::addColumn<QString>("textBefore");
    QTest::addColumn<QString>("textAfter");

    QTest::newRow("default shown, changed") << "FirefoxURL" << "ok" << "Mozilla Firefox" << "Google Chrome";
    QTest::newRow("cancelled chooser") << "FirefoxURL" << "cancel" << "Mozilla Firefox" << "Mozilla Firefox";
    QTest::newRow("no default, then one") << "" << "ok" << "No Default Browser" << "Google Chrome";
}

void TestTapwellChoices::win8Button()
{
    QFETCH(QString, choiceBefore);
    QFETCH(QString, dialog);
    QFETCH(QString, textBefore);
    QFETCH(QString, textAfter);

    TestMachine m("win8x64");
    layBrowsers(m, kVistaBrowsers);
    if (!choiceBefore.isEmpty())
        QVERIFY(m.importReg(QString("[%1]\n\"Progid\"=\"%2\"\n").arg(kUserChoice, choiceBefore)));
    m.setValue("Shell/OpenWithResult", dialog);
    m.setValue("Shell/OpenWithProgId", "ChromeHTML");

    Page page;
    QCOMPARE(page.browserPage(), QStringLiteral("page_win8"));
    QCOMPARE(page.win8Name(), textBefore);
    QCOMPARE(page.win8Button()->icon().isNull(), choiceBefore.isEmpty());
    // Windows 8 lists nothing and never sets a default silently.
    QCOMPARE(page.browsers()->count(), 0);
    QCOMPARE(userChoice(), choiceBefore);

    QTest::mouseClick(page.win8Button(), Qt::LeftButton);
    QCOMPARE(journalOf(m, "SHOpenWithDialog").size(), 1);
    QCOMPARE(page.win8Name(), textAfter);

    // For a person to look at: the start view's choosers on Windows 8.
    const QString shots = qEnvironmentVariable("FW_SHOT_DIR");
    if (!shots.isEmpty() && dialog == "ok" && !choiceBefore.isEmpty())
        QVERIFY(page.widget->grab(QRect(260, 400, 489, 62)).save(shots + "/tapwell_win8_choosers.png"));
}

// ---- DNS -------------------------------------------------------------------------------------

void TestTapwellChoices::dnsChooserItems()
{
    TestMachine m;
    Page page;
    QVERIFY(qobject_cast<QListView *>(page.dns()->view()));
    QCOMPARE(items(page.dns()),
             QStringList({"Default DNS Setting", "Google DNS", "OpenDNS", "OpenDNS Family", "Norton DNS",
                          "Comodo Secure", "Scrublt DNS", "DNS Advantage"}));
    for (int i = 0; i < page.dns()->count(); ++i) {
        QCOMPARE(page.dns()->itemData(i).toInt(), i);
        QVERIFY(page.dns()->itemIcon(i).isNull());
    }
    // Nothing is applied when the chooser is filled.
    QCOMPARE(page.dns()->currentIndex(), 0);
    QVERIFY(page.waitStateRead());
    QVERIFY(journalOf(m, "SetDNSServerSearchOrder").isEmpty());
    QCOMPARE(nameServer(firstAdapterId()), QString());
}

void TestTapwellChoices::dnsPresets_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("servers");
    QTest::newRow("Google DNS") << 1 << "8.8.8.8,8.8.4.4";
    QTest::newRow("OpenDNS") << 2 << "208.67.222.222,208.67.220.220";
    QTest::newRow("OpenDNS Family") << 3 << "208.67.222.123,208.67.220.123";
    QTest::newRow("Norton DNS") << 4 << "198.153.192.1,198.153.194.1";
    QTest::newRow("Comodo Secure") << 5 << "156.154.70.22,156.154.71.22";
    QTest::newRow("Scrublt DNS") << 6 << "67.138.54.100,207.225.209.66";
    QTest::newRow("DNS Advantage") << 7 << "156.154.70.1,156.154.71.1";
}

void TestTapwellChoices::dnsPresets()
{
    QFETCH(int, index);
    QFETCH(QString, servers);
    TestMachine m;
    QVERIFY(m.importReg(QString("[%1\\0001]\n\"NetCfgInstanceId\"=\"%2\"\n\"IPEnabled\"=dword:00000001\n"
                                "[%3%2]\n\"EnableDHCP\"=dword:00000000\n\"NameServer\"=\"9.9.9.9\"\n"
                                "\"IPAddress\"=hex(7):31,00,39,00,38,00,2e,00,35,00,31,00,2e,00,31,00,30,00,30,00,2e,00,37,00,00,00,00,00\n")
                            .arg(kAdapterList, kSecondAdapter, kInterfaces)));
    Page page;
    QVERIFY(page.waitStateRead());
    QVERIFY(page.chooseDns(index));

    // One request, primary then secondary, for every IP-enabled adapter.
    const QStringList calls = journalOf(m, "SetDNSServerSearchOrder");
    QCOMPARE(calls.size(), 2);
    for (const QString &call : calls)
        QVERIFY2(call.endsWith("\t" + servers), qPrintable(call));
    QCOMPARE(nameServer(firstAdapterId()), servers);
    QCOMPARE(nameServer(kSecondAdapter), servers);
}

void TestTapwellChoices::dnsDefaultRestoresStartState_data()
{
    // One entry per adapter, in Index order (the first is the machine's own, which carries the
    // host's address): its NameServer at start, "" for servers from DHCP.
    QTest::addColumn<QStringList>("atStart");
    // Reads that fail while the state is read (Index N of "WbemGet.<Property>.N" is the entry's).
    QTest::addColumn<QStringList>("faults");
    // NameServer of each adapter after "Google DNS", and then after "Default DNS Setting".
    QTest::addColumn<QStringList>("afterPreset");
    QTest::addColumn<QStringList>("after");
    // Every adapter's state was read: the preset reached them all and the restore put them back.
    QTest::addColumn<bool>("restored");
    // The notice after the restore, naming the adapters left as they are and those put back.
    QTest::addColumn<QString>("notice");

    const QString google = QStringLiteral("8.8.8.8,8.8.4.4");
    const QString a = QStringLiteral("1.2.3.4,5.6.7.8");
    const QString b = QStringLiteral("9.9.9.9");
    const QString c = QStringLiteral("10.1.1.1,10.1.1.2,10.1.1.3");
    const auto all = [&google](const QStringList &start) {
        QStringList servers;
        for (int i = 0; i < start.size(); ++i)
            servers << google;
        return servers;
    };
    QTest::newRow("one adapter, DHCP") << QStringList{""} << QStringList() << all({""}) << QStringList{""} << true << QString();
    QTest::newRow("one adapter, fixed") << QStringList{a} << QStringList() << all({a}) << QStringList{a} << true << QString();
    QTest::newRow("one adapter, one fixed server") << QStringList{b} << QStringList() << all({b}) << QStringList{b} << true << QString();
    QTest::newRow("one adapter, three fixed servers") << QStringList{c} << QStringList() << all({c}) << QStringList{c} << true << QString();
    QTest::newRow("two adapters, both fixed") << QStringList{a, b} << QStringList() << all({a, b}) << QStringList{a, b} << true << QString();
    QTest::newRow("two adapters, DHCP then fixed")
        << QStringList{"", b} << QStringList() << all({"", b}) << QStringList{"", b} << true << QString();
    QTest::newRow("two adapters, fixed then DHCP")
        << QStringList{a, ""} << QStringList() << all({a, ""}) << QStringList{a, ""} << true << QString();
    QTest::newRow("three adapters, mixed")
        << QStringList{b, "", c} << QStringList() << all({b, "", c}) << QStringList{b, "", c} << true << QString();
    // An adapter whose state could not be read is left out of the preset, so it keeps its own
    // servers throughout; the others get the preset and go back.
    QTest::newRow("three adapters, fixed servers of one unreadable")
        << QStringList{a, b, ""} << QStringList{"WbemGet.DNSServerSearchOrder.1"}
        << QStringList{google, b, google} << QStringList{a, b, ""} << false
        << QString("DNS not restored on Adapter 1; restored on Emulated Ethernet Adapter, Adapter 2.");
    QTest::newRow("two adapters, setting id of the DHCP one unreadable")
        << QStringList{a, ""} << QStringList{"WbemGet.SettingID.1"} << QStringList{google, ""}
        << QStringList{a, ""} << false << QString("DNS not restored on Adapter 1; restored on Emulated Ethernet Adapter.");
    QTest::newRow("one adapter, unreadable")
        << QStringList{a} << QStringList{"WbemGet.SettingID.0"} << QStringList{a} << QStringList{a} << false
        << QString("The DNS setting could not be restored on Emulated Ethernet Adapter.");
    QTest::newRow("adapters cannot be listed")
        << QStringList{a, ""} << QStringList{"WbemExecQuery"} << QStringList{a, ""} << QStringList{a, ""} << false
        << QString("The DNS setting could not be restored.");
}

void TestTapwellChoices::dnsDefaultRestoresStartState()
{
    QFETCH(QStringList, atStart);
    QFETCH(QStringList, faults);
    QFETCH(QStringList, afterPreset);
    QFETCH(QStringList, after);
    QFETCH(bool, restored);
    QFETCH(QString, notice);

    TestMachine m;
    QStringList ids{firstAdapterId()};
    for (int i = 1; i < atStart.size(); ++i) {
        ids << QStringLiteral("{%1-2222-2222-2222-222222222222}").arg(i, 8, 10, QLatin1Char('0'));
        QCOMPARE(platform::Wmi::addAdapter(ids.last(), QStringLiteral("Adapter %1").arg(i),
                                           {QStringLiteral("198.51.100.%1").arg(i)}, false),
                 i);
    }
    for (int i = 0; i < atStart.size(); ++i)
        QVERIFY(m.importReg(QString("[%1%2]\n\"NameServer\"=\"%3\"\n").arg(kInterfaces, ids[i], atStart[i])));
    for (const QString &fault : faults)
        m.setFault(fault);

    Page page;
    QVERIFY(page.waitStateRead());
    for (const QString &fault : faults)
        m.setFault(fault, false);
    QLabel *label = page.widget->findChild<QLabel *>("label_dns_state");
    QVERIFY(label);
    QVERIFY(label->isHidden());

    QVERIFY(page.chooseDns(1));
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(nameServer(ids[i]), afterPreset[i]);
    // The page says when an adapter was left out of the preset.
    QCOMPARE(label->isHidden(), restored);
    if (!restored)
        QCOMPARE(label->toolTip(), QStringLiteral("An unreadable adapter's DNS was left as it is."));
    QVERIFY(page.chooseDns(0));
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(nameServer(ids[i]), after[i]);
    // The page says which adapters could not be put back, and which were.
    QCOMPARE(label->isHidden(), restored);
    QCOMPARE(label->toolTip(), notice);
    if (!restored) {
        QVERIFY(label->text() == notice || label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    }
    // A later preset keeps the notice only while an adapter is left out of it.
    QVERIFY(page.chooseDns(2));
    QCOMPARE(label->isHidden(), restored);
}

// Releases a blocked task once the GUI thread says it got its control back, or after a long
// time when it never does (a GUI thread that waits for the task).
struct Releaser
{
    explicit Releaser(QSemaphore &release, int limitMs = 30000)
        : thread([this, &release, limitMs] {
              if (!returned.tryAcquire(1, limitMs))
                  guiThreadWaited = true;
              release.release();
          })
    {
    }
    ~Releaser() { guiReturned(); }
    void guiReturned()
    {
        if (thread.joinable()) {
            returned.release();
            thread.join();
        }
    }

    QSemaphore returned;
    std::atomic<bool> guiThreadWaited{false};
    std::thread thread;
};

void TestTapwellChoices::dnsChoicesWaitForTheTask_data()
{
    QTest::addColumn<QList<int>>("choices");   // entries chosen while the task has not read the state
    QTest::addColumn<QString>("applied");      // the servers once the state arrived
    QTest::newRow("Default DNS Setting") << QList<int>{0} << "4.3.2.1";
    // A preset applied before the read would be read back as the state to restore.
    QTest::newRow("Google DNS") << QList<int>{1} << "8.8.8.8,8.8.4.4";
    // Only the last choice counts.
    QTest::newRow("Google DNS, then Default DNS Setting") << QList<int>{1, 0} << "4.3.2.1";
    QTest::newRow("Default DNS Setting, then OpenDNS") << QList<int>{0, 2} << "208.67.222.222,208.67.220.220";
}

void TestTapwellChoices::dnsChoicesWaitForTheTask()
{
    // The state is read on a worker and may come late (WMI is slow, another process holds the
    // registry): a choice made meanwhile waits for the task's report while the window goes on,
    // so "Default DNS Setting" restores what the task read at start.
    QFETCH(QList<int>, choices);
    QFETCH(QString, applied);
    TestMachine m;
    QVERIFY(m.importReg(QString("[%1%2]\n\"NameServer\"=\"1.2.3.4,5.6.7.8\"\n")
                            .arg(kInterfaces, firstAdapterId())));
    QSemaphore started, release;
    tapwell::setDnsStateTaskHook([&] {
        started.release();
        release.acquire();
    });

    Page page;
    QVERIFY(started.tryAcquire(1, 10000));
    QVERIFY(!page.widget->dnsStateRead());
    // Another program changes the servers before the (slow) task reads them; nothing of this
    // widget has run yet, so what it restores is what the task reads.
    QVERIFY(m.importReg(QString("[%1%2]\n\"NameServer\"=\"4.3.2.1\"\n").arg(kInterfaces, firstAdapterId())));

    Releaser releaser(release);
    for (int choice : choices)
        page.widget->dnsChanged(choice);
    releaser.guiReturned();
    QVERIFY2(!releaser.guiThreadWaited, "a choice waited for the task on the GUI thread");
    // Nothing is applied before the state is there.
    QVERIFY(journalOf(m, "SetDNSServerSearchOrder").isEmpty());

    QTRY_COMPARE(journalOf(m, "SetDNSServerSearchOrder").size(), 1);
    QVERIFY(page.widget->dnsStateRead());
    QTRY_VERIFY(!page.widget->isApplyingDns());
    QCOMPARE(nameServer(firstAdapterId()), applied);
    // "Default DNS Setting" afterwards puts back what the task read.
    page.widget->dnsChanged(0);
    QTRY_COMPARE(nameServer(firstAdapterId()), QStringLiteral("4.3.2.1"));
}

void TestTapwellChoices::dnsApplyLeavesTheWindowFree()
{
    // Applying a choice writes every adapter, which takes long on a machine with many of them or
    // while another process holds the registry: the write runs on a worker, the choice returns at
    // once, and a choice made meanwhile follows when it ends.
    TestMachine m;
    QVERIFY(m.importReg(QString("[%1%2]\n\"NameServer\"=\"1.2.3.4\"\n").arg(kInterfaces, firstAdapterId())));
    Page page;
    QVERIFY(page.waitStateRead());

    // Another process holds the registry's store for writing until the GUI thread is back
    // (or, when it never comes back on its own, for 10 s).
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(platform::SystemRoot::path() + "/registry.db").constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QSemaphore release;
    Releaser releaser(release, 10000);
    std::thread holder([&release, db] {
        release.acquire();
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    page.dns()->setCurrentIndex(1);
    page.dns()->setCurrentIndex(2);
    const bool applyingMeanwhile = page.widget->isApplyingDns();
    releaser.guiReturned();
    holder.join();
    QVERIFY2(!releaser.guiThreadWaited, "the choice waited for the adapters on the GUI thread");
    QVERIFY(applyingMeanwhile);

    // The last choice wins once the first apply has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!page.widget->isApplyingDns(), 30000);
    QCOMPARE(nameServer(firstAdapterId()), QStringLiteral("208.67.222.222,208.67.220.220"));
    QVERIFY(page.chooseDns(0));
    QCOMPARE(nameServer(firstAdapterId()), QStringLiteral("1.2.3.4"));
}

void TestTapwellChoices::dnsChoiceBeforeTheStateReportAppliesOnce()
{
    // The state's flag is set on the worker before its report reaches the window. A choice made
    // in between starts applying; the report must then leave the next choice waiting, not start
    // a second apply beside the first (they raced, and the first to end cleared the mark of the
    // other).
    TestMachine m;
    QSemaphore reading, readRelease, applying, release;
    tapwell::setDnsStateTaskHook([&] {
        reading.release();
        readRelease.acquire();
    });
    tapwell::setDnsApplyTaskHook([&] {
        applying.release();
        release.acquire();
    });
    Page page;
    // Nothing stays blocked when a check fails halfway.
    const auto unblock = qScopeGuard([&] {
        readRelease.release(4);
        release.release(4);
    });
    // The read ends only now, so its report cannot have been handled while the page was made.
    QVERIFY(reading.tryAcquire(1, 10000));
    readRelease.release();
    QElapsedTimer clock;
    clock.start();
    while (!page.widget->dnsStateRead() && clock.elapsed() < 10000)
        QThread::msleep(1);   // no events: the report stays queued
    QVERIFY(page.widget->dnsStateRead());
    page.widget->dnsChanged(1);
    QVERIFY(applying.tryAcquire(1, 10000));
    page.widget->dnsChanged(2);
    // Whenever the state's report comes meanwhile, no second apply starts beside the first.
    QVERIFY2(!QTest::qWaitFor([&applying] { return applying.tryAcquire(1); }, 2000),
             "a second apply started beside the first");
    release.release(2);
    // The waiting choice, after it.
    QVERIFY(QTest::qWaitFor([&applying] { return applying.tryAcquire(1); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!page.widget->isApplyingDns(), 30000);
    QCOMPARE(nameServer(firstAdapterId()), QStringLiteral("208.67.222.222,208.67.220.220"));
}

void TestTapwellChoices::browserChooserWaitsForItsRead()
{
    // The installed browsers are read on a worker; pages ready before the read ends do not make
    // the GUI thread wait: the chooser fills when the read reports its end.
    TestMachine m("win7x86");
    layBrowsers(m, kVistaBrowsers);
    QSemaphore started, release;
    tapwell::setBrowserChoicesTaskHook([&] {
        started.release();
        release.acquire();
    });
    Releaser releaser(release);
    Page page(false);
    releaser.guiReturned();
    QVERIFY2(!releaser.guiThreadWaited, "the chooser waited for the read on the GUI thread");
    QVERIFY(started.tryAcquire(1, 10000));
    QVERIFY(!page.widget->browserChooserFilled());
    QCOMPARE(page.browsers()->count(), 0);

    QTRY_VERIFY(page.widget->browserChooserFilled());
    QCOMPARE(items(page.browsers()),
             QStringList({"  Mozilla Firefox", "  Google Chrome", "  Internet Explorer"}));
    QCOMPARE(page.browsers()->currentIndex(), 0);
}

QTEST_MAIN(TestTapwellChoices)
#include "tst_tapwellchoices.moc"
