/*
 * Reads a zip archive held in memory back field by field, and rejects any layout other than the
 * writer's: a single 22-byte end record with no comment, a central directory that ends right at
 * that record, and each local header at the offset its central header gives. parse fills an
 * Archive whose entries pair each central header with its local copy, the optional data descriptor
 * and the stored bytes. Tests can then compare the two header copies and decompress the data with
 * inflateRaw and crcOf. run, unzipTest and pythonList pass an archive file to outside tools and
 * return the exit code with stdout and stderr merged.
 */
#pragma once

// Test helpers: a strict reader of the archives the writer produces (every header field, data
// descriptors, offsets), zlib's raw inflate, and the standard tools (Info-ZIP unzip, Python's
// zipfile) run over an archive file.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <zlib.h>

namespace zipcheck {

// Little-endian 16-bit read at a byte offset: bytes 0x50 0x4b give 0x4b50. The caller must make
// sure at + 1 lies inside b, and parse checks each fixed-size record's length before reading from
// it.
inline quint16 le16(const QByteArray &b, qint64 at)
{
    return static_cast<quint16>(static_cast<quint8>(b[int(at)]) | (static_cast<quint8>(b[int(at + 1)]) << 8));
}

// Two le16 reads with the low half first: bytes 50 4b 05 06 give 0x06054b50.
inline quint32 le32(const QByteArray &b, qint64 at)
{
    return le16(b, at) | (static_cast<quint32>(le16(b, at + 2)) << 16);
}

// One header's fields in the units the zip format stores them in. versionMadeBy,
// externalAttributes and offset are read only from central headers, so they stay 0 in a local
// copy.
struct Header
{
    quint16 versionMadeBy = 0;
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 time = 0;
    quint16 date = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 externalAttributes = 0;
    quint32 offset = 0;
    QByteArray name;
    QByteArray extra;
};

// ddCrc and the two dd sizes hold data only when hasDescriptor is true, and parse records them
// without comparing them to the headers.
struct Entry
{
    Header central;
    Header local;
    bool hasDescriptor = false;
    quint32 ddCrc = 0;
    quint32 ddCompressedSize = 0;
    quint32 ddUncompressedSize = 0;
    QByteArray data; // the entry's bytes as stored (encryption header included)
};

// When error is set, entries holds only the entries parsed before the failure.
struct Archive
{
    QString error; // empty when the archive parsed
    QList<Entry> entries;
    quint32 directoryOffset = 0;
    quint32 directorySize = 0;
    // Set to 22 once the end signature is found, and left at 0 when parsing stops before that
    // point.
    int endRecordSize = 0;
};

// The fields that local and central headers share, from "version needed" to the sizes.
inline void readSharedFields(const QByteArray &b, qint64 at, Header &h)
{
    h.versionNeeded = le16(b, at);
    h.flags = le16(b, at + 2);
    h.method = le16(b, at + 4);
    h.time = le16(b, at + 6);
    h.date = le16(b, at + 8);
    h.crc = le32(b, at + 10);
    h.compressedSize = le32(b, at + 14);
    h.uncompressedSize = le32(b, at + 18);
}

inline Archive parse(const QByteArray &b)
{
    Archive a;
    if (b.size() < 22) {
        a.error = QStringLiteral("shorter than an end record");
        return a;
    }
    // The end record must be the last 22 bytes, so an archive with a trailing comment is rejected
    // at this point.
    const int end = b.size() - 22;
    if (le32(b, end) != 0x06054b50) {
        a.error = QStringLiteral("no end record at the end (a comment is never written)");
        return a;
    }
    a.endRecordSize = 22;
    const quint16 count = le16(b, end + 10);
    // The fields at +4 and +6 are disk numbers. The entry count for this disk at +8 must equal the
    // total at +10, and the comment length at +20 must be 0.
    if (le16(b, end + 4) != 0 || le16(b, end + 6) != 0 || le16(b, end + 8) != count || le16(b, end + 20) != 0) {
        a.error = QStringLiteral("end record fields");
        return a;
    }
    a.directorySize = le32(b, end + 12);
    a.directoryOffset = le32(b, end + 16);
    // Example: a directory at offset 1000 with size 51 requires the end record to start at 1051,
    // with no bytes between them.
    if (qint64(a.directoryOffset) + a.directorySize != end) {
        a.error = QStringLiteral("central directory does not end at the end record");
        return a;
    }
    qint64 p = a.directoryOffset;
    for (int i = 0; i < count; ++i) {
        // The 46-byte fixed part of each central header must fit before the end record.
        if (p + 46 > end || le32(b, p) != 0x02014b50) {
            a.error = QStringLiteral("central header %1 signature").arg(i);
            return a;
        }
        Entry e;
        Header &c = e.central;
        c.versionMadeBy = le16(b, p + 4);
        readSharedFields(b, p + 6, c);
        const int n = le16(b, p + 28);
        const int x = le16(b, p + 30);
        // The comment length must be 0, so the advance of p below counts only the name and the
        // extra field.
        if (le16(b, p + 32) != 0 || le16(b, p + 34) != 0 || le16(b, p + 36) != 0) {
            a.error = QStringLiteral("central comment, disk or internal attributes not 0");
            return a;
        }
        c.externalAttributes = le32(b, p + 38);
        c.offset = le32(b, p + 42);
        c.name = b.mid(int(p + 46), n);
        c.extra = b.mid(int(p + 46 + n), x);
        // Example: for "a.dmp" with no extra field, p moves 46 + 5 = 51 bytes.
        p += 46 + n + x;

        // The local header is found through the central header's offset and not by walking the
        // file, so entries are checked in directory order.
        qint64 q = c.offset;
        if (q + 30 > b.size() || le32(b, q) != 0x04034b50) {
            a.error = QStringLiteral("local header of %1 not at its offset").arg(QString::fromUtf8(c.name));
            return a;
        }
        Header &l = e.local;
        readSharedFields(b, q + 4, l);
        const int ln = le16(b, q + 26);
        const int lx = le16(b, q + 28);
        l.name = b.mid(int(q + 30), ln);
        l.extra = b.mid(int(q + 30 + ln), lx);
        const qint64 data = q + 30 + ln + lx;
        // The stored size comes from the central header. The local copy's sizes are kept only for
        // comparison.
        e.data = b.mid(int(data), int(c.compressedSize));
        if (e.data.size() != int(c.compressedSize)) {
            a.error = QStringLiteral("data of %1 runs past the archive").arg(QString::fromUtf8(c.name));
            return a;
        }
        // When bit 0x0008 of the local flags is set, a 16-byte descriptor with its signature must
        // follow the data immediately.
        if (l.flags & 0x0008) {
            const qint64 dd = data + c.compressedSize;
            if (dd + 16 > b.size() || le32(b, dd) != 0x08074b50) {
                a.error = QStringLiteral("data descriptor of %1 missing").arg(QString::fromUtf8(c.name));
                return a;
            }
            e.hasDescriptor = true;
            e.ddCrc = le32(b, dd + 4);
            e.ddCompressedSize = le32(b, dd + 8);
            e.ddUncompressedSize = le32(b, dd + 12);
        }
        a.entries << e;
    }
    // After the last header p must land on the end record, which means directorySize equals the
    // sum of the headers actually read.
    if (p != end) {
        a.error = QStringLiteral("central directory size does not match its headers");
        return a;
    }
    return a;
}

// zlib's raw inflate of a whole deflate stream; ok is false unless the stream ends exactly.
inline QByteArray inflateRaw(const QByteArray &in, bool *ok)
{
    // A negative window size (-15) makes zlib expect raw deflate, with no zlib header or trailer.
    z_stream s{};
    *ok = false;
    if (inflateInit2(&s, -15) != Z_OK)
        return {};
    QByteArray out;
    QByteArray chunk(65536, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    s.avail_in = static_cast<uInt>(in.size());
    int r;
    // The 64 KiB chunk is refilled while inflate returns Z_OK and either input remains or the last
    // chunk came back full, which can mean more output is pending.
    do {
        s.next_out = reinterpret_cast<Bytef *>(chunk.data());
        s.avail_out = static_cast<uInt>(chunk.size());
        r = inflate(&s, Z_NO_FLUSH);
        out.append(chunk.constData(), chunk.size() - int(s.avail_out));
    } while (r == Z_OK && (s.avail_in > 0 || s.avail_out == 0));
    *ok = r == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    return out;
}

inline quint32 crcOf(const QByteArray &data)
{
    // CRC-32 starting from 0, the value zip headers store and the same one Python's zlib.crc32
    // prints.
    return static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), static_cast<uInt>(data.size())));
}

