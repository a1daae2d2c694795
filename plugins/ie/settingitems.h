#pragma once

// The five items whose value the user chooses: home page, window title, download folder,
// favourites folder and default search engine. Each keeps its value under the items' lock,
// stores it in "RepairConf/IE.ini" on every change and announces the change, so that every open
// settings panel follows; the registry is written when the item is repaired.

#include "framework/repairitem.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace ns_ie {

// The settings file, relative to the working folder, and its keys ("group/key").
QString settingsFileName();
QString readSetting(const QString &key);
// Stores one value; a failure is ignored (the value stays in memory).
void writeSetting(const QString &key, const QString &value);

class HomePage : public RepairItem
{
    Q_OBJECT
public:
    HomePage();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override { return true; }
    QString errorString(int code) override;

    QString page() const;
    void setPage(const QString &page);

    bool init() override;
    int doRepairPublic(const DetailFunc &detail) override;

signals:
    void homePageChanged(const QString &page);

private:
    QString m_page;
};

class TitleBar : public RepairItem
{
    Q_OBJECT
public:
    TitleBar();

    QString description() override;
    QString tips() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override { return true; }
    QString errorString(int code) override;

    QString title() const;
    void setTitle(const QString &title);

    bool init() override;
    int doRepairPublic(const DetailFunc &detail) override;

signals:
    void titleChanged(const QString &title);

private:
    QString m_title;
};

class Download : public RepairItem
{
    Q_OBJECT
public:
    Download();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override { return true; }
    QString errorString(int code) override;
    bool isRefusal(int code) override;

    QString directory() const;
    void setDirectory(const QString &directory);

    bool init() override;
    // -1: no folder set (nothing written); 1: refused, not an absolute folder on a drive;
    // 2: the write failed.
    int doRepairPublic(const DetailFunc &detail) override;

signals:
    void downloadDirChanged(const QString &directory);

private:
    QString m_directory;
};

class Favorite : public RepairItem
{
    Q_OBJECT
public:
    Favorite();

    QString description() override;
    QString errorString(int code) override;
    bool isRefusal(int code) override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override { return true; }

    QString directory() const;
    void setDirectory(const QString &directory);

    bool init() override;
    // -1: no folder set (nothing written); 1: refused, no drive; 2: the write failed.
    int doRepairPublic(const DetailFunc &detail) override;

signals:
    void favoriteDirChanged(const QString &directory);

private:
    QString m_directory;
};

// One search scope of Internet Explorer.
struct SearchEngineInfo
{
    SearchEngineInfo() = default;
    SearchEngineInfo(const QString &key, const QString &name, const QString &url,
                     const QString &faviconPath)
        : name(name), faviconPath(faviconPath), key(key), url(url) {}

    QString name;         // "DisplayName"
    QString faviconPath;  // "FaviconPath"
    QString key;          // the scope's subkey name
    QString url;          // "URL"
};

// Host of a scope address, parsed leniently and fully decoded.
QString scopeHost(const QString &url);

class SearchEngine : public RepairItem
{
    Q_OBJECT
public:
    SearchEngine();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override { return true; }

    QString engineKey() const;
    void setEngineKey(const QString &key);

    std::shared_ptr<SearchEngineInfo> engineInfo(const std::wstring &key) const;
    // A copy of the current engine's record, or the default record.
    SearchEngineInfo currentEngineInfo() const;
    // False (the existing entry stays) when an engine of that key is known already.
    bool addEngine(std::shared_ptr<SearchEngineInfo> info);
    void forEachEngine(const std::function<void(std::shared_ptr<SearchEngineInfo>)> &fn) const;

    // False when no usable search scope exists: the engine then drops the item.
    bool init() override;
    // -1: no known engine chosen (nothing written); 1: "DefaultScope" could not be written.
    int doRepairPublic(const DetailFunc &detail) override;

signals:
    void engineKeyChanged(const QString &key);

private:
    QString m_engineKey;
    std::unordered_map<std::wstring, std::shared_ptr<SearchEngineInfo>> m_engines;
};

} // namespace ns_ie
