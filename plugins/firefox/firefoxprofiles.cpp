/*
 * Reads and edits Firefox's profile list ("profiles.ini") as raw lines, so bytes it does not
 * change are written back exactly as they were. ProfilesIni keeps the file as lines split at line
 * feeds, each holding its own line end. value, groupValues and setValue parse every line again on
 * each call: a repeated key's last entry wins for reads, and setValue rewrites all of them.
 * validProfileGroup picks the group in use and profileFolder resolves its folder. relocatedFolder
 * and relocateGroups point profile and install groups at a moved folder, comparing names in any
 * case with either separator.
 */
#include "firefoxprofiles.h"

#include "platform/machinefiles.h"
#include "platform/winpath.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace firefoxprofiles {

namespace {

// validProfileGroup looks at Profile0, Profile1, … up to this many groups and stops at the first
// one without a Path.
const int kMaxProfiles = 50;
// Firefox's profile lists are a few hundred bytes.
const qint64 kMaxIniFile = qint64(1) << 20;

// Drops the whole trailing run of line feeds and carriage returns, e.g. "a=1\r\n" gives "a=1".
QByteArray withoutLineEnd(const QByteArray &line)
{
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return text;
}

// The part withoutLineEnd cut off, e.g. "\r\n". It is empty for a last line that has no line end.
QByteArray lineEndOf(const QByteArray &line)
{
    return line.mid(withoutLineEnd(line).size());
}

// Other covers blank lines, ';' or '#' comments and lines without a key.
enum class LineKind { Other, Section, Entry };

struct Line
{
    LineKind kind = LineKind::Other;
    QString section;   // Section: its name
    QString key;       // Entry
    QString value;
};

// `first` is true only for the file's first line, the only place a UTF-8 byte order mark may
// stand. Text is trimmed before it is classified. The key ends at the first '=', so "Path=a=b"
// gives the key "Path" and the value "a=b". A line with no '=', or one that starts with '=', stays
// Other.
Line parseLine(const QByteArray &raw, bool first)
{
    QByteArray bytes = withoutLineEnd(raw);
    if (first && bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.mid(3);
    const QString text = QString::fromUtf8(bytes).trimmed();
    Line line;
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        line.kind = LineKind::Section;
        // A broken header opens no group: its entries belong to none.
        line.section = close > 1 ? text.mid(1, close - 1) : QString();
        return line;
    }
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return line;
    line.kind = LineKind::Entry;
    line.key = text.left(eq).trimmed();
    line.value = text.mid(eq + 1).trimmed();
    return line;
}

// The folder a profile path names: below `firefoxDir` unless it is an absolute Windows path;
// blanks around it and trailing separators dropped.
QString installFolder(const QString &value, const QString &firefoxDir)
{
    const QString path = value.trimmed();
    if (path.isEmpty())
        return QString();
    // A relative value is joined below the Firefox folder, e.g. "Profiles/x.default" gives
    // "<firefoxDir>/Profiles/x.default".
    return platform::withoutTrailingSeparators(platform::isAbsoluteWindowsPath(path)
                                                   ? path
                                                   : firefoxDir + QLatin1Char('/') + path);
}

// Windows folder names: either separator, any letter case.
bool sameFolder(QString a, QString b)
{
    a.replace(QLatin1Char('\\'), QLatin1Char('/'));
    b.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "C:\A" and "c:/a" match. Trailing separators are not dropped here, so callers strip them
    // first.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "Group/Key": the key after the last '/'. Keys are the program's own names; group names come
// from the file and may hold a '/'.
bool splitGroupKey(const QString &groupKey, QString *group, QString *key)
{
    // Splits at the last '/', so "Install/X/Default" gives the group "Install/X" and the key
    // "Default". With no '/', or an empty group or key, nothing is split.
    const int slash = groupKey.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return false;
    *group = groupKey.left(slash);
    *key = groupKey.mid(slash + 1);
    return !key->isEmpty();
}

} // namespace

bool ProfilesIni::load(const QString &windowsPath)
{
    m_lines.clear();
    // A missing file loads as an empty list and counts as success. A failed read returns false and
    // leaves the list empty.
    if (platform::machineEntry(windowsPath).kind == platform::MachineEntry::Missing)
        return true;
    QByteArray bytes;
    if (!platform::readMachineFile(windowsPath, kMaxIniFile, &bytes))
        return false;
    parse(bytes);
    return true;
}

// Each line keeps its '\n'. The last line is kept even without one, so content() gives back the
// same bytes. Empty content gives no lines.
void ProfilesIni::parse(const QByteArray &content)
{
    m_lines.clear();
    int start = 0;
    while (start < content.size()) {
        const int end = content.indexOf('\n', start);
        if (end < 0) {
            m_lines.append(content.mid(start));
            break;
        }
        m_lines.append(content.mid(start, end - start + 1));
        start = end + 1;
    }
}

// Entries of every section with this name count, so the last match in the file wins. The result is
// null when the group or key is missing.
QVariant ProfilesIni::value(const QString &groupKey) const
{
    QString group, key;
    if (!splitGroupKey(groupKey, &group, &key))
        return QVariant();
    QVariant found;
    QString section;
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line line = parseLine(m_lines.at(i), i == 0);
        if (line.kind == LineKind::Section) {
            section = line.section;
            inSection = !section.isNull() && section == group;
        } else if (line.kind == LineKind::Entry && inSection && line.key == key) {
            found = line.value;
        }
    }
    return found;
}

