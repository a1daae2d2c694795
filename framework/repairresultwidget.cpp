/*
 * Builds the run-result overlay: a header chosen from the run's summary, and an icon-mode list
 * with one widget per repaired or failed result. Nothing in the list is painted. ResultListModel
 * keeps every result plus a filtered subset, and the delegate only fixes the row size and calls
 * data(). The first time data() is asked for a row, it installs a ResultListItemView as that row's
 * index widget. Each row widget reads the result's item, user, status and error text once, when it
 * is built.
 */
#include "framework/repairresultwidget.h"

#include "framework/browseruser.h"
#include "framework/repairitem.h"
#include "shell/fwuimanager.h"
#include "ui_repairresultwidget.h"
#include "ui_resultlistitemview.h"

#include <QAbstractItemView>
#include <QListView>
#include <QPixmap>

RepairResultWidget::RepairResultWidget(const std::shared_ptr<ReplyResult> &results,
                                       const QString &titleText, const QString &titleIconPath,
                                       QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RepairResultWidget)
{
    ui->setupUi(this);
    ui->titleIcon->setPixmap(QPixmap(titleIconPath));
    // An empty title leaves the text from the form in place.
    if (!titleText.isEmpty())
        ui->titlelabel->setText(titleText);
    // Without results, the overlay shows only the title and the form's default texts.
    if (!results)
        return;

    const int summary = results->summary();
    // SUMMARY_NONE shares the success branch, so a run with only skipped items reads as a success
    // with 0 repaired.
    if (summary == SUMMARY_ALL_FAILED || summary == SUMMARY_MIXED) {
        ui->headlabel->setText(summary == SUMMARY_ALL_FAILED
                                   ? QStringLiteral("<span style=\"color:#ff9600\">Opps! Nothing Repaired.<span>")
                                   : QStringLiteral("<span style=\"color:#ff9600\">Not everything was repaired!<span>"));
        ui->headicon->setPixmap(QPixmap(QStringLiteral(":/Corvel/Resources/icon_note_64x64.png")));
        ui->deslabel->setText(tr("<div>Successfully repaired <span style=\"color:#00c805\">%1</span>, and left <span style=\"color:#f08c00\">%2</span> failed for some errors occurred.</div>")
                                  .arg(results->repaired).arg(results->failed));
    } else {   // all repaired, or nothing repaired nor failed
        ui->headlabel->setText(QStringLiteral("<span style=\"color:#00c805\">Congratulations!<span>"));
        ui->headicon->setPixmap(QPixmap(QStringLiteral(":/Corvel/Resources/icon_ok_64x64.png")));
        ui->deslabel->setText(tr("<div>Successfully repaired <span style=\"color:#00c805\">%1</span></div>")
                                  .arg(results->repaired));
    }

    ui->listView->setViewMode(QListView::IconMode);
    ui->listView->setResizeMode(QListView::Adjust);
    ui->listView->setSpacing(1);
    // The delegate is parented to the view, which deletes it.
    ui->listView->setItemDelegate(new ResultItemDelegate(ui->listView));
    // The vector is copied so the model has its own list, while the result objects stay shared
    // with the reply.
    std::vector<std::shared_ptr<RepairResult>> all = results->results;
    auto *model = new ResultListModel(ui->listView, std::move(all), ui->listView);
    // Null and skipped results are filtered out. For example, 3 repaired, 1 failed and 2 skipped
    // give four rows.
    model->setResults([](std::shared_ptr<RepairResult> r) {
        return r && r->status != RESULT_SKIPPED;
    });
    ui->listView->setModel(model);
}

RepairResultWidget::~RepairResultWidget()
{
    delete ui;
}

void RepairResultWidget::closeClicked()
{
    FWUiManager::instance()->closeOverLayPage();
}

void RepairResultWidget::okClicked()
{
    FWUiManager::instance()->closeOverLayPage();
}

ResultListModel::ResultListModel(QAbstractItemView *view,
                                 std::vector<std::shared_ptr<RepairResult>> &&results,
                                 QObject *parent)
    : QAbstractListModel(parent)
    , m_all(std::move(results))
    , m_view(view)
{
}

