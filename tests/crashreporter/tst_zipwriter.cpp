// The ZIP writer against the format and the standard readers: Info-ZIP unzip, Python's zipfile
// and zlib's raw inflate, over every output and source kind.
#include "crashreporter/zip/zipwriter.h"
#include "tests/support/filesizelimit.h"
#include "zipcheck.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <iterator>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zipcheck;

namespace {

// Converts to the wide string the writer's API takes for names and paths. The result is a
// temporary, so each c_str() taken from it is only valid until the end of the full expression that
// uses it.
std::wstring w(const QString &s)
{
    return s.toStdWString();
}

QByteArray content(const QString &kind)
{
    // A fixed seed makes every kind produce the same bytes on each call. That keeps rows
    // repeatable and lets "large" rebuild its pieces from the other kinds.
    QRandomGenerator rng(42);
    if (kind == QLatin1String("empty"))
        return {};
    if (kind == QLatin1String("text"))
        return QByteArray("The crash reporter packs the dumps and the comment into one archive.\r\n").repeated(40);
    if (kind == QLatin1String("dump")) {
        // Stack-like words: pointers into a few modules, small numbers and zeros.
        QByteArray d("FWDUMP01");
        const quint64 modules[] = {0x55d1c3a00000ull, 0x7f3a91200000ull, 0x7f3a92800000ull};
        // An 8-byte marker plus 24000 eight-byte words gives 192008 bytes.
        for (int i = 0; i < 24000; ++i) {
            quint64 v = 0;
            // Each word is one of four kinds with equal chance: an address inside one of the three
            // module ranges, a byte value, a 32-bit random value, or zero (the default case leaves
            // v at 0).
            switch (rng.bounded(4)) {
            case 0: v = modules[rng.bounded(3)] + rng.bounded(0x100000); break;
            case 1: v = rng.bounded(256); break;
            case 2: v = rng.generate(); break;
            default: break;
            }
            // Words go in host byte order. The checks only compare the archive's contents against
            // these same bytes, so the order does not affect them.
            d.append(reinterpret_cast<const char *>(&v), 8);
        }
        return d;
    }
    if (kind == QLatin1String("noise")) {
        // 300 KiB filled with 76800 random 32-bit words. The size is a multiple of 4, so fillRange
        // covers every byte and the result barely compresses.
        QByteArray d(300 * 1024, '\0');
        rng.fillRange(reinterpret_cast<quint32 *>(d.data()), d.size() / 4);
        return d;
    }
    // "large": over 1 MB of text, dump words and noise, longer than many windows.
    return content(QStringLiteral("text")).repeated(200) + content(QStringLiteral("dump")) + content(QStringLiteral("noise"))
           + content(QStringLiteral("text")).repeated(100);
}

// Runs fn with the write end of a pipe and returns everything read from the other end.
template <typename Fn>
QByteArray throughPipe(Fn fn)
{
    // fds[0] is the read end and fds[1] the write end. If the pipe cannot be made, the result is
    // empty and the caller's parse of it fails.
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    QByteArray collected;
    // The reader runs while fn writes; otherwise a write bigger than the pipe's buffer would block
    // forever.
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            collected.append(buf, int(n));
    });
    fn(fds[1]);
    // Closing the write end is what makes read() return 0 so the reader leaves its loop, so it
    // must come before join().
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return collected;
}

// A pipe that delivers data from a thread: an unseekable source.
struct PipeSource
{
    // fds[0] is handed to the writer as the source handle; fds[1] belongs to the thread, which
    // closes it.
    int fds[2] = {-1, -1};
    std::thread writer;
    explicit PipeSource(const QByteArray &data)
    {
        if (pipe(fds) != 0)
            return;
        // The lambda copies data, so the thread does not depend on the caller's array. It does
        // capture this, so the object must stay where it is until the destructor joins.
        writer = std::thread([this, data] {
            qint64 done = 0;
            while (done < data.size()) {
                const ssize_t n = ::write(fds[1], data.constData() + done, size_t(data.size() - done));
                // A failed write ends the loop, such as EPIPE after the read end was closed.
                // SIGPIPE is ignored in initTestCase, so such a write does not end the process.
                if (n <= 0)
                    break;
                done += n;
            }
            // Closing the write end gives the reader end-of-file after the last byte, which is how
            // the archive writer sees the unseekable source end.
            close(fds[1]);
        });
    }
    ~PipeSource()
    {
        // Closing the read end first releases a writer that the archive stopped reading.
        if (fds[0] >= 0)
            close(fds[0]);
        // Joins only a thread that was started: a failed pipe() leaves writer empty and both fds
        // at -1.
        if (writer.joinable())
            writer.join();
    }
};

quint32 extraTime(const QByteArray &extra)
{
    // The extended timestamp field is ID (2 bytes), size (2), flags (1), then the modification
    // time. So the time starts at byte 5 in both the local and the central copy.
    return le32(extra, 5);
}

} // namespace

