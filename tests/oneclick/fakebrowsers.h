#pragma once

// Browser pages for the one-click tests: real Corvel pages and engines around items of a test
// namespace, like a browser plug-in's. Items note what they did and may wait at a gate.

#include "controls/tabbutton.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairitem.h"

#include "tests/support/workgate.h"

#include <memory>
#include <vector>

namespace twtest {

using Journal = TestJournal;
using Gate = TestGate;

class Item : public RepairItem
{
    Q_OBJECT
public:
    Item(const std::wstring &key, bool selected, Journal *journal, const QString &browser)
        : RepairItem(key, selected), m_journal(journal), m_browser(browser) {}

    QString description() override
    {
        return m_browser + QLatin1Char(' ') + QString::fromStdWString(key());
    }

    int code = 0;
    Gate *initGate = nullptr;
    Gate *repairGate = nullptr;

protected:
    bool init() override
    {
        if (initGate) {
            initGate->arrived.release();
            initGate->pass.acquire();
        }
        return true;
    }
    int doRepairPublic(const DetailFunc &detail) override
    {
        if (repairGate) {
            repairGate->arrived.release();
            repairGate->pass.acquire();
        }
        detail(QStringLiteral("Working on ") + description());
        if (m_journal)
            m_journal->add(description());
        return code;
    }

private:
    Journal *m_journal;
    QString m_browser;
};

// One browser page with its engine and items. The page, its tab button and its repair page are
// deleted with the object (the UI shell would keep them for the process).
struct FakeBrowser
{
    FakeBrowser(EM_PAGE_TYPE type, bool valid, const QString &exeName, Journal *journal,
                const QList<bool> &selection)
    {
        static const char *const names[] = {"IE", "Chrome", "Firefox"};
        const QString browser = QLatin1String(names[EM_PAGE_IE - type]);
        std::vector<std::shared_ptr<RepairItem>> list;
        for (int i = 0; i < selection.size(); ++i) {
            auto item = std::make_shared<Item>(L"Item" + std::to_wstring(i), selection.at(i),
                                               journal, browser);
            items.push_back(item);
            list.push_back(item);
        }
        engine = std::make_shared<RepairEngine>(list);
        engine->setVariantFunc([exeName](RepairEngine::GetVariantIds) { return QVariant(exeName); });
        page = new MainPage(engine, type, new TabButton(QString(), QString(), QString()), valid,
                            nullptr);
        page->setVariantFunc([browser](MainPage::VariantIds id) -> QVariant {
            if (id == MainPage::VARIANT_BROWSER_NAME)
                return browser;
            return QString();
        });
    }
    ~FakeBrowser()
    {
        for (const auto &item : items) {
            if (item->initGate)
                item->initGate->open();
            if (item->repairGate)
                item->repairGate->open();
        }
        delete page->widgetObj();
        delete page->buttonObj();
        delete page;
    }
    FakeBrowser(const FakeBrowser &) = delete;
    FakeBrowser &operator=(const FakeBrowser &) = delete;

    std::vector<std::shared_ptr<Item>> items;
    std::shared_ptr<RepairEngine> engine;
    MainPage *page = nullptr;
};

} // namespace twtest
