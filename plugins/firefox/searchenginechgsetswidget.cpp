/*
 * Keeps a combo box and a ChangeSearchEngine item in step: the box is filled from the item's
 * engine names and current index, a user choice goes to the item through searchEngineChanged, and
 * the item's index signal moves the box back.
 */
#include "searchenginechgsetswidget.h"

#include "changesearchengine.h"
#include "ui_searchenginechgsetswidget.h"

namespace firefox_items {

SearchEngineChgSetsWidget::SearchEngineChgSetsWidget(const std::shared_ptr<ChangeSearchEngine> &item,
                                                     QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SearchEngineChgSetsWidget)
    , m_item(item)
{
    ui->setupUi(this);
    ui->comboBox->addItems(item->engineNames());
    ui->comboBox->setCurrentIndex(item->curEngineIndex());
    // Connected only after the first index is set, so filling the box does not write back to the
    // item.
    connect(ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchEngineChgSetsWidget::searchEngineChanged);
    connect(item.get(), &ChangeSearchEngine::curEngineIndexChanged, this,
            [this](int index) {
                // An index past the list (an engine Firefox selected but does not list) is
                // not fed back as "no entry".
                if (index >= 0 && index < ui->comboBox->count())
                    ui->comboBox->setCurrentIndex(index);
            });
}

SearchEngineChgSetsWidget::~SearchEngineChgSetsWidget()
{
    delete ui;
}

void SearchEngineChgSetsWidget::searchEngineChanged(int index)
{
    m_item->setCurEngineIndex(index);
}

} // namespace firefox_items
