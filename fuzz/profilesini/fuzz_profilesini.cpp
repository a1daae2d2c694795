// libFuzzer target for Firefox's "profiles.ini" and "installs.ini" as the Firefox plug-in reads
// and edits them. Against a small reading of the format of its own ("[Group]" lines, raw
// key=value lines, blanks around names and values dropped, ';' and '#' comments, a broken
// header opening no group, the last line of a key winning): the file keeps every byte; value()
// and groupValues() give what the reading gives; setting a key changes that key alone (every
// other key of every group reads the same); pointing the installations' "Default" elsewhere
// changes only "Default" keys, at least every one written as the old folder, and says whether it
// changed any; the profile picked is one of the file's "Profile<n>" groups and its folder, if
// any, is usable.

#include "platform/winpath.h"
#include "plugins/firefox/firefoxprofiles.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using firefoxprofiles::ProfilesIni;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const QString kFirefoxDir = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Mozilla\\Firefox");

// Group -> key -> value, and the groups in the order they first appear.
struct Reading {
    QMap<QString, QMap<QString, QString>> groups;
    QStringList order;
};

Reading read(const QByteArray &content)
{
    Reading r;
    QString group;   // null: no group open
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray bytes = lines.at(i);
        if (i == 0 && bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.mid(3);
        const QString text = QString::fromUtf8(bytes).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
            continue;
        if (text.startsWith(QLatin1Char('['))) {
            const int close = text.indexOf(QLatin1Char(']'));
            group = close > 1 ? text.mid(1, close - 1) : QString();
            if (!group.isNull() && !r.order.contains(group)) {
                r.order << group;
                r.groups[group];
            }
            continue;
        }
        const int eq = text.indexOf(QLatin1Char('='));
        if (eq > 0 && !group.isNull())
            r.groups[group][text.left(eq).trimmed()] = text.mid(eq + 1).trimmed();
    }
    return r;
}

// A key value() can address: what follows the last '/' of "Group/Key" names the key.
bool addressable(const QString &key)
{
    return !key.contains(QLatin1Char('/'));
}

void agrees(const ProfilesIni &ini, const Reading &r)
{
    for (auto g = r.groups.cbegin(); g != r.groups.cend(); ++g) {
        for (auto k = g->cbegin(); k != g->cend(); ++k) {
            if (addressable(k.key()))
                check(ini.value(g.key() + QLatin1Char('/') + k.key()).toString() == k.value());
        }
    }
    QList<QPair<QString, QVariant>> expected;
    for (const QString &group : r.order) {
        if (group.startsWith(QLatin1String("Install"))) {
            const auto &keys = r.groups.value(group);
            expected.append({group, keys.contains(QStringLiteral("Default")) ? QVariant(keys.value(QStringLiteral("Default")))
                                                                              : QVariant()});
        }
    }
    check(ini.groupValues(QStringLiteral("Install"), QStringLiteral("Default")) == expected);
}

// `after` is `before` with only the keys `changed` accepts changed (groups may be added).
template <typename Changed>
void onlyChanged(const Reading &before, const Reading &after, Changed changed)
{
    for (auto g = before.groups.cbegin(); g != before.groups.cend(); ++g) {
        check(after.groups.contains(g.key()));
        for (auto k = g->cbegin(); k != g->cend(); ++k) {
            if (!changed(g.key(), k.key()))
                check(after.groups.value(g.key()).value(k.key()) == k.value());
        }
    }
    for (auto g = after.groups.cbegin(); g != after.groups.cend(); ++g) {
        for (auto k = g->cbegin(); k != g->cend(); ++k) {
            if (!changed(g.key(), k.key()))
                check(before.groups.value(g.key()).contains(k.key()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    ProfilesIni ini;
    ini.parse(bytes);
    check(ini.content() == bytes);
    const Reading before = read(bytes);
    agrees(ini, before);

    // The profile picked, as "profiles.ini".
    const QString group = firefoxprofiles::validProfileGroup(ini, kFirefoxDir);
    if (!group.isEmpty()) {
        check(group.startsWith(QLatin1String("Profile")) && before.groups.value(group).contains(QStringLiteral("Path")));
        const QString folder = firefoxprofiles::profileFolder(ini, group, kFirefoxDir);
        check(folder.isEmpty() || firefoxprofiles::isUsableProfileFolder(folder));
    }

    // A key set, one of the names the plug-in sets: the first the file has, or a new one.
    const QStringList ownKeys{QStringLiteral("Path"), QStringLiteral("IsRelative"), QStringLiteral("Default")};
    QString setGroup = QStringLiteral("Profile0"), setKey = QStringLiteral("Path");
    for (const QString &g : before.order) {
        const QStringList keys = before.groups.value(g).keys();
        const auto key = std::find_first_of(keys.cbegin(), keys.cend(), ownKeys.cbegin(), ownKeys.cend());
        if (key != keys.cend()) {
            setGroup = g;
            setKey = *key;
            break;
        }
    }
    const QString newValue = QStringLiteral("D:\\FF\\x y.default");
    {
        ProfilesIni edited;
        edited.parse(bytes);
        edited.setValue(setGroup + QLatin1Char('/') + setKey, newValue);
        const Reading after = read(edited.content());
        agrees(edited, after);
        check(after.groups.value(setGroup).value(setKey) == newValue);
        onlyChanged(before, after, [&](const QString &g, const QString &k) { return g == setGroup && k == setKey; });
    }

    // The installations repointed, as "installs.ini" (every group) and as "profiles.ini"
    // ("Install..." groups), away from the folder the first "Default" is written as.
    QString oldValue;
    for (const QString &g : before.order) {
        oldValue = before.groups.value(g).value(QStringLiteral("Default"));
        if (!oldValue.isEmpty())
            break;
    }
    const QString oldPath = oldValue.trimmed();
    if (oldPath.isEmpty())
        return 0;
    // As the plug-in passes a profile's folder: absolute, without blanks around it or trailing
    // separators.
    const QString oldFolder = platform::withoutTrailingSeparators(
        platform::isAbsoluteWindowsPath(oldPath) ? oldPath : kFirefoxDir + QLatin1Char('\\') + oldPath);
    for (const QString &prefix : {QString(), QStringLiteral("Install")}) {
        ProfilesIni edited;
        edited.parse(bytes);
        const bool changed =
            firefoxprofiles::relocateGroups(edited, oldFolder, newValue, kFirefoxDir, QString(), prefix);
        const Reading after = read(edited.content());
        agrees(edited, after);
        onlyChanged(before, after, [&](const QString &g, const QString &k) {
            return g.startsWith(prefix) && k == QLatin1String("Default");
        });
        bool any = false;
        for (const QString &g : before.order) {
            const QString was = before.groups.value(g).value(QStringLiteral("Default"));
            const QString now = after.groups.value(g).value(QStringLiteral("Default"));
            // A folder inside the moved one keeps its place below the new one.
            check(now == was || now.startsWith(newValue, Qt::CaseInsensitive));
            any = any || now != was;
            if (g.startsWith(prefix) && was == oldValue)
                check(now == newValue);
        }
        // Said when it changed one; a change it reports may also have written the same text.
        if (any)
            check(changed);
    }
    return 0;
}