bool ProfilesIni::contains(const QString &groupKey) const
{
    return !value(groupKey).isNull();
}

// Returns one pair per section name that starts with `prefix`, in the order names first appear.
// Its value is the section's last `key` entry, or null when there is none. "Profile" also matches
// "Profile10".
QList<QPair<QString, QVariant>> ProfilesIni::groupValues(const QString &prefix, const QString &key) const
{
    QList<QPair<QString, QVariant>> out;
    QHash<QString, int> index;
    int current = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line line = parseLine(m_lines.at(i), i == 0);
        if (line.kind == LineKind::Section) {
            current = -1;
            if (line.section.isNull() || !line.section.startsWith(prefix))
                continue;
            current = index.value(line.section, -1);
            if (current < 0) {
                current = out.size();
                index.insert(line.section, current);
                out.append(qMakePair(line.section, QVariant()));
            }
        } else if (line.kind == LineKind::Entry && current >= 0 && line.key == key) {
            out[current].second = line.value;
        }
    }
    return out;
}

// If any line ends in CRLF, new line ends are CRLF too. Every entry of the key in a same-named
// section is replaced and keeps its own line end. Without one, the entry goes after the last
// non-blank line of the group's last occurrence. Without the group, a new section is appended at
// the end.
void ProfilesIni::setValue(const QString &groupKey, const QString &value)
{
    QString group, key;
    if (!splitGroupKey(groupKey, &group, &key))
        return;
    bool crlf = false;
    for (const QByteArray &line : qAsConst(m_lines))
        crlf = crlf || line.endsWith("\r\n");
    const QByteArray eol = crlf ? "\r\n" : "\n";
    const QByteArray entry = (key + QLatin1Char('=') + value).toUtf8();

    bool inSection = false;
    bool replaced = false;
    int lastOfGroup = -1;   // the last non-blank line of the group
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line line = parseLine(m_lines.at(i), i == 0);
        if (line.kind == LineKind::Section) {
            inSection = !line.section.isNull() && line.section == group;
            if (inSection)
                lastOfGroup = i;
            continue;
        }
        if (!inSection)
            continue;
        if (line.kind == LineKind::Entry && line.key == key) {
            const QByteArray end = lineEndOf(m_lines.at(i));
            const QByteArray bom = i == 0 && m_lines.at(i).startsWith("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
            // A last line that had no line end gets one, so a line added later starts on a line of
            // its own.
            m_lines[i] = bom + entry + (end.isEmpty() ? eol : end);
            replaced = true;
        }
        if (!withoutLineEnd(m_lines.at(i)).trimmed().isEmpty())
            lastOfGroup = i;
    }
    if (replaced)
        return;
    if (lastOfGroup >= 0) {
        // A carriage return alone ends no line here (lines end at a line feed).
        if (!m_lines.at(lastOfGroup).endsWith('\n'))
            m_lines[lastOfGroup] += eol;
        // E.g. for lines "[Profile0]", "Path=a", "" the new entry lands between "Path=a" and the
        // blank line.
        m_lines.insert(lastOfGroup + 1, entry + eol);
        return;
    }
    // The old last line is ended first, otherwise the new header would join it.
    if (!m_lines.isEmpty() && !m_lines.last().endsWith('\n'))
        m_lines.last() += eol;
    m_lines.append(QByteArray('[' + group.toUtf8() + ']') + eol);
    m_lines.append(entry + eol);
}

QByteArray ProfilesIni::content() const
{
    QByteArray out;
    for (const QByteArray &line : m_lines)
        out += line;
    return out;
}

bool ProfilesIni::save(const QString &windowsPath) const
{
    return platform::writeMachineFile(windowsPath, content());
}

