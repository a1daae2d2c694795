// Test host: a stand-in main window handed to the UI manager, which loads the plug-ins of the
// program folder this file was copied into. Prints what the host made of them, one key a line.

#include "controls/tabbutton.h"
#include "shell/fwuimanager.h"
#include "testpage.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

QString ids(const QList<AbstractExtentionPage *> &pages)
{
    QStringList list;
    for (AbstractExtentionPage *page : pages)
        list << page->objectName();
    return list.join(QLatin1Char(' '));
}

QString selected(const QList<AbstractExtentionPage *> &pages)
{
    QStringList list;
    for (AbstractExtentionPage *page : pages) {
        if (page->buttonObj()->selectState())
            list << page->objectName();
    }
    return list.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FWUiManager *manager = FWUiManager::instance();
    int initOk = 0;
    QObject::connect(manager, &FWUiManager::pagesInitOk, [&initOk] { ++initOk; });

    QWidget *window = makeHostWindow();
    FWUiManagerTestAccess::setMainWidget(window);

    QStringList rejected;
    QStringList entered;
    for (TestPage *page : TestPage::created()) {
        if (!manager->mainPages().contains(page) && !manager->settingPages().contains(page))
            rejected << page->objectName();
        if (page->enterCount)
            entered << QStringLiteral("%1=%2").arg(page->objectName()).arg(page->enterCount);
    }

    // Libraries still mapped after loading: the plug-ins and where libHelmrig and the plug-ins' own
    // dependency came from.
    QStringList mapped;
    QString helmrig;
    QString dep;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromLocal8Bit(maps.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const int slash = line.indexOf(QLatin1Char('/'));
            if (slash < 0)
                continue;
            const QString path = line.mid(slash);
            if (path.contains(QLatin1String("/ExtenedDll/"))) {
                const QString name = path.section(QLatin1Char('/'), -1);
                if (!mapped.contains(name))
                    mapped << name;
            }
            if (path.endsWith(QLatin1String("/libHelmrig.so")))
                helmrig = path;
            if (path.endsWith(QLatin1String("/libHelmrigTestDep.so")))
                dep = path;
        }
    }
    mapped.sort();

    // The "Setting" entry opens the settings dialog only when there are settings pages.
    const bool exitAllowed = FWUiManagerTestAccess::checkToExit();
    manager->openSettingPage(EM_PAGE_IE_SET);
    const bool settingsOpened = manager->currentOverLayPage() == manager->settingWidget()
                                && manager->settingWidget();

    QTextStream out(stdout);
    out << "main=" << ids(manager->mainPages()) << '\n'
        << "settings=" << ids(manager->settingPages()) << '\n'
        << "rejected=" << rejected.join(QLatin1Char(' ')) << '\n'
        << "created=" << TestPage::created().size() << '\n'
        << "destroyed=" << TestPage::destroyedCount() << '\n'
        << "entered=" << entered.join(QLatin1Char(' ')) << '\n'
        << "selectedMain=" << selected(manager->mainPages()) << '\n'
        << "selectedSetting=" << selected(manager->settingPages()) << '\n'
        << "pagesInitOk=" << initOk << '\n'
        << "checkToExit=" << (exitAllowed ? 1 : 0) << '\n'
        << "settingsOpened=" << (settingsOpened ? 1 : 0) << '\n'
        << "mapped=" << mapped.join(QLatin1Char(' ')) << '\n'
        << "helmrig=" << helmrig << '\n'
        << "dep=" << dep << '\n';
    out.flush();
    // Pages and the window live until the process ends, as in the real program.
    return 0;
}