struct ToolResult
{
    int exitCode = -1;
    QString output;
};

// Runs a program to completion with stdout and stderr merged, and waits up to 30 seconds.
inline ToolResult run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolResult r;
    // On timeout the process is killed and waited for. exitCode stays -1 and output says "timed
    // out". A program that cannot be started also ends up here.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("timed out");
        return r;
    }
    // A crash counts as exit code -1, just like a timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

// Info-ZIP's test of every entry (with -P for a password).
inline ToolResult unzipTest(const QString &archive, const QByteArray &password = {})
{
    QStringList args;
    // The password goes before -t on the command line. With no password, unzip tests the archive
    // without -P.
    if (!password.isEmpty())
        args << QStringLiteral("-P") << QString::fromLatin1(password);
    args << QStringLiteral("-t") << archive;
    return run(QStringLiteral("unzip"), args);
}

// Python's zipfile reads every entry (checking its CRC) and lists name, size and CRC-32, one
// entry per line as "name|size|crc".
inline ToolResult pythonList(const QString &archive, const QByteArray &password = {})
{
    // zipfile checks each entry's CRC as it reads it, so a bad entry or a wrong password makes the
    // script fail with a nonzero exit code. The password arrives as the optional second argument.
    static const char script[] =
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "pw = sys.argv[2].encode() if len(sys.argv) > 2 else None\n"
        "for i in z.infolist():\n"
        "    d = z.read(i, pwd=pw)\n"
        "    print('%s|%d|%d' % (i.filename, len(d), zlib.crc32(d)))\n";
    QStringList args{QStringLiteral("-c"), QString::fromLatin1(script), archive};
    if (!password.isEmpty())
        args << QString::fromLatin1(password);
    // The interpreter is called by absolute path.
    return run(QStringLiteral("/usr/bin/python3"), args);
}

} // namespace zipcheck