// Groups are counted up to the first one with no Path, so with Profile0, Profile1 and Profile3
// only two count. The first install group, in file order, whose Default names a counted profile's
// folder decides. Otherwise a single profile is chosen, and after that the last group holding a
// Default entry. Otherwise the result is empty.
QString validProfileGroup(const ProfilesIni &ini, const QString &firefoxDir)
{
    int counted = 0;
    int chosen = -1;
    for (int n = 0; n < kMaxProfiles; ++n) {
        if (ini.value(QStringLiteral("Profile%1/Path").arg(n)).isNull())
            break;
        ++counted;
        if (ini.contains(QStringLiteral("Profile%1/Default").arg(n)))
            chosen = n;
    }
    QStringList folders;
    for (int n = 0; n < counted; ++n)
        folders.append(profileFolder(ini, QStringLiteral("Profile%1").arg(n), firefoxDir));
    const auto installs = ini.groupValues(QStringLiteral("Install"), QStringLiteral("Default"));
    for (const auto &install : installs) {
        const QString named = installFolder(install.second.toString(), firefoxDir);
        if (named.isEmpty())
            continue;
        for (int n = 0; n < counted; ++n) {
            if (!folders.at(n).isEmpty() && sameFolder(folders.at(n), named))
                return QStringLiteral("Profile%1").arg(n);
        }
    }
    if (counted == 1)
        return QStringLiteral("Profile0");
    if (chosen < 0)
        return QString();
    return QStringLiteral("Profile%1").arg(chosen);
}

// IsRelative=1 puts Path below the Firefox folder. Any other value takes Path as written. The
// result is trimmed and loses its trailing separators. A folder refused by isUsableProfileFolder
// gives an empty string, so relocateGroups skips that group.
QString profileFolder(const ProfilesIni &ini, const QString &group, const QString &firefoxDir)
{
    if (group.isEmpty())
        return QString();
    const QString path = ini.value(group + QStringLiteral("/Path")).toString();
    QString result = path;
    if (!path.isEmpty() && ini.value(group + QStringLiteral("/IsRelative")).toInt() == 1)
        result = firefoxDir + QLatin1Char('/') + path;
    result = platform::withoutTrailingSeparators(result.trimmed());
    return isUsableProfileFolder(result) ? result : QString();
}

// Gives the new place with backslashes, e.g. "C:/P/x/sub" moved from "C:/P/x" to "D:/N/x" gives
// "D:\N\x\sub". It is empty when the folder is neither `from` nor inside it. "C:/P/xy" is not
// inside "C:/P/x" because of the '/' added before matching. Replacing separators keeps lengths, so
// from.size() cuts `folder` at the same place.
QString relocatedFolder(const QString &folder, const QString &from, const QString &to)
{
    QString key = folder, fromKey = from;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    fromKey.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString place;
    if (key.compare(fromKey, Qt::CaseInsensitive) == 0)
        place = to;
    else if (key.startsWith(fromKey + QLatin1Char('/'), Qt::CaseInsensitive))
        place = to + folder.mid(from.size());
    return place.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// A null profilePrefix leaves profile groups alone. Moved profiles are written as absolute paths
// with IsRelative=0. The result tells whether any entry changed.
bool relocateGroups(ProfilesIni &ini, const QString &from, const QString &to, const QString &firefoxDir,
                    const QString &profilePrefix, const QString &defaultPrefix)
{
    bool changed = false;
    if (!profilePrefix.isNull()) {
        const auto profiles = ini.groupValues(profilePrefix, QStringLiteral("Path"));
        for (const auto &profile : profiles) {
            const QString place = relocatedFolder(profileFolder(ini, profile.first, firefoxDir), from, to);
            if (place.isEmpty())
                continue;
            ini.setValue(profile.first + QStringLiteral("/Path"), place);
            ini.setValue(profile.first + QStringLiteral("/IsRelative"), QStringLiteral("0"));
            changed = true;
        }
    }
    const auto installs = ini.groupValues(defaultPrefix, QStringLiteral("Default"));
    for (const auto &install : installs) {
        const QString place = relocatedFolder(installFolder(install.second.toString(), firefoxDir), from, to);
        if (place.isEmpty())
            continue;
        ini.setValue(install.first + QStringLiteral("/Default"), place);
        changed = true;
    }
    return changed;
}

// Needs an absolute path with at least one name below its root. "." and ".." parts are refused,
// and so is a last name holding '*', '?' or ':'. E.g. "C:\" and "\\srv\share" are refused.
bool isUsableProfileFolder(const QString &path)
{
    if (!platform::isAbsoluteWindowsPath(path))
        return false;
    QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    // Drop the root: "C:" of a drive path, server and share of a UNC path.
    const int rootParts = path.at(1) == QLatin1Char(':') ? 1 : 2;
    if (parts.size() <= rootParts)
        return false;
    parts = parts.mid(rootParts);
    for (const QString &part : qAsConst(parts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    const QString name = parts.last();
    return !name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))
        && !name.contains(QLatin1Char(':'));
}

} // namespace firefoxprofiles