class TestZipWriter : public QObject
{
    Q_OBJECT

private slots:
    // Writers and PipeSource threads write into pipes whose reader may be gone. With SIGPIPE
    // ignored, those writes fail with an error instead of ending the test run.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void roundTrip_data();
    void roundTrip();
    void emptyArchiveIsTheEndRecordAlone();
    void namesAndMethods();
    void zeroByteSourceIsMinimalDeflateStream();
    void dosTimeFromLastWriteTime();
    void externalAttributes();
    void longNames();
    void memoryArchiveSizeLimit();
    void errorsAreStickyAndEndIsFinal();
    void failedWritesGiveWriteError();
    void storedUnknownSizeCannotGoToPipe();
    void invalidHandlesAndArguments();
    void sizesAndCountsPastTheFormatAreRefused();
    void entryThatCouldPass4GiBIsRefused();
    void failedEndStaysFailed();
    void openFileReplacesALink();
    void resultTexts_data();
    void resultTexts();

private:
    // One temporary folder for the whole run, shared by all tests. Files stay until the test
    // object is destroyed, which is why some tests remove or recreate what they reuse.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Gives the external tools a path to the archive bytes. The open and write results are not
    // checked; a bad file shows up as a tool failure.
    QString saveArchive(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

void TestZipWriter::roundTrip_data()
{
    // Each row pairs an output kind with a source kind, a content kind and an optional password.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("password");

    const QByteArray none;
    const QByteArray pw("s3cret!");
    // Every content kind, empty and large included, goes through the plain file-to-file path.
    for (const char *kind : {"empty", "text", "dump", "noise", "large"})
        QTest::addRow("file<-file %s", kind) << "file" << "file" << kind << none;
    QTest::addRow("handle<-handle text") << "handle" << "handle" << "text" << none;
    QTest::addRow("handle<-handle large") << "handle" << "handle" << "large" << none;
    QTest::addRow("memory<-memory text") << "memory" << "memory" << "text" << none;
    QTest::addRow("memory<-memory dump") << "memory" << "memory" << "dump" << none;
    QTest::addRow("memory<-file noise") << "memory" << "file" << "noise" << none;
    QTest::addRow("pipe<-file dump") << "pipe" << "file" << "dump" << none;
    QTest::addRow("pipe<-file large") << "pipe" << "file" << "large" << none;
    QTest::addRow("pipe<-pipe text") << "pipe" << "pipe" << "text" << none;
    QTest::addRow("file<-pipe large") << "file" << "pipe" << "large" << none;
    // Encrypted rows use a file, memory and pipe output, so the descriptor rules are checked on
    // both seekable and unseekable output.
    QTest::addRow("file<-file text, password") << "file" << "file" << "text" << pw;
    QTest::addRow("file<-file dump, password") << "file" << "file" << "dump" << pw;
    QTest::addRow("memory<-file empty, password") << "memory" << "file" << "empty" << pw;
    QTest::addRow("pipe<-memory noise, password") << "pipe" << "memory" << "noise" << pw;
}

void TestZipWriter::roundTrip()
{
    QFETCH(QString, output);
    QFETCH(QString, source);
    QFETCH(QString, kind);
    QFETCH(QByteArray, password);
    // The same bytes feed every source kind. Their size and CRC are also the expected values for
    // each non-folder entry.
    const QByteArray data = content(kind);
    // An empty password means no encryption, so the writer gets nullptr.
    const char *pw = password.isEmpty() ? nullptr : password.constData();
    const QString sourceFile = path(QStringLiteral("source-%1.bin").arg(kind));
    {
        QFile f(sourceFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QList<ZipResult> results;
    // On the handle output this text is written before the archive. Entry offsets must therefore
    // start past it, and the archive must leave it in place.
    const QByteArray prefix("not part of the archive: a handle opened at offset 31\n");
    // Adds the same entries whatever the output: data.bin from the row's source, a folder, and
    // copy.gz, which the writer stores rather than deflates because of its extension.
    auto fill = [&](HZIPW zip) {
        QVERIFY(zip);
        if (source == QLatin1String("file")) {
            results << zipWriterAddFile(zip, L"data.bin", w(sourceFile).c_str());
        } else if (source == QLatin1String("handle")) {
            const int fd = ::open(QFile::encodeName(sourceFile).constData(), O_RDONLY);
            ::lseek(fd, 5, SEEK_SET); // the writer reads from the start all the same
            results << zipWriterAddHandle(zip, L"data.bin", fd);
            ::close(fd);
        } else if (source == QLatin1String("memory")) {
            results << zipWriterAddMemory(zip, L"data.bin", data.constData(), uint32_t(data.size()));
        } else {
            // The source lives only inside this branch. Its destructor closes the read end and
            // joins the writer thread once the add has read to end-of-file.
            PipeSource src(data);
            results << zipWriterAddHandle(zip, L"data.bin", src.fds[0]);
        }
        results << zipWriterAddFolder(zip, L"folder");
        // zipWriterAddMemory refuses a zero-length block with ZIP_ERR_ARGS, so the empty kind gets
        // only two entries.
        if (!data.isEmpty())
            results << zipWriterAddMemory(zip, L"copy.gz", data.constData(), uint32_t(data.size()));
    };

    QByteArray archive;
    quint32 start = 0;
    if (output == QLatin1String("file")) {
        // The password given at open applies to every file entry. Folders stay unencrypted, as the
        // flag checks below expect.
        HZIPW zip = zipWriterOpenFile(w(path(QStringLiteral("out.zip"))).c_str(), pw);
        fill(zip);
        results << zipWriterClose(zip);
        QFile f(path(QStringLiteral("out.zip")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        archive = f.readAll();
    } else if (output == QLatin1String("handle")) {
        const QString out = path(QStringLiteral("out-handle.zip"));
        const int fd = ::open(QFile::encodeName(out).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        QCOMPARE(::write(fd, prefix.constData(), size_t(prefix.size())), ssize_t(prefix.size()));
        // Offsets in the archive count from the start of the file, so every central offset must be
        // at least the prefix length.
        start = quint32(prefix.size());
        HZIPW zip = zipWriterOpenHandle(fd, pw);
        fill(zip);
        results << zipWriterClose(zip);
        QVERIFY(fcntl(fd, F_GETFD) >= 0); // the caller's handle stays open
        ::close(fd);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        archive = f.readAll();
        // The writer appended after the caller's file position and left the prefix untouched.
        QVERIFY(archive.startsWith(prefix));
    } else if (output == QLatin1String("memory")) {
        // nullptr lets the writer allocate the buffer itself. Twice the data plus 8 KiB leaves
        // room for data.bin, copy.gz and all headers, even for noise that deflate cannot shrink.
        HZIPW zip = zipWriterOpenMemory(nullptr, uint32_t(data.size() * 2 + 8192), pw);
        fill(zip);
        void *buffer = nullptr;
        uint32_t length = 0;
        // Getting the memory ends the archive. The buffer belongs to the writer here, so its bytes
        // are copied into archive before zipWriterClose.
        results << zipWriterGetMemory(zip, &buffer, &length);
        QVERIFY(buffer);
        archive = QByteArray(static_cast<const char *>(buffer), int(length));
        results << zipWriterClose(zip);
    } else {
        // The archive goes through a pipe, an unseekable output, and is collected from the read
        // end by throughPipe.
        archive = throughPipe([&](int fd) {
            HZIPW zip = zipWriterOpenHandle(fd, pw);
            fill(zip);
            results << zipWriterClose(zip);
        });
    }
    // Every call in the row must succeed. Collecting the results lets one check cover all four
    // output paths, the pipe lambda included.
    for (ZipResult r : qAsConst(results))
        QCOMPARE(r, ZipResult(ZIP_OK));

    const Archive a = parse(archive);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.entries.size(), data.isEmpty() ? 2 : 3);

    // Only a pipe cannot be seeked back to rewrite a local header, so only there do plain entries
    // need data descriptors.
    const bool seekable = output != QLatin1String("pipe");
    const bool encrypted = !password.isEmpty();
    QStringList expectedListing;
    for (const Entry &e : a.entries) {
        const QString name = QString::fromUtf8(e.central.name);
        const bool folder = name == QLatin1String("folder/");
        const bool entryEncrypted = encrypted && !folder;
        // Folders and copy.gz are stored (method 0). Everything else is deflated (method 8), an
        // empty data.bin included.
        const quint16 method = (folder || name == QLatin1String("copy.gz")) ? 0 : 8;
        QCOMPARE(e.local.name, e.central.name);
        QCOMPARE(e.central.versionMadeBy, quint16(0x0B17));
        QCOMPARE(e.central.versionNeeded, quint16(20));
        QCOMPARE(e.local.versionNeeded, quint16(20));
        QCOMPARE(e.central.method, method);
        QCOMPARE(e.local.method, method);
        QCOMPARE(e.local.time, e.central.time);
        QCOMPARE(e.local.date, e.central.date);
        QVERIFY(e.central.offset >= start);
        // Extended timestamps: all three times locally, the modification time centrally.
        QCOMPARE(e.local.extra.size(), 17);
        QCOMPARE(le16(e.local.extra, 0), quint16(0x5455));
        // The local field's size 13 is one flag byte plus three 4-byte times. The central field's
        // size 5 is the flag byte plus the modification time alone, even though the flags byte is
        // 7 in both.
        QCOMPARE(le16(e.local.extra, 2), quint16(13));
        QCOMPARE(quint8(e.local.extra[4]), quint8(7));
        QCOMPARE(e.central.extra.size(), 9);
        QCOMPARE(le16(e.central.extra, 0), quint16(0x5455));
        QCOMPARE(le16(e.central.extra, 2), quint16(5));
        QCOMPARE(quint8(e.central.extra[4]), quint8(7));
        // The central modification time must be the very value written locally.
        QCOMPARE(extraTime(e.central.extra), extraTime(e.local.extra));

        // Flags and where the final values live.
        quint16 flags;
        // In the ZIP format, bit 0 marks encryption and bit 3 a data descriptor. Encrypted entries
        // use a descriptor even on seekable output (0x0009), plain entries on a pipe get 0x0008,
        // and seekable deflated ones 0x0002.
        if (entryEncrypted)
            flags = 0x0009;
        else if (!seekable)
            flags = 0x0008;
        else
            flags = method == 8 ? 0x0002 : 0x0000;
        QCOMPARE(e.central.flags, flags);
        QCOMPARE(e.local.flags, flags);
        QCOMPARE(e.hasDescriptor, entryEncrypted || !seekable);
        // With a descriptor, the local CRC is left at zero and the descriptor must agree with the
        // central directory. Without one, the local header was rewritten with the final values.
        if (e.hasDescriptor) {
            QCOMPARE(e.ddCrc, e.central.crc);
            QCOMPARE(e.ddCompressedSize, e.central.compressedSize);
            QCOMPARE(e.ddUncompressedSize, e.central.uncompressedSize);
            QCOMPARE(e.local.crc, quint32(0));
        } else {
            QCOMPARE(e.local.crc, e.central.crc);
            QCOMPARE(e.local.compressedSize, e.central.compressedSize);
            QCOMPARE(e.local.uncompressedSize, e.central.uncompressedSize);
        }

        // A folder has no data, so its expected size and CRC are those of an empty array.
        const QByteArray expected = folder ? QByteArray() : data;
        QCOMPARE(e.central.uncompressedSize, quint32(expected.size()));
        QCOMPARE(e.central.crc, crcOf(expected));
        if (folder) {
            QCOMPARE(e.central.compressedSize, quint32(0));
            QCOMPARE(e.central.externalAttributes, quint32(0x41C00010));
        } else if (entryEncrypted) {
            if (method == 0)
                QCOMPARE(e.central.compressedSize, quint32(expected.size() + 12));
            else
                QVERIFY(e.central.compressedSize >= 12 + 2);
        } else if (method == 8) {
            // Plain deflated data must inflate with zlib's raw inflate back to exactly the source
            // bytes.
            bool ok = false;
            const QByteArray inflated = inflateRaw(e.data, &ok);
            QVERIFY2(ok, "zlib cannot inflate the entry");
            QVERIFY(inflated == expected);
        } else {
            QVERIFY(e.data == expected);
        }
        // A pipe source gets the same external attributes as a memory entry, since there is no
        // file to take them from.
        if (source == QLatin1String("pipe") && name == QLatin1String("data.bin")) {
            // Unknown size: the local header says so and the descriptor or rewrite carries the truth.
            QCOMPARE(e.central.externalAttributes, quint32(0x80000000));
        }
        // One line per entry in the listing format, name|size|CRC, in archive order. The folder's
        // size is 0.
        expectedListing << QStringLiteral("%1|%2|%3").arg(name).arg(expected.size()).arg(crcOf(expected));
    }

    const QString file = saveArchive(QStringLiteral("check.zip"), archive);
    // unzip's test mode and Python's zipfile must both read the archive, using the password when
    // there is one.
    const ToolResult unzip = unzipTest(file, password);
    QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
    QVERIFY2(unzip.output.contains(QLatin1String("No errors detected")), qPrintable(unzip.output));
    const ToolResult py = pythonList(file, password);
    QVERIFY2(py.exitCode == 0, qPrintable(py.output));
    QCOMPARE(py.output.trimmed().split(QLatin1Char('\n')), expectedListing);
}

void TestZipWriter::emptyArchiveIsTheEndRecordAlone()
{
    HZIPW zip = zipWriterOpenFile(w(path(QStringLiteral("empty.zip"))).c_str(), nullptr);
    QVERIFY(zip);
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    QFile f(path(QStringLiteral("empty.zip")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // An archive with no entries is only the 22-byte end record: its signature followed by 18 zero
    // bytes of counts, sizes, offset and comment length.
    QCOMPARE(bytes, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    char buffer[64];
    // With a caller's buffer, the pointer handed back is that buffer itself. The 22-byte end
    // record fits easily in 64 bytes.
    zip = zipWriterOpenMemory(buffer, sizeof buffer, nullptr);
    void *out = nullptr;
    uint32_t length = 0;
    QCOMPARE(zipWriterGetMemory(zip, &out, &length), ZipResult(ZIP_OK));
    QCOMPARE(out, static_cast<void *>(buffer));
    QCOMPARE(length, uint32_t(22));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    // The end record alone must also be a valid archive to Python.
    const ToolResult py = pythonList(f.fileName());
    QCOMPARE(py.exitCode, 0);
}

void TestZipWriter::namesAndMethods()
{
    const QString file = path(QStringLiteral("names.zip"));
    HZIPW zip = zipWriterOpenFile(w(file).c_str(), nullptr);
    const QByteArray text("some text");
    struct Case
    {
        const wchar_t *name;
        const char *stored;
        quint16 method;
    };
    // Backslashes become forward slashes and case is kept. Names ending in .zip, .gz, .Z or .tgz
    // are stored whatever their case, while a .zip in a folder part does not count.
    const Case cases[] = {
        {L"a\\b.txt", "a/b.txt", 8},   {L"x.ZIP", "x.ZIP", 0},         {L"y.tar.gz", "y.tar.gz", 0},
        {L"z.Z", "z.Z", 0},            {L"t.Tgz", "t.Tgz", 0},         {L"w.dmp", "w.dmp", 8},
        {L"comment.txt", "comment.txt", 8}, {L"noextension", "noextension", 8}, {L"dir.zip\\inner", "dir.zip/inner", 8},
        {L"Ünïcødé €.txt", "\xC3\x9Cn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE2\x82\xAC.txt", 8},
    };
    // Each case adds the same 9 bytes, so only the name decides the stored name and the method.
    for (const Case &c : cases)
        QCOMPARE(zipWriterAddMemory(zip, c.name, text.constData(), uint32_t(text.size())), ZipResult(ZIP_OK));
    // A folder name gets exactly one trailing slash, whether or not it already ended in a
    // backslash.
    QCOMPARE(zipWriterAddFolder(zip, L"dir"), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterAddFolder(zip, L"sub\\dir2\\"), ZipResult(ZIP_OK));
    // Duplicate names are not checked: both entries are written, in the order added.
    QCOMPARE(zipWriterAddMemory(zip, L"dup", "1", 1), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterAddMemory(zip, L"dup", "2", 1), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const Archive a = parse(f.readAll());
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    // The ten cases, then two folders, then the two duplicates.
    QCOMPARE(a.entries.size(), int(std::size(cases)) + 4);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Entry &e = a.entries[int(i)];
        QCOMPARE(e.central.name, QByteArray(cases[i].stored));
        QCOMPARE(e.central.method, cases[i].method);
        QVERIFY(!(e.central.flags & 0x0800)); // names are UTF-8, but the flag is not set
        QCOMPARE(e.central.externalAttributes, quint32(0x80000000));
    }
    for (int i : {int(std::size(cases)), int(std::size(cases)) + 1}) {
        const Entry &e = a.entries[i];
        QCOMPARE(e.central.name, i == int(std::size(cases)) ? QByteArray("dir/") : QByteArray("sub/dir2/"));
        QCOMPARE(e.central.method, quint16(0));
        QCOMPARE(e.central.compressedSize, quint32(0));
        QCOMPARE(e.central.uncompressedSize, quint32(0));
        QCOMPARE(e.central.flags, quint16(0));
        QCOMPARE(e.central.externalAttributes, quint32(0x41C00010));
    }
    QCOMPARE(a.entries[a.entries.size() - 2].central.name, QByteArray("dup"));
    QCOMPARE(a.entries.last().central.name, QByteArray("dup"));
    const ToolResult unzip = unzipTest(file);
    QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
}

void TestZipWriter::zeroByteSourceIsMinimalDeflateStream()
{
    const QString src = path(QStringLiteral("zero.dmp"));
    // Opening for writing creates the empty source file; the temporary QFile closes it at once.
    QFile(src).open(QIODevice::WriteOnly);
    HZIPW zip = zipWriterOpenMemory(nullptr, 4096, nullptr);
    QCOMPARE(zipWriterAddFile(zip, L"zero.dmp", w(src).c_str()), ZipResult(ZIP_OK));
    void *buffer = nullptr;
    uint32_t length = 0;
    QCOMPARE(zipWriterGetMemory(zip, &buffer, &length), ZipResult(ZIP_OK));
    // The bytes are copied into a QByteArray before close, since this buffer was allocated by the
    // writer.
    const Archive a = parse(QByteArray(static_cast<const char *>(buffer), int(length)));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    const Entry &e = a.entries.value(0);
    // Even an empty file is deflated, so its data is the smallest valid raw deflate stream and its
    // CRC is 0.
    QCOMPARE(e.central.method, quint16(8));
    QCOMPARE(e.central.crc, quint32(0));
    QCOMPARE(e.central.uncompressedSize, quint32(0));
    QCOMPARE(e.data, QByteArray("\x03\x00", 2)); // one final fixed block holding only its end code
}

void TestZipWriter::dosTimeFromLastWriteTime()
{
    const QString src = path(QStringLiteral("timed.txt"));
    {
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    struct tm t = {};
    t.tm_year = 2021 - 1900;
    // tm_mon counts from 0, so 5 is the sixth month. timegm reads the fields as UTC.
    t.tm_mon = 5;
    t.tm_mday = 15;
    t.tm_hour = 10;
    t.tm_min = 15;
    t.tm_sec = 59;
    const time_t when = timegm(&t);
    // Access time is one hour before modification, so the test can tell which time lands where.
    const struct timespec times[2] = {{when - 3600, 0}, {when, 0}};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);

    HZIPW zip = zipWriterOpenMemory(nullptr, 4096, nullptr);
    QCOMPARE(zipWriterAddFile(zip, L"timed.txt", w(src).c_str()), ZipResult(ZIP_OK));
    void *buffer = nullptr;
    uint32_t length = 0;
    zipWriterGetMemory(zip, &buffer, &length);
    const Archive a = parse(QByteArray(static_cast<const char *>(buffer), int(length)));
    zipWriterClose(zip);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    const Entry &e = a.entries.value(0);
    // DOS time keeps hours in bits 11-15, minutes in bits 5-10 and seconds halved in bits 0-4, so
    // 10:15:59 becomes 10<<11 | 15<<5 | 29.
    QCOMPARE(e.central.time, quint16((10 << 11) | (15 << 5) | 29)); // 59 s rounds down to 58
    // DOS date keeps years since 1980 in bits 9-15, the month counted from 1 in bits 5-8 (tm_mon 5
    // becomes 6) and the day in bits 0-4.
    QCOMPARE(e.central.date, quint16(((2021 - 1980) << 9) | (6 << 5) | 15));
    // The extended fields hold the Unix times exactly, with no two-second rounding.
    QCOMPARE(extraTime(e.central.extra), quint32(when));
    QCOMPARE(le32(e.local.extra, 5), quint32(when));        // modification
    QCOMPARE(le32(e.local.extra, 9), quint32(when - 3600)); // access
}

void TestZipWriter::externalAttributes()
{
    // Permissions are set after the file is closed. Each file is written fresh, so only these
    // bytes and rights decide its attributes.
    auto makeFile = [this](const QString &name, const QByteArray &bytes, QFile::Permissions perms) {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        f.setPermissions(perms);
        return f.fileName();
    };
    const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;
    const QString plain = makeFile(QStringLiteral("plain.txt"), "text", rw);
    // Owner read only, so the missing owner write right must show in the attributes.
    const QString ro = makeFile(QStringLiteral("readonly.txt"), "text", QFile::ReadOwner);
    const QString hidden = makeFile(QStringLiteral(".hidden"), "text", rw);
    const QString elf = makeFile(QStringLiteral("program"), QByteArray("\x7f" "ELF\x02\x01\x01", 7), rw);
    QByteArray peProgram = QByteArray("MZ\x90", 3) + QByteArray(0x40 - 3, '\0');
    peProgram[0x3C] = 0x40; // header offset: right after the stub's header
    peProgram += QByteArray("PE\0\0", 4);
    const QString mz = makeFile(QStringLiteral("tool.exe"), peProgram, rw);
    // Starts with "MZ" but has no PE signature where the header offset would point, so it must not
    // count as a program.
    const QString mzText = makeFile(QStringLiteral("mz.txt"), QByteArray("MZ notes: text, not a program.\n").repeated(3), rw);
    const QString folder = path(QStringLiteral("adir"));
    QDir().mkpath(folder);

    HZIPW zip = zipWriterOpenMemory(nullptr, 65536, nullptr);
    QCOMPARE(zipWriterAddFile(zip, L"plain", w(plain).c_str()), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterAddFile(zip, L"readonly", w(ro).c_str()), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterAddFile(zip, L"hidden", w(hidden).c_str()), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterAddFile(zip, L"program", w(elf).c_str()), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterAddFile(zip, L"tool", w(mz).c_str()), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterAddFile(zip, L"mz-text", w(mzText).c_str()), ZipResult(ZIP_OK));
    const int hiddenFd = ::open(QFile::encodeName(hidden).constData(), O_RDONLY);
    // The handle is closed right after the add. Everything the writer needs, the hidden flag taken
    // from the handle's path included, must be read during the call.
    QCOMPARE(zipWriterAddHandle(zip, L"hidden-by-handle", hiddenFd), ZipResult(ZIP_OK));
    ::close(hiddenFd);
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    // A folder's handle is accepted and gives folder attributes, while the same folder by name is
    // refused.
    QCOMPARE(zipWriterAddHandle(zip, L"adir-by-handle", dirFd), ZipResult(ZIP_OK));
    ::close(dirFd);
    // A folder cannot be a file source by name.
    QCOMPARE(zipWriterAddFile(zip, L"adir", w(folder).c_str()), ZipResult(ZIP_ERR_NOFILE));
    void *buffer = nullptr;
    uint32_t length = 0;
    // The results of get and close are not checked here; a broken archive fails the parse check
    // instead.
    zipWriterGetMemory(zip, &buffer, &length);
    const Archive a = parse(QByteArray(static_cast<const char *>(buffer), int(length)));
    zipWriterClose(zip);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    const quint32 expected[] = {
        0x81800020, // regular, owner read and write; archive
        0x81000021, // read-only: no owner write
        0x81800022, // leading dot: hidden
        0x81C00020, // ELF header: owner execute
        0x81C00020, // Windows program ("MZ" stub and "PE" header): owner execute
        0x81800020, // a text that starts with "MZ" is no program
        0x81800022, // hidden, found through the handle's path
        0x41800010, // a folder's handle: directory
    };
    // The refused folder-by-name adds nothing, leaving eight entries in the order of the adds.
    QCOMPARE(a.entries.size(), int(std::size(expected)));
    for (int i = 0; i < a.entries.size(); ++i)
        QCOMPARE(a.entries[i].central.externalAttributes, expected[i]);
}

void TestZipWriter::longNames()
{
    const QString file = path(QStringLiteral("long.zip"));
    HZIPW zip = zipWriterOpenFile(w(file).c_str(), nullptr);
    // 259 ASCII characters: the longest name that is kept whole.
    QCOMPARE(zipWriterAddMemory(zip, w(QString(259, QLatin1Char('a'))).c_str(), "1", 1), ZipResult(ZIP_OK));
    // An ASCII name of 300 characters is cut, not refused.
    QCOMPARE(zipWriterAddMemory(zip, w(QString(300, QLatin1Char('b'))).c_str(), "2", 1), ZipResult(ZIP_OK));
    // 129 times U+00E9 is 258 bytes in UTF-8, so it fits.
    QCOMPARE(zipWriterAddMemory(zip, w(QString(129, QChar(0xE9))).c_str(), "3", 1), ZipResult(ZIP_OK));
    // Longer than the 259-byte name buffer once in UTF-8: refused, nothing written.
    QCOMPARE(zipWriterAddMemory(zip, w(QString(130, QChar(0xE9))).c_str(), "4", 1), ZipResult(ZIP_ERR_ARGS));
    // A folder gets a slash added: 259 characters plus '/' make 260 and are refused, while 258
    // plus '/' make 259 and fit.
    QCOMPARE(zipWriterAddFolder(zip, w(QString(259, QLatin1Char('c'))).c_str()), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAddFolder(zip, w(QString(258, QLatin1Char('d'))).c_str()), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const Archive a = parse(f.readAll());
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.entries.size(), 4);
    QCOMPARE(a.entries[0].central.name, QByteArray(259, 'a'));
    QCOMPARE(a.entries[1].central.name, QByteArray(259, 'b')); // cut to 259 characters
    QCOMPARE(a.entries[2].central.name, QString(129, QChar(0xE9)).toUtf8());
    QCOMPARE(a.entries[3].central.name, QByteArray(258, 'd') + '/');
    const ToolResult py = pythonList(file);
    QVERIFY2(py.exitCode == 0, qPrintable(py.output));
}

void TestZipWriter::memoryArchiveSizeLimit()
{
    const QByteArray data = content(QStringLiteral("text"));
    // Builds one text entry and one folder into a caller's buffer of the given size. It collects
    // each result and copies the archive only when get hands back a buffer.
    auto build = [&](uint32_t size, QList<ZipResult> *results, QByteArray *bytes) {
        QByteArray buffer(int(size), '\0');
        HZIPW zip = zipWriterOpenMemory(buffer.data(), size, nullptr);
        *results << zipWriterAddMemory(zip, L"a.txt", data.constData(), uint32_t(data.size()));
        *results << zipWriterAddFolder(zip, L"f");
        void *out = nullptr;
        uint32_t length = 0;
        *results << zipWriterGetMemory(zip, &out, &length);
        if (out)
            *bytes = QByteArray(static_cast<const char *>(out), int(length));
        *results << zipWriterClose(zip);
    };
    QList<ZipResult> results;
    QByteArray exact;
    // A 1 MiB buffer leaves ample room, so this run only measures the finished archive's size N.
    build(1 << 20, &results, &exact);
    QCOMPARE(results, (QList<ZipResult>{ZIP_OK, ZIP_OK, ZIP_OK, ZIP_OK}));
    const uint32_t n = uint32_t(exact.size());

    results.clear();
    QByteArray fits;
    build(n + 1, &results, &fits); // N + 1 bytes hold an archive of N bytes
    QCOMPARE(results, (QList<ZipResult>{ZIP_OK, ZIP_OK, ZIP_OK, ZIP_OK}));
    QCOMPARE(fits.size(), int(n));
    QVERIFY(parse(fits).error.isEmpty());

    results.clear();
    QByteArray tooSmall;
    // Both adds still succeed; only get, which writes the central directory and end record, fails.
    build(n, &results, &tooSmall); // the end record would reach the last byte
    QCOMPARE(results.value(0), ZipResult(ZIP_OK));
    QCOMPARE(results.value(1), ZipResult(ZIP_OK));
    QCOMPARE(results.value(2), ZipResult(ZIP_ERR_WRITE));

    // Data that would reach the end: the add reports the full buffer, and the error sticks.
    char small[60]; // room for the local header (52 bytes), not for the end record after it
    // 52 bytes is the 30-byte fixed local header, the 5-byte name and the 17-byte timestamp field.
    // The 100 stored bytes of x.zip would end at 152, past the 60-byte buffer.
    HZIPW zip = zipWriterOpenMemory(small, sizeof small, nullptr);
    QCOMPARE(zipWriterAddMemory(zip, L"x.zip", data.constData(), 100), ZipResult(ZIP_ERR_MEMSIZE));
    // After ZIP_ERR_MEMSIZE the archive is failed: later adds give ZIP_ERR_FAILED and close
    // reports the write error.
    QCOMPARE(zipWriterAddFolder(zip, L"later"), ZipResult(ZIP_ERR_FAILED));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_ERR_WRITE));

    // A zero-size memory archive cannot be opened, and the last result's text then names the
    // memory size.
    QVERIFY(!zipWriterOpenMemory(nullptr, 0, nullptr));
    char text[80];
    zipWriterResultText(ZIP_RESULT_LAST, text, sizeof text);
    QCOMPARE(QByteArray(text), QByteArray("Caller: not enough space allocated for memory zipfile"));
}

void TestZipWriter::errorsAreStickyAndEndIsFinal()
{
    HZIPW zip = zipWriterOpenMemory(nullptr, 4096, nullptr);
    QCOMPARE(zipWriterAddMemory(zip, L"a", "a", 1), ZipResult(ZIP_OK));
    void *buffer = nullptr;
    uint32_t length = 0;
    QCOMPARE(zipWriterGetMemory(zip, &buffer, &length), ZipResult(ZIP_OK));
    // Getting the memory ends the archive, so adds of any kind then give ZIP_ERR_ENDED.
    QCOMPARE(zipWriterAddMemory(zip, L"b", "b", 1), ZipResult(ZIP_ERR_ENDED));
    QCOMPARE(zipWriterAddFolder(zip, L"c"), ZipResult(ZIP_ERR_ENDED));
    // Getting the memory again gives the same archive.
    void *again = nullptr;
    uint32_t againLength = 0;
    QCOMPARE(zipWriterGetMemory(zip, &again, &againLength), ZipResult(ZIP_OK));
    QCOMPARE(again, buffer);
    QCOMPARE(againLength, length);
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));

    // A missing source fails alone; the archive stays usable.
    const QString file = path(QStringLiteral("usable.zip"));
    zip = zipWriterOpenFile(w(file).c_str(), nullptr);
    QCOMPARE(zipWriterAddFile(zip, L"missing", w(path(QStringLiteral("no-such-file"))).c_str()), ZipResult(ZIP_ERR_NOFILE));
    char text[64];
    // The return value is the text's length without its terminator, 25 here.
    QCOMPARE(zipWriterResultText(ZIP_RESULT_LAST, text, sizeof text), unsigned(25));
    QCOMPARE(QByteArray(text), QByteArray("Couldn't create/open file"));
    QCOMPARE(zipWriterAddMemory(zip, L"present", "ok", 2), ZipResult(ZIP_OK));
    // Starts non-null, so the check proves the failing call sets the pointer to null.
    void *none = reinterpret_cast<void *>(1);
    QCOMPARE(zipWriterGetMemory(zip, &none, &length), ZipResult(ZIP_ERR_NOTMEMORY));
    QVERIFY(!none);
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    const ToolResult py = pythonList(file);
    // Only "present" is listed: the failed add of "missing" left nothing in the file.
    QCOMPARE(py.output.trimmed(), QStringLiteral("present|2|%1").arg(crcOf("ok")));
}

void TestZipWriter::failedWritesGiveWriteError()
{
    // A device that accepts no byte: each add fails on its local header, nothing sticks.
    const int full = ::open("/dev/full", O_WRONLY);
    QVERIFY(full >= 0);
    // The archive still opens, since nothing is written until the first add.
    HZIPW zip = zipWriterOpenHandle(full, nullptr);
    QVERIFY(zip);
    QCOMPARE(zipWriterAddMemory(zip, L"a", "a", 1), ZipResult(ZIP_ERR_WRITE));
    // The second add fails the same way rather than with ZIP_ERR_FAILED, as write errors do not
    // stick. Close fails because the end record cannot be written either.
    QCOMPARE(zipWriterAddMemory(zip, L"b", "b", 1), ZipResult(ZIP_ERR_WRITE));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_ERR_WRITE));
    ::close(full);

    // A file that may not grow past 20000 bytes: the compressor's buffer cannot be written out
    // in full, and the entry ends with a write error instead of going on.
    const QByteArray noise = content(QStringLiteral("noise"));
    const QString file = path(QStringLiteral("limited.zip"));
    zip = zipWriterOpenFile(w(file).c_str(), nullptr);
    ZipResult deflated = ZIP_OK;
    ZipResult stored = ZIP_OK;
    // Inside the lambda the file may not grow past 20000 bytes. The 307200 noise bytes cannot fit
    // under that, deflated or stored.
    withFileSizeLimit(20000, [&] {
        deflated = zipWriterAddMemory(zip, L"noise.bin", noise.constData(), uint32_t(noise.size()));
        // noise.gz is stored, so the stored path is covered alongside the deflated one.
        stored = zipWriterAddMemory(zip, L"noise.gz", noise.constData(), uint32_t(noise.size()));
        return true;
    });
    QCOMPARE(deflated, ZipResult(ZIP_ERR_WRITE));
    QCOMPARE(stored, ZipResult(ZIP_ERR_WRITE));
    // What the failed entries wrote is taken back: the file is as before them.
    QCOMPARE(QFileInfo(file).size(), qint64(0));
    // No sticky error: the archive takes more entries once there is room again.
    QCOMPARE(zipWriterAddMemory(zip, L"after.txt", "after", 5), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    const ToolResult py = pythonList(file);
    QVERIFY2(py.exitCode == 0, qPrintable(py.output));
    QCOMPARE(py.output.trimmed(), QStringLiteral("after.txt|5|%1").arg(crcOf("after")));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const Archive a = parse(written.readAll());
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.entries.size(), 1);
    // after.txt starts at offset 0: the space of the failed entries was reused.
    QCOMPARE(a.entries[0].central.offset, quint32(0));
    const ToolResult unzip = unzipTest(file);
    QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));

    // On a handle, the file is cut back to where the entry began, never below what it held.
    const QString handled = path(QStringLiteral("limited-handle.zip"));
    // A caller's handle that already holds 6 bytes, so the archive begins at offset 6.
    const int fd = ::open(QFile::encodeName(handled).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "prefix", 6), ssize_t(6));
    zip = zipWriterOpenHandle(fd, nullptr);
    QCOMPARE(zipWriterAddMemory(zip, L"first.txt", "first", 5), ZipResult(ZIP_OK));
    // The file position after first.txt's entry is where a failed entry must be cut back to.
    const off_t entryStart = ::lseek(fd, 0, SEEK_CUR);
    withFileSizeLimit(20000, [&] {
        deflated = zipWriterAddMemory(zip, L"noise.bin", noise.constData(), uint32_t(noise.size()));
        return true;
    });
    QCOMPARE(deflated, ZipResult(ZIP_ERR_WRITE));
    QCOMPARE(::lseek(fd, 0, SEEK_END), entryStart);
    // The archive can still be ended after the failed entry, and its directory lists only
    // first.txt.
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    ::close(fd);
    QFile h(handled);
    QVERIFY(h.open(QIODevice::ReadOnly));
    const Archive b = parse(h.readAll()); // offsets count from the start of the file
    QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
    QCOMPARE(b.entries.size(), 1);
    QCOMPARE(b.entries[0].central.name, QByteArray("first.txt"));
}

