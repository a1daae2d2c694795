// fwreg: the reg command of the emulated machine ($FIXWRIGHT_SYSROOT).
//
//   fwreg query  KeyName [/v [ValueName] | /ve] [/s] [/f Data [/k] [/d] [/c] [/e]]
//                [/t Type[,Type...]] [/z] [/se Separator] [/reg:32 | /reg:64]
//   fwreg add    KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f] [/reg:..]
//   fwreg delete KeyName [/v ValueName | /ve | /va] [/f] [/reg:..]
//   fwreg import FileName [/reg:32 | /reg:64]
//   fwreg export KeyName FileName [/y] [/utf8] [/reg:32 | /reg:64]
//
// Every command uses the 64-bit view (plain paths) as reg.exe does on 64-bit Windows;
// /reg:32 chooses the 32-bit view (WOW6432Node). On 32-bit Windows there is one view.
// A damaged registry is an error, never "not found".
// Exit code 0 on success, 1 on failure.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"
#include "machine/machinemaker.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

using namespace platform;

namespace {

QTextStream &out()
{
    // Every caller shares this one stream, created on the first call.
    static QTextStream s(stdout);
    // The codec is set again on each call, so the stream stays UTF-8 on every use.
    s.setCodec("UTF-8");
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    s.setCodec("UTF-8");
    return s;
}

// Returns 1 so callers can hand it straight back as the exit code; main ignores that value for the
// help request and exits 0.
int usage()
{
    // Help text goes to stderr along with errors, so stdout carries only command output.
    err() << "Usage:\n"
             "  fwreg query  KeyName [/v [ValueName] | /ve] [/s] [/f Data [/k] [/d] [/c] [/e]]\n"
             "               [/t Type[,Type...]] [/z] [/se Separator] [/reg:32 | /reg:64]\n"
             "  fwreg add    KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]"
             " [/reg:32 | /reg:64]\n"
             "  fwreg delete KeyName [/v ValueName | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
             "  fwreg import FileName [/reg:32 | /reg:64]\n"
             "  fwreg export KeyName FileName [/y] [/utf8] [/reg:32 | /reg:64]\n"
             "Types: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE.\n"
             "The machine is $FIXWRIGHT_SYSROOT (now "
          << SystemRoot::path() << ").\n";
    // Flushed at once so the text is not held back behind later output.
    err().flush();
    return 1;
}

// Every failure message gets the "ERROR: " prefix and is flushed right away; the 1 becomes the
// process exit code.
int fail(const QString &message)
{
    err() << "ERROR: " << message << "\n";
    err().flush();
    return 1;
}

const char kNotFound[] = "The system was unable to find the specified registry key or value.";

// A refused registry call: the reg command's own texts for the usual causes.
int failed(LONG rc, const QString &what)
{
    if (rc == LONG(ERROR_FILE_NOT_FOUND))
        return fail(QLatin1String(kNotFound));
    if (rc == LONG(ERROR_ACCESS_DENIED))
        return fail(QStringLiteral("Access is denied."));
    if (rc == LONG(ERROR_REGISTRY_CORRUPT))
        return fail(QStringLiteral("The registry is corrupted."));
    if (rc == LONG(ERROR_BADDB))
        return fail(QStringLiteral("The configuration registry database is corrupt."));
    // Any other code falls back to the caller's text plus the number, e.g. what "Cannot delete"
    // with rc 42 prints "ERROR: Cannot delete (error 42).".
    return fail(QStringLiteral("%1 (error %2).").arg(what).arg(rc));
}

// Success text goes to stdout, unlike errors, and the 0 is the exit code.
int done()
{
    out() << "The operation completed successfully.\n";
    out().flush();
    return 0;
}

// One set of options for all commands: parseQueryArgs fills the query fields and parseArgs fills
// the rest, and each command reads only the fields it uses.
struct Args {
    QStringList positional;
    QString value;          // /v
    bool hasValue = false;
    bool defaultValue = false;   // /ve
    bool allValues = false;      // /va
    bool recursive = false;      // /s (query)
    // The default is the two characters backslash and zero as typed on a command line, not a NUL
    // character; add splits /d on this text.
    QString separator = QStringLiteral("\\0");   // /s (add)
    bool hasSeparator = false;
    // add uses this when /t is absent.
    QString type = QStringLiteral("REG_SZ");
    QString data;
    bool hasData = false;
    bool force = false;          // /f, /y
    bool utf8 = false;
    // Without /reg:32 every command works on the 64-bit view.
    Registry::View view = Registry::View64;
    // query's search switches
    QString find = QStringLiteral("*");   // /f
    bool hasFind = false;
    bool keyNames = false;       // /k
    bool dataOnly = false;       // /d
    bool valueNames = false;     // /v without a name (with /f)
    bool caseSensitive = false;  // /c
    bool exact = false;          // /e
    QList<DWORD> types;          // /t, empty: every type
    bool numericTypes = false;   // /z
    // The same two-character default joins multi-string output, while a separator given with /se
    // must be exactly one character.
    QString multiSeparator = QStringLiteral("\\0");   // /se
};

// Switches are the known names after "/" or "-"; anything else (a host path such as
// "/tmp/x.reg") is an argument.
bool isSwitch(const QString &a)
{
    static const QStringList known = {QStringLiteral("v"), QStringLiteral("ve"), QStringLiteral("va"),
                                      QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("d"),
                                      QStringLiteral("f"), QStringLiteral("y"), QStringLiteral("utf8"),
                                      QStringLiteral("reg:32"), QStringLiteral("reg:64"),
                                      QStringLiteral("se"), QStringLiteral("k"), QStringLiteral("c"),
                                      QStringLiteral("e"), QStringLiteral("z")};
    // Needs at least one character after the prefix, so a lone "/" or "-" stays positional; names
    // compare case-insensitively, so "-S" and "/s" are the same switch.
    return a.size() > 1 && (a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-')))
        && known.contains(a.mid(1).toLower());
}

// query's switches, as reg query documents them. A switch that means something else for the
// other commands (/d, /f, /t) or that query does not take is refused, never ignored.
bool parseQueryArgs(const QStringList &argv, Args *a, QString *error)
{
    // needsFind records that /k, /d, /c or /e appeared; searchSwitch keeps the last of them for
    // the error text.
    bool needsFind = false;
    QString searchSwitch;
    for (int i = 0; i < argv.size(); ++i) {
        const QString arg = argv[i];
        if (!isSwitch(arg)) {
            a->positional << arg;
            continue;
        }
        const QString sw = arg.mid(1).toLower();
        // A following argument counts as a value only if it is not itself a known switch, so in
        // "/v /s" the /v has no name and "/f /k" searches for "*".
        const bool hasNext = i + 1 < argv.size() && !isSwitch(argv[i + 1]);
        // Consumes the next argument as this switch's value; without one it sets the error and
        // returns false.
        auto next = [&](QString *dst) {
            if (!hasNext) {
                *error = QStringLiteral("the switch %1 needs a value").arg(arg);
                return false;
            }
            *dst = argv[++i];
            return true;
        };
        if (sw == QLatin1String("v")) {
            // Without a name (only with /f) it searches the value names.
            if (hasNext) {
                a->value = argv[++i];
                a->hasValue = true;
            } else {
                a->valueNames = true;
            }
        } else if (sw == QLatin1String("ve")) {
            a->defaultValue = true;
        } else if (sw == QLatin1String("s")) {
            a->recursive = true;
        } else if (sw == QLatin1String("f")) {
            // A bare /f keeps find at "*" and still turns on the search.
            if (hasNext)
                a->find = argv[++i];
            a->hasFind = true;
        } else if (sw == QLatin1String("k") || sw == QLatin1String("d") || sw == QLatin1String("c")
                   || sw == QLatin1String("e")) {
            (sw == QLatin1String("k") ? a->keyNames : sw == QLatin1String("d") ? a->dataOnly
                 : sw == QLatin1String("c") ? a->caseSensitive : a->exact) = true;
            needsFind = true;
            searchSwitch = arg;
        } else if (sw == QLatin1String("t")) {
            QString list;
            if (!next(&list))
                return false;
            // Each comma-separated name is trimmed, and a repeated type is simply added again.
            for (const QString &name : list.split(QLatin1Char(','))) {
                const DWORD type = Registry::typeFromName(name.trimmed());
                // A REG_NONE result counts as an unknown name unless the text was REG_NONE itself,
                // e.g. "REG_FOO" is refused and "reg_none" is accepted.
                if (type == REG_NONE && name.trimmed().compare(QLatin1String("REG_NONE"), Qt::CaseInsensitive) != 0) {
                    *error = QStringLiteral("Invalid type %1.").arg(name);
                    return false;
                }
                a->types << type;
            }
        } else if (sw == QLatin1String("z")) {
            a->numericTypes = true;
        } else if (sw == QLatin1String("se")) {
            if (!next(&a->multiSeparator))
                return false;
            // Output joins multi-strings with exactly this character, e.g. "/se ;" prints a;b.
            if (a->multiSeparator.size() != 1) {
                *error = QStringLiteral("the separator of /se must be one character");
                return false;
            }
        } else if (sw == QLatin1String("reg:64")) {
            a->view = Registry::View64;
        } else if (sw == QLatin1String("reg:32")) {
            a->view = Registry::View32;
        } else {
            *error = QStringLiteral("query does not take the switch %1").arg(arg);
            return false;
        }
    }
    // These checks run after the loop because switches may come in any order.
    if (a->hasValue && a->defaultValue) {
        *error = QStringLiteral("/v and /ve exclude each other");
        return false;
    }
    if (needsFind && !a->hasFind) {
        *error = QStringLiteral("the switch %1 needs /f").arg(searchSwitch);
        return false;
    }
    if (a->valueNames && !a->hasFind) {
        *error = QStringLiteral("the switch /v needs a value name (or /f)");
        return false;
    }
    // /v Name and /ve pick one value, which leaves a text pattern nothing to search.
    if (a->hasFind && (a->hasValue || a->defaultValue)) {
        *error = QStringLiteral("/f does not combine with %1").arg(a->hasValue ? QStringLiteral("/v ValueName")
                                                                             : QStringLiteral("/ve"));
        return false;
    }
    if (a->defaultValue && a->recursive) {
        *error = QStringLiteral("/ve does not combine with /s");
        return false;
    }
    return true;
}

// Query has its own parser; every other command word, known or not, is parsed here, and run()
// later turns an unknown word into the usage text.
bool parseArgs(const QString &command, const QStringList &argv, Args *a, QString *error)
{
    if (command == QLatin1String("query"))
        return parseQueryArgs(argv, a, error);
    for (int i = 0; i < argv.size(); ++i) {
        const QString arg = argv[i];
        if (!isSwitch(arg)) {
            a->positional << arg;
            continue;
        }
        const QString sw = arg.mid(1).toLower();
        // Unlike query's parser, this takes the next argument even when it looks like a switch, so
        // "/d /f" stores the data "/f".
        auto next = [&](QString *dst) {
            if (i + 1 >= argv.size()) {
                *error = QStringLiteral("the switch %1 needs a value").arg(arg);
                return false;
            }
            *dst = argv[++i];
            return true;
        };
        if (sw == QLatin1String("v")) {
            if (!next(&a->value))
                return false;
            a->hasValue = true;
        } else if (sw == QLatin1String("ve")) {
            a->defaultValue = true;
        } else if (sw == QLatin1String("va")) {
            a->allValues = true;
        } else if (sw == QLatin1String("s")) {
            // /s means the multi-string separator for add and recursion for the other commands.
            if (command == QLatin1String("add")) {
                if (!next(&a->separator))
                    return false;
                a->hasSeparator = true;
            } else {
                a->recursive = true;
            }
        } else if (sw == QLatin1String("t")) {
            if (!next(&a->type))
                return false;
        } else if (sw == QLatin1String("d")) {
            if (!next(&a->data))
                return false;
            a->hasData = true;
        } else if (sw == QLatin1String("f") || sw == QLatin1String("y")) {
            a->force = true;
        } else if (sw == QLatin1String("utf8")) {
            a->utf8 = true;
        } else if (sw == QLatin1String("reg:64")) {
            a->view = Registry::View64;
        } else if (sw == QLatin1String("reg:32")) {
            a->view = Registry::View32;
        } else {
            *error = QStringLiteral("%1 does not take the switch %2").arg(command, arg);
            return false;
        }
    }
    // At most one of /v, /ve and /va; any two together is an error.
    if ((a->hasValue ? 1 : 0) + (a->defaultValue ? 1 : 0) + (a->allValues ? 1 : 0) > 1) {
        *error = QStringLiteral("/v, /ve and /va exclude each other");
        return false;
    }
    return true;
}

// Asks on stdout and reads one line of at most 63 bytes from stdin; end of input or a read error
// counts as No.
bool confirm(const QString &question)
{
    out() << question << " (Yes/No)? ";
    out().flush();
    char line[64] = {0};
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    // Only "y" or "yes" confirms, in any case and with surrounding spaces ignored; any other
    // answer is No.
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// Rewrites the root part with Registry::rootName, so printed keys use that one spelling whatever
// the user typed. An empty result means splitPath refused the path.
QString canonicalKey(const QString &key)
{
    HKEY root = nullptr;
    QString sub;
    if (!Registry::splitPath(key, &root, &sub))
        return QString();
    // A bare root with no subkey is just the root name, with no trailing backslash.
    return sub.isEmpty() ? Registry::rootName(root) : Registry::rootName(root) + QLatin1Char('\\') + sub;
}

// The first argument as a key of the registry, with `count` arguments in all: false (and the
// exit code in *code) when they do not fit.
bool keyArgument(const Args &a, int count, QString *key, int *code)
{
    // The wrong number of arguments prints the usage and exits 1, before the key is looked at.
    if (a.positional.size() != count) {
        *code = usage();
        return false;
    }
    *key = canonicalKey(a.positional[0]);
    // An empty canonical name comes only from a refused splitPath.
    if (key->isEmpty()) {
        *code = fail(QStringLiteral("Invalid key name."));
        return false;
    }
    return true;
}

// As keyArgument, for a key that must exist in the chosen view.
bool existingKey(const Args &a, QString *key, int *code)
{
    if (!keyArgument(a, 1, key, code))
        return false;
    LONG rc = ERROR_SUCCESS;
    // keyExists fills rc, so a missing key prints the not-found text and a damaged store prints
    // the corrupt text rather than not-found.
    if (!Registry::keyExists(*key, a.view, &rc)) {
        *code = failed(rc, QStringLiteral("Cannot open the key"));
        return false;
    }
    return true;
}

// Turns value data into the text that query prints and that a search compares against.
QString formatData(const Registry::Value &v, const QString &multiSeparator)
{
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return Registry::decodeString(v.data);
    case REG_MULTI_SZ:
        return Registry::decodeMultiString(v.data).join(multiSeparator);
    case REG_DWORD:
        // DWORD and QWORD print as lowercase hex with no zero padding, e.g. 255 gives 0xff.
        return QStringLiteral("0x%1").arg(Registry::decode(v.type, v.data).toUInt(), 0, 16);
    case REG_QWORD:
        return QStringLiteral("0x%1").arg(Registry::decode(v.type, v.data).toULongLong(), 0, 16);
    default:
        // Binary, REG_NONE and unknown types print as one run of uppercase hex, e.g. bytes 01 AB
        // give 01AB.
        return QString::fromLatin1(v.data.toHex().toUpper());
    }
}

// A type with no name prints by its number, e.g. 0x20 gives REG_0x20; /z adds the decimal code,
// e.g. "REG_DWORD (4)".
QString typeLabel(DWORD type, bool numeric)
{
    const QString n = Registry::typeName(type);
    const QString label = n.isEmpty() ? QStringLiteral("REG_0x%1").arg(type, 0, 16) : n;
    return numeric ? QStringLiteral("%1 (%2)").arg(label).arg(type) : label;
}

// Name, type and data are each set off by four spaces, and the unnamed value shows as "(Default)".
QString valueLine(const QString &name, const Registry::Value &v, const Args &a)
{
    return QStringLiteral("    ") + (name.isEmpty() ? QStringLiteral("(Default)") : name) + QStringLiteral("    ")
        + typeLabel(v.type, a.numericTypes) + QStringLiteral("    ") + formatData(v, a.multiSeparator)
        + QLatin1Char('\n');
}

// ERROR_SUCCESS, or the first failed read.
LONG printKey(const QString &key, const Args &a)
{
    // The header is written before any read, so it still appears when the listing fails.
    out() << "\n" << key << "\n";
    LONG rc = ERROR_SUCCESS;
    const QStringList names = Registry::valueNames(key, a.view, &rc);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (const QString &n : names) {
        Registry::Value v;
        if (Registry::rawValue(key, n, &v, a.view, &rc))
            out() << valueLine(n, v, a);
        else if (rc != LONG(ERROR_FILE_NOT_FOUND))   // gone since the listing: skip it
            return rc;
    }
    const QStringList subs = Registry::subKeys(key, a.view, &rc);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Recursion hands each subkey to its own call, which prints its own header and values.
    if (a.recursive) {
        for (const QString &s : subs) {
            rc = printKey(key + QLatin1Char('\\') + s, a);
            // A subkey that vanished after the listing is skipped, so only other errors stop the
            // whole listing.
            if (rc != ERROR_SUCCESS && rc != LONG(ERROR_FILE_NOT_FOUND))
                return rc;
        }
    } else {
        if (!subs.isEmpty())
            out() << "\n";
        for (const QString &s : subs)
            out() << key << "\\" << s << "\n";
    }
    return ERROR_SUCCESS;
}

// A search (/f, /t, or /v ValueName with /s): what matches, and how many.
class Search {
public:
    // Works out once which fields a match may come from and builds the wildcard pattern that
    // matches() uses.
    explicit Search(const Args &a)
        : m_a(a)
    {
        // /k, /d and /v choose the fields; none of them means all three. Keys have no type.
        const bool chosen = a.keyNames || a.dataOnly || a.valueNames;
        // Example: "/f foo /d" makes chosen true, so only data is searched; plain "/f foo"
        // searches key names, value names and data.
        m_keys = (chosen ? a.keyNames : true) && a.types.isEmpty() && !a.hasValue;
        m_names = chosen ? a.valueNames : true;
        m_data = chosen ? a.dataOnly : true;
        // "*" and "?" are wildcards; without /e the pattern may match any part of the text.
        m_wildcards = a.find.contains(QLatin1Char('*')) || a.find.contains(QLatin1Char('?'));
        // Each * becomes ".*" and each ? becomes ".", and every other character is escaped so it
        // matches literally; e.g. "a?c*" becomes "a.c.*".
        QString rx;
        for (const QChar c : a.find) {
            if (c == QLatin1Char('*'))
                rx += QStringLiteral(".*");
            else if (c == QLatin1Char('?'))
                rx += QLatin1Char('.');
            else
                rx += QRegularExpression::escape(QString(c));
        }
        // Without /e the pattern is wrapped in ".*" on both sides, so "a?c" matches anywhere, e.g.
        // inside "xabcx".
        if (!a.exact)
            rx = QStringLiteral(".*") + rx + QStringLiteral(".*");
        // Anchoring makes the pattern cover the whole text, which is why the wrapping is needed
        // for a part match.
        m_pattern.setPattern(QRegularExpression::anchoredPattern(rx));
        // Dots match across newlines too, so ".*" also spans data that holds line breaks.
        m_pattern.setPatternOptions(QRegularExpression::DotMatchesEverythingOption
                                    | (a.caseSensitive ? QRegularExpression::NoPatternOption
                                                       : QRegularExpression::CaseInsensitiveOption));
    }

    // Searches `key`'s values and then its subkeys (their names; with /s all below them).
    LONG run(const QString &key, bool keyMatched)
    {
        LONG rc = ERROR_SUCCESS;
        // Matching lines are collected first, so a key's header is printed only when it has a
        // match or its own name matched.
        QString lines;
        // The parser refuses /f with /v Name, so this branch is reached only through /s or /t and
        // filters the one value by type alone.
        if (m_a.hasValue) {
            Registry::Value v;
            if (Registry::rawValue(key, m_a.value, &v, m_a.view, &rc) && typeWanted(v.type)) {
                // The value is asked for without regard to case, but it is printed with its name
                // as stored.
                lines += valueLine(storedName(key, m_a.value), v, m_a);
                ++m_matches;
            } else if (rc != ERROR_SUCCESS && rc != LONG(ERROR_FILE_NOT_FOUND)) {
                return rc;
            }
        } else {
            const QStringList names = Registry::valueNames(key, m_a.view, &rc);
            if (rc != ERROR_SUCCESS)
                return rc;
            for (const QString &n : names) {
                Registry::Value v;
                if (!Registry::rawValue(key, n, &v, m_a.view, &rc)) {
                    if (rc != LONG(ERROR_FILE_NOT_FOUND))
                        return rc;
                    continue;
                }
                if (!typeWanted(v.type))
                    continue;
                // The unnamed value is compared as the text "(Default)", the way it is printed.
                if ((m_names && matches(n.isEmpty() ? QStringLiteral("(Default)") : n))
                    || (m_data && matches(formatData(v, m_a.multiSeparator)))) {
                    lines += valueLine(n, v, m_a);
                    ++m_matches;
                }
            }
        }
        // keyMatched comes from the parent call: a subkey whose name matched shows its header even
        // when none of its values match.
        if (keyMatched || !lines.isEmpty())
            out() << "\n" << key << "\n" << lines;
        const QStringList subs = Registry::subKeys(key, m_a.view, &rc);
        if (rc != ERROR_SUCCESS)
            return rc;
        for (const QString &s : subs) {
            // Each subkey whose name matches counts once, at its parent level.
            const bool named = m_keys && matches(s);
            if (named)
                ++m_matches;
            const QString sub = key + QLatin1Char('\\') + s;
            // With /s the child call prints its own header and values; without /s a matched subkey
            // prints only its path.
            if (m_a.recursive) {
                rc = run(sub, named);
                // A subkey that vanished during the search is skipped; other errors end the whole
                // search.
                if (rc != ERROR_SUCCESS && rc != LONG(ERROR_FILE_NOT_FOUND))
                    return rc;
            } else if (named) {
                out() << "\n" << sub << "\n";
            }
        }
        return ERROR_SUCCESS;
    }

    // The count that query reports and that decides the exit code.
    int matchCount() const { return m_matches; }

private:
    bool matches(const QString &text) const
    {
        // The default pattern "*" matches everything without running the regex.
        if (m_a.find == QLatin1String("*"))
            return true;
        if (!m_wildcards) {
            const Qt::CaseSensitivity cs = m_a.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
            // With no wildcards, /e compares the whole text and otherwise any part of the text may
            // match; /c picks the case rule either way.
            return m_a.exact ? text.compare(m_a.find, cs) == 0 : text.contains(m_a.find, cs);
        }
        return m_pattern.match(text).hasMatch();
    }
    // An empty type list, meaning no /t, accepts every type.
    bool typeWanted(DWORD type) const { return m_a.types.isEmpty() || m_a.types.contains(type); }
    // The name as stored (case kept) of the value asked for by name.
    QString storedName(const QString &key, const QString &name) const
    {
        for (const QString &n : Registry::valueNames(key, m_a.view)) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return n;
        }
        return name;
    }

    // A reference, so the Args passed in must outlive the Search.
    const Args &m_a;
    QRegularExpression m_pattern;
    bool m_wildcards = false;
    bool m_keys = true;
    bool m_names = true;
    bool m_data = true;
    // Counts matched values plus matched subkey names.
    int m_matches = 0;
};

// Takes one of three paths: a search, a single value, or a plain listing of the key.
int query(const Args &a)
{
    QString key;
    int code = 0;
    // The key must exist first, so a missing key never prints an empty listing.
    if (!existingKey(a, &key, &code))
        return code;
    // One named value without /s, or the default value.
    const bool oneValue = (a.hasValue && !a.recursive) || a.defaultValue;
    // /f, a /t filter across the whole key, or /v Name with /s all go through Search; e.g. "/v
    // Path /s" searches, while "/v Path /t REG_SZ" stays on the single-value path below.
    if (a.hasFind || (!a.types.isEmpty() && !oneValue) || (a.hasValue && a.recursive)) {
        Search search(a);
        const LONG rc = search.run(key, false);
        out().flush();
        if (rc != ERROR_SUCCESS)
            return failed(rc, QStringLiteral("Cannot read the key"));
        out() << "End of search: " << search.matchCount() << " match(es) found.\n";
        out().flush();
        // No match still prints "End of search: 0 match(es) found." but exits 1.
        return search.matchCount() > 0 ? 0 : 1;
    }
    if (a.hasValue || a.defaultValue) {
        const QString name = a.defaultValue ? QString() : a.value;
        Registry::Value v;
        LONG rc = ERROR_SUCCESS;
        QString line;
        if (Registry::rawValue(key, name, &v, a.view, &rc)) {
            // Prints the name with its case as stored, in place of the case the user typed.
            QString stored = name;
            const QStringList names = Registry::valueNames(key, a.view, &rc);
            if (rc != ERROR_SUCCESS)
                return failed(rc, QStringLiteral("Cannot read the key"));
            for (const QString &n : names) {
                if (n.compare(name, Qt::CaseInsensitive) == 0)
                    stored = n;
            }
            line = valueLine(stored, v, a);
        } else if (rc == LONG(ERROR_FILE_NOT_FOUND) && a.defaultValue) {
            // A key always has its default value, set or not.
            v.type = REG_SZ;
            line = QStringLiteral("    (Default)    %1    (value not set)\n").arg(typeLabel(REG_SZ, a.numericTypes));
        } else {
            return failed(rc, QStringLiteral("Cannot read the value"));
        }
        // A value of the wrong type for /t is reported as not found, like a missing value.
        if (!a.types.isEmpty() && !a.types.contains(v.type))
            return failed(ERROR_FILE_NOT_FOUND, QString());
        out() << "\n" << key << "\n" << line << "\n";
        out().flush();
        return 0;
    }
    // The plain listing, with or without /s.
    const LONG rc = printKey(key, a);
    out().flush();
    if (rc != ERROR_SUCCESS)
        return failed(rc, QStringLiteral("Cannot read the key"));
    out() << "\n";
    out().flush();
    return 0;
}

// Reads decimal, or hex after a 0x in any case, with surrounding spaces trimmed; values above max
// fail, e.g. 0x100000000 against the DWORD limit 0xFFFFFFFF.
bool parseNumber(const QString &text, quint64 max, quint64 *out)
{
    bool ok = false;
    const QString t = text.trimmed();
    const quint64 v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                             : t.toULongLong(&ok, 10);
    if (!ok || v > max)
        return false;
    *out = v;
    return true;
}

// Without /v or /ve only the key is created. A value is encoded from /t and /d first, then
// written, after a prompt if it already exists.
int add(const Args &a)
{
    QString key;
    int code = 0;
    if (!keyArgument(a, 1, &key, &code))
        return code;
    if (!a.hasValue && !a.defaultValue) {
        if (a.hasData)
            return fail(QStringLiteral("/d needs /v or /ve."));
        const LONG rc = Registry::createKey(key, a.view);
        return rc == ERROR_SUCCESS ? done() : failed(rc, QStringLiteral("Cannot create the key"));
    }
    const DWORD type = Registry::typeFromName(a.type);
    // A REG_NONE result from an unknown name is refused, the same rule query applies to /t.
    if (type == REG_NONE && a.type.compare(QLatin1String("REG_NONE"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("Invalid type %1.").arg(a.type));
    Registry::Value v;
    v.type = type;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        v.data = Registry::encodeString(a.data);
        break;
    case REG_MULTI_SZ: {
        // /s with an empty argument leaves no separator to split on.
        if (a.separator.isEmpty())
            return fail(QStringLiteral("/s needs a separator."));
        // With the default separator, "a\0b" gives a and b, "a\0b\0" gives a, b and an empty last
        // part, and an empty /d gives one empty part.
        QStringList parts = a.data.split(a.separator);
        if (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();   // "a\0b\0" and "" end where the list ends
        // An empty string inside would end the list there: the rest could not be read back.
        if (parts.contains(QString()))
            return fail(QStringLiteral("Invalid REG_MULTI_SZ data: an empty string inside the list: %1")
                            .arg(a.data));
        v.data = Registry::encodeMultiString(parts);
        break;
    }
    // Without /d, a number value is 0.
    case REG_DWORD: {
        quint64 n = 0;
        if (!parseNumber(a.hasData ? a.data : QStringLiteral("0"), 0xFFFFFFFFull, &n))
            return fail(QStringLiteral("Invalid REG_DWORD data: %1").arg(a.data));
        v.data = Registry::encodeDword(quint32(n));
        break;
    }
    case REG_QWORD: {
        quint64 n = 0;
        if (!parseNumber(a.hasData ? a.data : QStringLiteral("0"), ~0ull, &n))
            return fail(QStringLiteral("Invalid REG_QWORD data: %1").arg(a.data));
        v.data = Registry::encodeQword(n);
        break;
    }
    // Binary, REG_NONE and other named types take /d as hex digits with nothing between them.
    default: {
        const QByteArray hex = a.data.trimmed().toLatin1();
        v.data = QByteArray::fromHex(hex);
        // fromHex skips characters it cannot read, so a round trip that does not match rejects
        // them, e.g. "0g" or "01 02"; an odd digit count fails too.
        if (hex.size() % 2 || v.data.toHex().toLower() != hex.toLower())
            return fail(QStringLiteral("Invalid binary data: %1").arg(a.data));
        break;
    }
    }
    const QString name = a.defaultValue ? QString() : a.value;
    LONG readRc = ERROR_SUCCESS;
    // Only the result and rc are used, to learn whether the value already exists.
    const bool exists = Registry::rawValue(key, name, nullptr, a.view, &readRc);
    // A failed read other than not-found stops here rather than overwriting blind.
    if (!exists && readRc != LONG(ERROR_FILE_NOT_FOUND))
        return failed(readRc, QStringLiteral("Cannot read the value"));
    if (!a.force && exists
        && !confirm(QStringLiteral("Value %1 exists, overwrite").arg(name.isEmpty() ? QStringLiteral("(Default)") : name)))
        return fail(QStringLiteral("The operation was cancelled."));
    const LONG rc = Registry::setRawValue(key, name, v, a.view);
    return rc == ERROR_SUCCESS ? done() : failed(rc, QStringLiteral("Cannot write the value"));
}

// The key must exist. /v or /ve deletes one value, /va all values, and otherwise the whole key
// with its subkeys; each asks first unless /f is given.
int remove(const Args &a)
{
    QString key;
    int code = 0;
    if (!existingKey(a, &key, &code))
        return code;
    LONG rc = ERROR_SUCCESS;
    if (a.hasValue || a.defaultValue) {
        const QString name = a.defaultValue ? QString() : a.value;
        if (!a.force && !confirm(QStringLiteral("Delete the registry value %1").arg(name.isEmpty() ? QStringLiteral("(Default)") : name)))
            return fail(QStringLiteral("The operation was cancelled."));
        rc = Registry::deleteValue(key, name, a.view);
    } else if (a.allValues) {
        if (!a.force && !confirm(QStringLiteral("Delete all values under the registry key %1").arg(key)))
            return fail(QStringLiteral("The operation was cancelled."));
        // If the listing fails, names is empty and rc keeps the listing error, which is reported
        // below.
        const QStringList names = Registry::valueNames(key, a.view, &rc);
        for (const QString &n : names) {
            rc = Registry::deleteValue(key, n, a.view);
            // Stops at the first failed delete, and values deleted before it stay deleted.
            if (rc != ERROR_SUCCESS)
                break;
        }
    } else {
        if (!a.force && !confirm(QStringLiteral("Delete the registry key %1").arg(key)))
            return fail(QStringLiteral("The operation was cancelled."));
        // Without /v, /ve or /va the key itself and everything under it goes.
        rc = Registry::deleteTree(key, a.view);
    }
    return rc == ERROR_SUCCESS ? done() : failed(rc, QStringLiteral("Cannot delete"));
}

int importFile(const Args &a)
{
    // Takes exactly one file name; any other count prints the usage.
    if (a.positional.size() != 1)
        return usage();
    // Values go into the chosen view, and r.error carries the reason text on failure.
    const RegFile::Result r = RegFile::importFile(a.positional[0], a.view);
    if (!r.ok)
        return fail(r.error);
    return done();
}

int exportFile(const Args &a)
{
    QString key;
    int code = 0;
    // Needs exactly the key and the file name.
    if (!keyArgument(a, 2, &key, &code))
        return code;
    const QString file = a.positional[1];
    // An existing file is overwritten only after a Yes, or with /y or /f.
    if (QFile::exists(file) && !a.force && !confirm(QStringLiteral("File %1 already exists. Overwrite").arg(file)))
        return fail(QStringLiteral("The operation was cancelled."));
    QString error;
    // UTF-16 unless /utf8 is given.
    if (!RegFile::exportFile(key, file, a.utf8 ? RegFile::Utf8 : RegFile::Utf16,
                             a.view, &error))
        return fail(error);
    return done();
}

int run(const QString &command, const Args &a)
{
    if (command == QLatin1String("query"))
        return query(a);
    if (command == QLatin1String("add"))
        return add(a);
    if (command == QLatin1String("delete"))
        return remove(a);
    if (command == QLatin1String("import"))
        return importFile(a);
    if (command == QLatin1String("export"))
        return exportFile(a);
    // An unknown command word prints the usage and exits 1.
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    // QCoreApplication gives access to the arguments and must exist before Qt use.
    QCoreApplication app(argc, argv);
    // The default machine on first use is the program's: made with its browsers here too.
    QString machineError;
    // A failure here is only reported, and the command still runs against whatever root is in
    // effect.
    if (!fwmachine::ensureDefaultMachine(&machineError))
        std::fprintf(stderr, "fwreg: cannot make the default machine: %s\n", qPrintable(machineError));
    QStringList argsList = app.arguments();
    // Drops the program name.
    argsList.removeFirst();
    if (argsList.isEmpty())
        return usage();
    // The command word is matched without regard to case.
    const QString command = argsList.takeFirst().toLower();
    if (command == QLatin1String("/?") || command == QLatin1String("-h") || command == QLatin1String("--help")
        || command == QLatin1String("help")) {
        usage();
        return 0;
    }
    Args a;
    QString error;
    // A parse error returns before closeStore.
    if (!parseArgs(command, argsList, &a, &error))
        return fail(error);
    const int rc = run(command, a);
    // Closing folds the write-ahead log into the store and stamps it as checked, so the next
    // command need not check the whole file again.
    platform::Registry::closeStore();
    return rc;
}
