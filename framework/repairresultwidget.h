#pragma once

#include "framework/repairresult.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
namespace Ui { class RepairResultWidget; class ResultListItemView; }

// The overlay that lists what the last run of one browser repaired or failed (skipped items are
// not listed), under a header that sums the run up.
class RepairResultWidget : public QWidget
{
    Q_OBJECT
public:
    RepairResultWidget(const std::shared_ptr<ReplyResult> &results, const QString &titleText,
                       const QString &titleIconPath, QWidget *parent = nullptr);
    ~RepairResultWidget() override;

private slots:
    void closeClicked();
    void okClicked();

private:
    Ui::RepairResultWidget *ui;
};

// The shown results of a run; each row's widget is made when the view first asks for the row.
class ResultListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    typedef std::function<bool(std::shared_ptr<RepairResult>)> Filter;

    ResultListModel(QAbstractItemView *view, std::vector<std::shared_ptr<RepairResult>> &&results,
                    QObject *parent);
    void setResults(Filter filter);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<std::shared_ptr<RepairResult>> m_all;
    std::vector<std::shared_ptr<RepairResult>> m_shown;
    QAbstractItemView *m_view;
    Filter m_filter;
};

// Draws nothing: it asks for the row's data (which makes the row widget) and fixes the size.
class ResultItemDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit ResultItemDelegate(QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// One row: item description, user, status with icon and the error text as tooltip.
class ResultListItemView : public QWidget
{
    Q_OBJECT
public:
    ResultListItemView(const std::shared_ptr<RepairResult> &result, QWidget *parent);
    ~ResultListItemView() override;

private:
    std::shared_ptr<RepairResult> m_result;
    Ui::ResultListItemView *ui;
};
