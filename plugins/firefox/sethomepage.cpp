/*
 * Reads, holds and writes back Firefox's home page and start action. init loads both from prefs.js
 * through FirefoxConfigChange, turning the start-page number into a StartAction and the quoted
 * page into plain text. The setters keep both under _dataLock and flag a change. Only when a
 * change is flagged does doRepairPublic write them: existing lines are updated, missing ones are
 * inserted relative to an anchor key. After that, user.js lines that would override them are
 * removed.
 */
#include "sethomepage.h"

#include "firefoxconfigchange.h"
#include "homepagesetswidget.h"
#include "prefsjs.h"

#include <QMap>
#include <QPair>

#include <mutex>

namespace firefox_items {

namespace {

const QLatin1String kStartPage("browser.startup.page");
const QLatin1String kHomePage("browser.startup.homepage");

// browser.startup.page: 1 home page, 0 blank page, 3 the last session.
QString startPageValue(int action)
{
    switch (action) {
    case SetHomePage::OpenBlankPage:
        return QStringLiteral("0");
    case SetHomePage::OpenLastSession:
        return QStringLiteral("3");
    default:
        return QStringLiteral("1");
    }
}

// A missing or unknown value (empty, "2", or quoted text) reads as OpenHomePage, so init always
// yields one of the three actions.
int actionOf(const QString &startPage)
{
    if (startPage == QLatin1String("0"))
        return SetHomePage::OpenBlankPage;
    if (startPage == QLatin1String("3"))
        return SetHomePage::OpenLastSession;
    return SetHomePage::OpenHomePage;
}

} // namespace

SetHomePage::SetHomePage()
    : RepairItem(L"SetHomePage", false)
{
}

QString SetHomePage::description()
{
    return tr("Set Firefox Home Page");
}

QWidget *SetHomePage::itemSetsWidget(QWidget *parent)
{
    return new HomePageSetsWidget(std::static_pointer_cast<SetHomePage>(shared_from_this()), parent);
}

bool SetHomePage::hasSetting() const
{
    return true;
}

QString SetHomePage::homePage() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_homePage;
}

int SetHomePage::action() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_action;
}

void SetHomePage::setHomePage(const QString &page)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        // Changing only the case of the page neither marks the item changed nor signals.
        if (page.compare(m_homePage, Qt::CaseInsensitive) == 0)
            return;
        m_homePage = page;
        m_changed = true;
    }
    emit homePageChanged(page);
}

void SetHomePage::setAction(int action)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        if (action == m_action)
            return;
        m_action = action;
        m_changed = true;
    }
    emit actionChanged(action);
}

bool SetHomePage::init()
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        // Cleared first, but the setters below set it again whenever a loaded value differs from
        // the one held.
        m_changed = false;
    }
    const QString stored = FirefoxConfigChange().getCfgItemValue(kHomePage);
    // Stored as a prefs.js string: the user's text is unescaped here and escaped again on write,
    // so a typed quote or backslash can never end the string early and break the line.
    QString page = stored.size() >= 2 ? prefsjs::unescapeString(stored.mid(1, stored.size() - 2))
                                      : QString();
    if (page.isEmpty())
        page = QStringLiteral("about:cehome");
    setHomePage(page);
    setAction(actionOf(FirefoxConfigChange().getCfgItemValue(kStartPage)));
    return true;
}

int SetHomePage::doRepairPublic(const DetailFunc &)
{
    QString page;
    int action;
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        if (!m_changed)
            return 0;
        page = m_homePage;
        action = m_action;
    }
    QMap<QString, QString> items;
    const QString startValue = startPageValue(action);
    // An existing start-page line is written together with the home page below; a missing one gets
    // its own line, inserted relative to the named anchor key.
    if (!FirefoxConfigChange().getCfgItemValue(kStartPage).isEmpty()) {
        items.insert(kStartPage, startValue);
    } else {
        QPair<QString, QString> line(kStartPage, startValue);
        FirefoxConfigChange().insertItemToCfgFile(QStringLiteral("browser.startup.homepage_override.mstone"),
                                                 line);
    }

    // Escaped and quoted again, so a page a"b is written as "a\"b".
    const QString home = QLatin1Char('"') + prefsjs::escapeString(page) + QLatin1Char('"');
    items.insert(kHomePage, home);
    bool ok;
    if (!FirefoxConfigChange().getCfgItemValue(kHomePage).isEmpty()) {
        ok = FirefoxConfigChange().setCfgItemsValue(items);
    } else {
        QPair<QString, QString> line(kHomePage, home);
        ok = FirefoxConfigChange().insertItemToCfgFile(QStringLiteral("browser.slowStartup.samples"), line);
        // The start action chosen with the page is written too, not left at its old value.
        items.remove(kHomePage);
        if (ok && !items.isEmpty())
            ok = FirefoxConfigChange().setCfgItemsValue(items);
    }

    // A line of user.js setting either would undo the repair at Firefox's next start.
    ok = ok && FirefoxConfigChange::removeUserJsPrefs({kHomePage, kStartPage});
    // Cleared even when writing failed, so another repair does nothing until a setter changes a
    // value again.
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    m_changed = false;
    return ok ? 0 : 1;
}

} // namespace firefox_items
