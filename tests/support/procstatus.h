#pragma once

// What the kernel says of this process's memory, for tests that bound it.

#include <QByteArray>
#include <QFile>

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
inline qint64 statusKib(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// This process's resident memory in KiB.
inline qint64 residentKb()
{
    return statusKib("VmRSS");
}