void TestZipWriter::storedUnknownSizeCannotGoToPipe()
{
    QList<ZipResult> results;
    // The archive goes to a pipe, so no local header can be rewritten afterwards.
    const QByteArray archive = throughPipe([&](int fd) {
        HZIPW zip = zipWriterOpenHandle(fd, nullptr);
        {
            PipeSource src("data of unknown length");
            // A .zip name is stored. A stored entry of unknown length into an unseekable output is
            // refused with ZIP_ERR_NOCHANGE and writes nothing.
            results << zipWriterAddHandle(zip, L"unknown.zip", src.fds[0]);
        }
        {
            PipeSource src("data of announced length");
            // 24 is the exact length of this text; announcing it lets the stored entry's local
            // header carry the size up front.
            results << zipWriterAddHandle(zip, L"announced.zip", src.fds[0], 24);
        }
        {
            PipeSource src("deflated, any length");
            // Deflated data may have any length: the local header marks the size as unknown, and
            // the descriptor and directory carry the real 20 bytes.
            results << zipWriterAddHandle(zip, L"unknown.txt", src.fds[0]);
        }
        results << zipWriterClose(zip);
    });
    QCOMPARE(results, (QList<ZipResult>{ZIP_ERR_NOCHANGE, ZIP_OK, ZIP_OK, ZIP_OK}));
    const Archive a = parse(archive);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    // Two entries only, because the refused one wrote nothing into the stream.
    QCOMPARE(a.entries.size(), 2);
    QCOMPARE(a.entries[0].local.uncompressedSize, quint32(24));
    QCOMPARE(a.entries[1].local.uncompressedSize, quint32(0xFFFFFFFF));
    QCOMPARE(a.entries[1].central.uncompressedSize, quint32(20));
    const ToolResult unzip = unzipTest(saveArchive(QStringLiteral("pipe.zip"), archive));
    QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
}

