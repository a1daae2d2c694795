#pragma once

// Shared registry rules of the Internet Explorer items: the 64-bit mirror, the write steps and
// the result-code schemes, and the Internet Explorer version.

#include "hivemark/hivemark.h"
#include "platform/regsettings.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace ns_ie {

// The user's shell folders (history, cookies, favourites, ...).
inline constexpr char kUserShellFoldersKey[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Whether this 32-bit process runs on 64-bit Windows (under WOW64), from kernel32's
// IsWow64Process; false when kernel32 or that export is missing. Asked once per process.
bool is64BitWindows();

// The "Version" of Internet Explorer split at every '.' (empty parts kept), each part read as
// a decimal number; empty when any part is not a number. "0.0.0.0" when the value is missing.
QList<int> ieVersionNumbers();

// The major version (first number of ieVersionNumbers()), held process-wide once a read gave a
// non-zero number; until then every call reads the registry again.
int ieMajorVersion();

// One key opened through the native registry format.
class NativeKey
{
public:
    explicit NativeKey(const QString &path) : m_key(path) {}
    void setValue(const QString &name, const QVariant &value) { m_key.setValue(name, value); }
    void remove(const QString &name) { m_key.remove(name); }
    QVariant value(const QString &name, const QVariant &def = QVariant()) const
    {
        return m_key.value(name, def);
    }
    // The status stays failed after any refused write, as the native format's does.
    bool failed() const { return m_key.status() != QSettings::NoError; }

private:
    platform::RegSettings m_key;
};

// The same key through the registry-settings library on the 64-bit view (the mirror write).
// That library reports the status of its last call only, so each call's status is collected.
class MirrorKey
{
public:
    explicit MirrorKey(const QString &path) : m_key(path, true) {}
    void setValue(const QString &name, const QVariant &value, bool expandable = false)
    {
        m_key.setValue(name, value, expandable);
        note();
    }
    void remove(const QString &name)
    {
        m_key.remove(name);
        note();
    }
    bool failed() const { return m_failed; }

private:
    void note() { m_failed = m_failed || m_key.status() != QSettings::NoError; }

    Hivemark m_key;
    bool m_failed = false;
};

// One step: open `path`, perform `ops(key)`, close. True when the step failed.
template <class Ops>
bool nativeStepFails(const QString &path, Ops ops)
{
    NativeKey key(path);
    ops(key);
    return key.failed();
}

// The mirror of a step; runs only on 64-bit Windows, where it answers whether it failed.
// Elsewhere nothing is opened and the answer is false.
template <class Ops>
bool mirrorStepFails(const QString &path, Ops ops)
{
    if (!is64BitWindows())
        return false;
    MirrorKey key(path);
    ops(key);
    return key.failed();
}

// Result of an item whose steps each carry a bit: -1 when every step made its change (or had
// none to make), else the bits of the steps that failed, a failure: a step that could not be
// written leaves what the item was to repair (a hook, a lock, a hijacked entry) in place.
inline int stepsResult(int failedBits)
{
    return failedBits ? failedBits : -1;
}

// Negative scheme: 0; -1 when the ordinary step failed; the bits of -2 added when the mirror
// failed (so -2 for the mirror alone, -1 for both). When nothing was written at all (the
// ordinary step failed and the mirror failed or did not run) the item has failed: 0x01 for the
// ordinary step, 0x02 added for the mirror.
inline int negativeResult(bool ordinaryFailed, bool mirrorFailed)
{
    if (ordinaryFailed && (mirrorFailed || !is64BitWindows()))
        return mirrorFailed ? 0x03 : 0x01;
    int code = ordinaryFailed ? -1 : 0;
    if (mirrorFailed)
        code |= -2;
    return code;
}

// The steps of an item whose answer is fixed: it keeps that answer unless a step that ran
// failed, in which case that change was not made and the item has failed.
class StepTally
{
public:
    void native(bool failed) { m_failed = m_failed || failed; }
    // A mirror step: runs, and counts, only on 64-bit Windows.
    void mirror(bool failed) { native(is64BitWindows() && failed); }
    bool anyFailed() const { return m_failed; }

private:
    bool m_failed = false;
};

namespace detail {
// Forgets the process-wide answers (64-bit Windows, Internet Explorer's major version): for
// tests that switch the emulated machine within one process.
void forgetCachedAnswers();
} // namespace detail

} // namespace ns_ie
