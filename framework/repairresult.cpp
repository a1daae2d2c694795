/*
 * Holds one item's outcome and the tally of a whole run. RepairResult turns its code into text and
 * a refusal flag by asking its item, unless the item threw. ReplyResult appends results in order,
 * counts them by status and reduces the counts to one summary value for the result screens.
 */
#include "framework/repairresult.h"

#include "framework/browseruser.h"
#include "framework/repairitem.h"

#include <QCoreApplication>

RepairResult::RepairResult(std::shared_ptr<RepairItem> item_, int status_, int code_,
                           std::shared_ptr<BrowserUser> user_)
    : status(status_)
    , item(std::move(item_))
    , code(code_)
    , user(std::move(user_))
{
}

QString RepairResult::errorText() const
{
    // A thrown result has no meaningful code, so the item is not asked.
    if (unexpected)
        return QCoreApplication::translate("RepairItem", "Unknown error");
    return item ? item->errorString(code) : QString();
}

bool RepairResult::isRefusal() const
{
    // Only failed results that did not throw and that have an item can be refusals.
    return status == RESULT_FAILED && !unexpected && item && item->isRefusal(code);
}

bool ReplyResult::add(std::shared_ptr<RepairResult> r)
{
    if (!r || !r->item)
        return false;
    switch (r->status) {
    case RESULT_REPAIRED: ++repaired; break;
    case RESULT_FAILED: ++failed; break;
    case RESULT_SKIPPED: ++skipped; break;
    default: break;
    }
    results.push_back(std::move(r));
    return true;
}

int ReplyResult::summary() const
{
    // Skipped results do not affect the summary. For example, 0 repaired, 0 failed and 4 skipped
    // give SUMMARY_NONE.
    if (repaired > 0 && failed > 0)
        return SUMMARY_MIXED;
    if (repaired == 0 && failed > 0)
        return SUMMARY_ALL_FAILED;
    if (repaired > 0)
        return SUMMARY_ALL_REPAIRED;
    return SUMMARY_NONE;
}