void TestZipWriter::invalidHandlesAndArguments()
{
    // A null archive handle is an argument error for every call.
    QCOMPARE(zipWriterAddFolder(nullptr, L"x"), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterClose(nullptr), ZipResult(ZIP_ERR_ARGS));
    void *buffer = reinterpret_cast<void *>(1);
    uint32_t length = 7;
    QCOMPARE(zipWriterGetMemory(nullptr, &buffer, &length), ZipResult(ZIP_ERR_ARGS));
    // Even on this failure, get clears the output pointer and length.
    QVERIFY(!buffer);
    QCOMPARE(length, uint32_t(0));

    HZIPW zip = zipWriterOpenMemory(nullptr, 4096, nullptr);
    QVERIFY(zip);
    zip->kind = 1; // not an archive opened for writing
    QCOMPARE(zipWriterAddFolder(zip, L"x"), ZipResult(ZIP_ERR_MIXMODE));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_ERR_MIXMODE));
    // 2 is a kind the writer accepts again, so the calls below reach their argument checks and
    // close succeeds.
    zip->kind = 2;

    // Refused: empty or null names, a null block, a zero length, an invalid handle, a handle
    // source given no handle pointer, and source type 7.
    QCOMPARE(zipWriterAddMemory(zip, L"", "x", 1), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAddMemory(zip, nullptr, "x", 1), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAddMemory(zip, L"x", nullptr, 1), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAddMemory(zip, L"x", "x", 0), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAddHandle(zip, L"x", ZIP_INVALID_FILE), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAdd(zip, L"x", nullptr, 0, ZIP_SOURCE_HANDLE), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAdd(zip, L"x", "x", 1, 7), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));

    // Opening fails when the folder does not exist, and the last result's text says why.
    QVERIFY(!zipWriterOpenFile(w(path(QStringLiteral("no/such/folder/x.zip"))).c_str(), nullptr));
    char text[64];
    zipWriterResultText(ZIP_RESULT_LAST, text, sizeof text);
    QCOMPARE(QByteArray(text), QByteArray("Couldn't create/open file"));
    QVERIFY(!zipWriterOpenHandle(ZIP_INVALID_FILE, nullptr));
}

