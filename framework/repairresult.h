#pragma once

#include <QMetaType>
#include <QString>

#include <memory>
#include <vector>

class BrowserUser;
class RepairItem;

enum {
    RESULT_REPAIRED = 0,
    RESULT_FAILED = 1,
    RESULT_SKIPPED = 2
};

enum {
    SUMMARY_ALL_REPAIRED = 0,
    SUMMARY_ALL_FAILED = 1,
    SUMMARY_MIXED = 2,
    SUMMARY_NONE = 3
};

// The result of one item (for one user, with per-user items).
class RepairResult
{
public:
    RepairResult(std::shared_ptr<RepairItem> item, int status, int code,
                 std::shared_ptr<BrowserUser> user = std::shared_ptr<BrowserUser>());

    // The item's text for the result code; empty for codes of 0 or below. An item that threw
    // instead of answering reads "Unknown error".
    QString errorText() const;
    // A failure the item reports as a refusal (RepairItem::isRefusal).
    bool isRefusal() const;

    int status;
    std::shared_ptr<RepairItem> item;
    int code;
    std::shared_ptr<BrowserUser> user;
    bool unexpected = false;   // the item threw; recorded as failed with code 1
};

// The results of one repair run, in the order recorded, with the counts.
class ReplyResult
{
public:
    // False, with no change, for an empty result or a result without item.
    bool add(std::shared_ptr<RepairResult> r);
    int summary() const;

    std::vector<std::shared_ptr<RepairResult>> results;
    int repaired = 0;
    int skipped = 0;
    int failed = 0;
};

typedef std::shared_ptr<RepairResult> RepairResultSharedPtr;
Q_DECLARE_METATYPE(RepairResultSharedPtr)