void ResultListModel::setResults(Filter filter)
{
    m_filter = std::move(filter);
    // A null filter is stored, but the rows are left as they were.
    if (!m_filter)
        return;
    if (!m_shown.empty()) {
        // beginRemoveRows needs a last row no smaller than the first, which is why the empty case
        // is checked first.
        beginRemoveRows(QModelIndex(), 0, int(m_shown.size()) - 1);
        m_shown.clear();
        endRemoveRows();
    }
    std::vector<std::shared_ptr<RepairResult>> shown;
    for (const auto &r : m_all) {
        if (m_filter(r))
            shown.push_back(r);
    }
    if (!shown.empty()) {
        beginInsertRows(QModelIndex(), 0, int(shown.size()) - 1);
        // The swap happens between begin and end, so the view sees the new count only after the
        // insert has been announced.
        m_shown.swap(shown);
        endInsertRows();
    }
}

int ResultListModel::rowCount(const QModelIndex &) const
{
    return int(m_shown.size());
}

QVariant ResultListModel::data(const QModelIndex &index, int) const
{
    // The row widgets are made lazily, when the view first paints a row.
    if (m_view && index.isValid() && index.row() >= 0 && index.row() < int(m_shown.size())
        && !m_view->indexWidget(index)) {
        // The view becomes the parent of the row widget.
        m_view->setIndexWidget(index, new ResultListItemView(m_shown[size_t(index.row())], m_view));
    }
    // No role carries data; the row widget shows everything.
    return QVariant();
}

ResultItemDelegate::ResultItemDelegate(QObject *parent)
    : QAbstractItemDelegate(parent)
{
}

void ResultItemDelegate::paint(QPainter *, const QStyleOptionViewItem &,
                               const QModelIndex &index) const
{
    // The call is made only for its side effect in ResultListModel::data, which creates the row
    // widget.
    index.data(Qt::DisplayRole);
}

QSize ResultItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row gets the same fixed size, whatever its content.
    return QSize(660, 30);
}

ResultListItemView::ResultListItemView(const std::shared_ptr<RepairResult> &result, QWidget *parent)
    : QWidget(parent)
    , m_result(result)
    , ui(new Ui::ResultListItemView)
{
    ui->setupUi(this);
    // A null result leaves the form's default texts.
    if (!m_result)
        return;
    if (m_result->item)
        ui->labelDescription->setText(m_result->item->description());
    if (m_result->user)
        ui->labelUser->setText(m_result->user->name());

    switch (m_result->status) {
    case RESULT_REPAIRED:
    case RESULT_FAILED: {
        const bool repaired = m_result->status == RESULT_REPAIRED;
        const QString text = m_result->errorText();
        // A refusal shows "Not repaired" instead of "Error", but keeps the warning icon set below.
        if (!repaired && m_result->isRefusal()) {
            // Declined, not broken: the row says so and shows why where an item without users
            // has nothing to show.
            ui->labelStatus->setText(tr("<span style=\"color:#f08c00\">Not repaired</span>"));
            if (!m_result->user) {
                // An item without users has a free user label, so the label carries the reason.
                // Per-user rows keep the user name there.
                ui->labelUser->setText(text);
                ui->labelUser->setToolTip(text);
            }
        } else {
            ui->labelStatus->setText(repaired ? tr("<span style=\"color:#00c805\">Repaired</span>")
                                              : tr("<span style=\"color:#f08c00\">Error</span>"));
        }
        ui->labelIcon->setPixmap(QPixmap(repaired ? QStringLiteral(":/Corvel/Resources/icon_v_18.png")
                                                  : QStringLiteral(":/Corvel/Resources/icon_!_18.png")));
        // The tooltips carry whatever errorString gives for the code, which is empty for codes of
        // 0 or below.
        ui->labelStatus->setToolTip(text);
        ui->labelIcon->setToolTip(text);
        break;
    }
    case RESULT_SKIPPED:
        // Skipped rows get neither an icon nor a tooltip.
        ui->labelStatus->setText(tr("Skipped"));
        break;
    default:
        break;
    }
}

ResultListItemView::~ResultListItemView()
{
    delete ui;
}