void TestZipWriter::sizesAndCountsPastTheFormatAreRefused()
{
    // Sparse sources whose sizes the 32-bit fields cannot hold: refused before anything is
    // written, and the archive goes on.
    const QString file = path(QStringLiteral("limits.zip"));
    HZIPW zip = zipWriterOpenFile(w(file).c_str(), nullptr);
    QVERIFY(zip);
    // 0xFFFFFFFF is also the "unknown size" mark and, to readers, a Zip64 mark: refused as well.
    for (const qint64 size : {(qint64(1) << 32) - 1, qint64(1) << 32, (qint64(1) << 32) + 1}) {
        const QString source = path(QStringLiteral("big-%1.dmp").arg(size));
        QFile big(source);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // resize makes a sparse file, so sizes near 4 GiB take no disk space.
        QVERIFY(big.resize(size));
        big.close();
        QCOMPARE(zipWriterAddFile(zip, L"big.dmp", w(source).c_str()), ZipResult(ZIP_ERR_ARGS));
        // Each sparse source is removed at once rather than left in the shared folder.
        QFile::remove(source);
    }
    // A block announced that long is refused before a byte of it is read.
    QCOMPARE(zipWriterAddMemory(zip, L"big.bin", "x", 0xFFFFFFFFu), ZipResult(ZIP_ERR_ARGS));
    // None of the refusals wrote a byte: the output file is still empty.
    QCOMPARE(QFileInfo(file).size(), qint64(0));
    QCOMPARE(zipWriterAddMemory(zip, L"small.txt", "small", 5), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    const ToolResult py = pythonList(file);
    QCOMPARE(py.output.trimmed(), QStringLiteral("small.txt|5|%1").arg(crcOf("small")));

    // The end record counts entries in 16 bits: 65,535 fit, the next one is refused.
    zip = zipWriterOpenMemory(nullptr, 16 << 20, nullptr);
    QVERIFY(zip);
    // Folders named 0 to 65534 make 65535 entries, each small enough for the 16 MiB buffer to hold
    // them all.
    for (int i = 0; i < 65535; ++i) {
        const std::wstring name = std::to_wstring(i);
        if (zipWriterAddFolder(zip, name.c_str()) != ZIP_OK)
            QFAIL(qPrintable(QString::number(i)));
    }
    QCOMPARE(zipWriterAddFolder(zip, L"one too many"), ZipResult(ZIP_ERR_ARGS));
    // The count limit applies to memory entries as well as folders.
    QCOMPARE(zipWriterAddMemory(zip, L"one too many.txt", "x", 1), ZipResult(ZIP_ERR_ARGS));
    void *buffer = nullptr;
    uint32_t length = 0;
    QCOMPARE(zipWriterGetMemory(zip, &buffer, &length), ZipResult(ZIP_OK));
    const QByteArray archive(static_cast<const char *>(buffer), int(length));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    const Archive a = parse(archive);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.entries.size(), 65535);
    QCOMPARE(a.entries.last().central.name, QByteArray("65534/"));
}

void TestZipWriter::entryThatCouldPass4GiBIsRefused()
{
    // The archive goes into a sparse file from 4 GiB - 1 MiB on: 1 MiB of room is left.
    const QString file = path(QStringLiteral("near4gib.zip"));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    // 4294967296 - 1048576 = 4293918720, so the archive starts 1 MiB below 4 GiB.
    const off_t start = (off_t(1) << 32) - (1 << 20);
    // ftruncate makes the file that long without writing data, and the lseek sets where the writer
    // starts.
    QCOMPARE(::ftruncate(fd, start), 0);
    QCOMPARE(::lseek(fd, start, SEEK_SET), start);
    HZIPW zip = zipWriterOpenHandle(fd, nullptr);
    QVERIFY(zip);

    QByteArray noise(1 << 20, '\0');
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    // Stored or deflated, 1 MiB of data and its headers could end past 4 GiB: refused before a
    // byte of it is written, from memory as from a file.
    QCOMPARE(zipWriterAddMemory(zip, L"noise.bin", noise.constData(), uint32_t(noise.size())), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(zipWriterAddMemory(zip, L"noise.zip", noise.constData(), uint32_t(noise.size())), ZipResult(ZIP_ERR_ARGS));
    const QString source = path(QStringLiteral("noise.dmp"));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(noise);
    }
    QCOMPARE(zipWriterAddFile(zip, L"noise.dmp", w(source).c_str()), ZipResult(ZIP_ERR_ARGS));
    QCOMPARE(QFileInfo(file).size(), qint64(start));
    // What fits still goes in, and the archive can be ended.
    const QByteArray half = noise.left(512 * 1024);
    // 512 KiB plus its headers stays below 4 GiB, so it is accepted.
    QCOMPARE(zipWriterAddMemory(zip, L"half.bin", half.constData(), uint32_t(half.size())), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));

    // The archive, read from where it starts.
    QByteArray archive(int(::lseek(fd, 0, SEEK_END) - start), '\0');
    QCOMPARE(::pread(fd, archive.data(), size_t(archive.size()), start), ssize_t(archive.size()));
    ::close(fd);
    QFile::remove(file);
    // The end record is the last 22 bytes: its signature first, the total entry count at byte 10
    // and the central directory offset at byte 16.
    QCOMPARE(le32(archive, archive.size() - 22), quint32(0x06054b50));
    QCOMPARE(le16(archive, archive.size() - 12), quint16(1)); // entries
    const quint32 directory = le32(archive, archive.size() - 6);
    QVERIFY(quint64(directory) <= 0xFFFFFFFFull);
    // The directory offset counts from the start of the file, so subtracting start finds it in the
    // read-back bytes. The file name follows the 46-byte fixed central header.
    QCOMPARE(le32(archive, int(directory - start)), quint32(0x02014b50));
    QCOMPARE(archive.mid(int(directory - start) + 46, 8), QByteArray("half.bin"));
}

void TestZipWriter::failedEndStaysFailed()
{
    // A memory archive with no room for its end record: one byte short (the last one stays unused).
    const QByteArray data = content(QStringLiteral("text"));
    void *out = nullptr;
    uint32_t length = 0;
    // A first archive with room to spare gives the length N of the finished archive.
    HZIPW zip = zipWriterOpenMemory(nullptr, 1 << 20, nullptr);
    QCOMPARE(zipWriterAddMemory(zip, L"a.txt", data.constData(), uint32_t(data.size())), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterGetMemory(zip, &out, &length), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
    QByteArray buffer(int(length), '\0');
    // A caller's buffer of exactly N bytes.
    zip = zipWriterOpenMemory(buffer.data(), uint32_t(buffer.size()), nullptr);
    QCOMPARE(zipWriterAddMemory(zip, L"a.txt", data.constData(), uint32_t(data.size())), ZipResult(ZIP_OK));
    QCOMPARE(zipWriterGetMemory(zip, &out, &length), ZipResult(ZIP_ERR_WRITE));
    // Asking again repeats the same write error rather than retrying, and adds after it fail with
    // ZIP_ERR_FAILED.
    QCOMPARE(zipWriterGetMemory(zip, &out, &length), ZipResult(ZIP_ERR_WRITE));
    QCOMPARE(zipWriterAddMemory(zip, L"b.txt", "b", 1), ZipResult(ZIP_ERR_FAILED));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_ERR_WRITE));

    // A handle archive whose directory would start past 4 GiB cannot be ended, now or later.
    const QString file = path(QStringLiteral("past4gib.zip"));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    // Seeking to 4 GiB writes nothing. The directory would start at 4 GiB, a value the 32-bit
    // offset field cannot hold.
    QCOMPARE(::lseek(fd, off_t(1) << 32, SEEK_SET), off_t(1) << 32);
    zip = zipWriterOpenHandle(fd, nullptr);
    QVERIFY(zip);
    // Each attempt to end the archive gives the write error, and close does too.
    QCOMPARE(zipWriterGetMemory(zip, &out, &length), ZipResult(ZIP_ERR_WRITE));
    QCOMPARE(zipWriterGetMemory(zip, &out, &length), ZipResult(ZIP_ERR_WRITE));
    QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_ERR_WRITE));
    QCOMPARE(::lseek(fd, 0, SEEK_END), off_t(0)); // nothing written
    ::close(fd);
}

void TestZipWriter::openFileReplacesALink()
{
    // A link to an outside file and one to a name that does not exist: neither is written through.
    const QString outside = path(QStringLiteral("outside.txt"));
    const QString missing = path(QStringLiteral("missing.txt"));
    QFile f(outside);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("outside");
    f.close();
    // Once with a link to an existing file, once with a dangling link.
    for (const QString &target : {outside, missing}) {
        const QString link = path(QStringLiteral("link.zip"));
        // A link left by the previous pass is removed so QFile::link can make a new one.
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));
        HZIPW zip = zipWriterOpenFile(w(link).c_str(), nullptr);
        QVERIFY(zip);
        QCOMPARE(zipWriterAddMemory(zip, L"a.txt", "a", 1), ZipResult(ZIP_OK));
        QCOMPARE(zipWriterClose(zip), ZipResult(ZIP_OK));
        // The writer put a regular file holding the archive in the link's place.
        QVERIFY(!QFileInfo(link).isSymLink());
        const ToolResult unzip = unzipTest(link);
        QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
    }
    // The link's target keeps its content, and the dangling link's target is never created.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("outside"));
    QVERIFY(!QFile::exists(missing));
}

void TestZipWriter::resultTexts_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<uint>("size");
    QTest::addColumn<QByteArray>("copied");
    QTest::addColumn<uint>("length");
    // At most size - 1 characters are copied, plus a terminator, yet the full text's length is
    // returned in every row. 6 bytes hold "Error", 22 hold all 21 characters, and 1 holds only the
    // terminator.
    QTest::newRow("write, cut to 6") << 0x400u << 6u << QByteArray("Error") << 21u;
    QTest::newRow("write, whole") << 0x400u << 64u << QByteArray("Error writing to file") << 21u;
    QTest::newRow("exact fit") << 0x400u << 22u << QByteArray("Error writing to file") << 21u;
    QTest::newRow("size 1") << 0x400u << 1u << QByteArray("") << 21u;
    QTest::newRow("success") << 0u << 64u << QByteArray("Success") << 7u;
    QTest::newRow("duplicate handle") << 0x100u << 64u << QByteArray("Culdn't duplicate handle") << 24u;
    QTest::newRow("ended") << 0x50000u << 64u << QByteArray("Caller: additions to the zip have already been ended") << 52u;
    QTest::newRow("mixing") << 0x80000u << 64u << QByteArray("Caller: mixing creation and opening of zip") << 42u;
    QTest::newRow("flation") << 0x5000000u << 64u << QByteArray("Zip-bug: an internal error during flation") << 41u;
    // A code that is not in the table gets a generic text.
    QTest::newRow("unknown") << 0x12345u << 64u << QByteArray("unknown zip result code") << 23u;
    // The rest of the table, word for word.
    const QPair<uint, const char *> others[] = {
        {0x200, "Couldn't create/open file"},
        {0x300, "Failed to allocate memory"},
        {0x500, "File not found in the zipfile"},
        {0x600, "Still more data to unzip"},
        {0x700, "Zipfile is corrupt or not a zipfile"},
        {0x800, "Error reading file"},
        {0x10000, "Caller: faulty arguments"},
        {0x20000, "Caller: can only get memory of a memory zipfile"},
        {0x30000, "Caller: not enough space allocated for memory zipfile"},
        {0x40000, "Caller: there was a previous error"},
        {0x60000, "Zip-bug: the anticipated size turned out wrong"},
        {0x70000, "Caller: the file had already been partially unzipped"},
        {0x1000000, "Zip-bug: internal initialisation not completed"},
        {0x2000000, "Zip-bug: trying to seek the unseekable"},
        {0x4000000, "Zip-bug: tried to change mind, but not allowed"},
    };
    // These rows use a 64-byte buffer, where every text in the list fits whole.
    for (const auto &c : others)
        QTest::addRow("0x%x", c.first) << c.first << 64u << QByteArray(c.second) << uint(qstrlen(c.second));
}

void TestZipWriter::resultTexts()
{
    QFETCH(uint, code);
    QFETCH(uint, size);
    QFETCH(QByteArray, copied);
    QFETCH(uint, length);
    // Filled with '#' so any byte written past the given size shows up.
    QByteArray buffer(80, '#');
    QCOMPARE(zipWriterResultText(code, buffer.data(), size), length);
    QCOMPARE(QByteArray(buffer.constData()), copied);
    QCOMPARE(buffer.at(int(size)), '#'); // nothing written past the given size
    // A null buffer with size 0 only asks for the length.
    QCOMPARE(zipWriterResultText(code, nullptr, 0), length);
}

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
