/*
 * Checks the platform's mount-point (junction) calls on a fresh TestMachine in every slot. Raw
 * reparse buffers are built here byte by byte and sent through ReparseHandle::deviceIoControl, and
 * setMountPoint, mountPointTarget, deleteMountPoint and isReparsePoint are compared against what
 * those raw requests produce. mountPointBuffer lays out the request, and setRaw opens the folder
 * for reading and writing and submits it unchecked. The slots cover creation, the exact bytes read
 * back, refusals with their Windows error codes, re-aiming, dangling targets, and deletion by the
 * shell, which must take the junction but leave the files in its target.
 */
#include "platform/fileops.h"
#include "platform/junction.h"

#include "tests/support/fixture.h"

#include <QDir>
#include <QTest>
#include <QtEndian>

#include <vector>

using namespace platform;

namespace {

const QString kProfile = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data\\Default");
const QString kTarget = QStringLiteral("D:\\Backup\\Fwt_Chrome_UserData\\Default");

// REPARSE_DATA_BUFFER of a mount point laid out byte by byte, as the user-data move writes it:
// a zeroed 16 KiB block, the substitute name, its terminator and that of an empty print name.
std::vector<unsigned char> mountPointBuffer(const QString &substitute, std::uint32_t *requestSize,
                                            std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT)
{
    std::vector<unsigned char> b(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, 0);
    const int L = substitute.size();
    qToLittleEndian<quint32>(tag, b.data());
    // ReparseDataLength counts the four 16-bit offset/length fields (8 bytes), the substitute name
    // (2L), its 2-byte terminator and the empty print name's 2-byte terminator, giving 2L + 12.
    // For L = 41 that is 94.
    qToLittleEndian<quint16>(quint16(2 * L + 12), b.data() + 4);
    qToLittleEndian<quint16>(0, b.data() + 8);
    qToLittleEndian<quint16>(quint16(2 * L), b.data() + 10);
    // The print name starts right after the substitute's terminator, at 2L + 2 within the path
    // text, and has length 0. The zeroed block already holds both terminators.
    qToLittleEndian<quint16>(quint16(2 * L + 2), b.data() + 12);
    qToLittleEndian<quint16>(0, b.data() + 14);
    // Characters go in as little-endian UTF-16 units from offset 16, with no terminator written
    // here.
    for (int k = 0; k < L; ++k)
        qToLittleEndian<quint16>(substitute.at(k).unicode(), b.data() + 16 + 2 * k);
    *requestSize = 2 * L + 12 + 8;
    // *requestSize adds the 8-byte header to ReparseDataLength, giving 2L + 20 (102 for L = 41).
    // Callers send only that many bytes, never the whole block.
    return b;
}

// Lets a test submit any buffer, valid or not, so the platform's own checks decide. It returns
// false when the handle cannot be opened or the request is refused, and GetLastError is left for
// the caller.
bool setRaw(const QString &dir, const QString &substitute, std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT)
{
    std::uint32_t size = 0;
    const std::vector<unsigned char> b = mountPointBuffer(substitute, &size, tag);
    // Write access is needed: badReparseData shows that a set request on a read-only handle fails
    // with ERROR_ACCESS_DENIED.
    ReparseHandle h(dir, GENERIC_READ | GENERIC_WRITE);
    return h.isValid() && h.deviceIoControl(FSCTL_SET_REPARSE_POINT, b.data(), size, nullptr, 0, nullptr);
}

} // namespace

class TestJunction : public QObject {
    Q_OBJECT
private slots:
    void createReadDelete();
    void readBufferLayout();
    void createOnlyOnAnEmptyFolder_data();
    void createOnlyOnAnEmptyFolder();
    void badReparseData_data();
    void badReparseData();
    void reaimAndDangling();
    void readGivesTheBytesSet();
    void shellDeleteKeepsJunctionTargets();
};

void TestJunction::createReadDelete()
{
    TestMachine m;
    QVERIFY(m.makeFolder(kProfile));
    QVERIFY(m.writeFile(kTarget + QStringLiteral("\\History"), "history"));

    // Before the request the folder carries only the directory attribute. Afterwards it also
    // carries the reparse-point flag.
    QCOMPARE(GetFileAttributesW(kProfile), FILE_ATTRIBUTE_DIRECTORY);
    QVERIFY(setRaw(kProfile, QStringLiteral("\\??\\") + kTarget));
    QCOMPARE(GetFileAttributesW(kProfile), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    QVERIFY(isReparsePoint(kProfile));
    QCOMPARE(mountPointTarget(kProfile), QStringLiteral("\\??\\") + kTarget);

    // The profile's files are reachable at the old place, and new ones land in the target.
    QCOMPARE(m.readFile(kProfile + QStringLiteral("\\History")), QByteArray("history"));
    // A write through the junction lands in the target folder, not in the profile folder.
    QVERIFY(m.writeFile(kProfile + QStringLiteral("\\Cookies"), "c"));
    QCOMPARE(m.readFile(kTarget + QStringLiteral("\\Cookies")), QByteArray("c"));

    // Deleting the junction leaves an ordinary empty folder; the target keeps everything.
    QVERIFY(deleteMountPoint(kProfile));
    QCOMPARE(GetFileAttributesW(kProfile), FILE_ATTRIBUTE_DIRECTORY);
    // m.host maps the Windows path to its host folder. That folder stays empty because every file
    // went to the target.
    QVERIFY(QDir(m.host(kProfile)).isEmpty());
    QCOMPARE(m.readFile(kTarget + QStringLiteral("\\History")), QByteArray("history"));
    QCOMPARE(m.readFile(kTarget + QStringLiteral("\\Cookies")), QByteArray("c"));

    // An ordinary folder has no reparse data.
    SetLastError(0);
    QCOMPARE(mountPointTarget(kProfile), QString());
    QCOMPARE(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
    QVERIFY(!deleteMountPoint(kProfile));
    QCOMPARE(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
}

void TestJunction::readBufferLayout()
{
    TestMachine m;
    QVERIFY(m.makeFolder(kProfile));
    QVERIFY(m.makeFolder(kTarget));
    QVERIFY(setMountPoint(kProfile, kTarget));

    ReparseHandle h(kProfile, GENERIC_READ);
    QVERIFY(h.isValid());
    // The buffer is filled with 0xCC rather than zero, so the text loop below can only stop at a
    // terminator the read actually wrote.
    std::vector<unsigned char> out(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, 0xCC);
    std::uint32_t got = 0;
    QVERIFY(h.deviceIoControl(FSCTL_GET_REPARSE_POINT, nullptr, 0, out.data(), std::uint32_t(out.size()), &got));
    const QString name = QStringLiteral("\\??\\") + kTarget;
    const int L = name.size();
    QCOMPARE(qFromLittleEndian<quint32>(out.data()), IO_REPARSE_TAG_MOUNT_POINT);
    QCOMPARE(int(qFromLittleEndian<quint16>(out.data() + 4)), 2 * L + 12);
    QCOMPARE(int(qFromLittleEndian<quint16>(out.data() + 8)), 0);
    QCOMPARE(int(qFromLittleEndian<quint16>(out.data() + 10)), 2 * L);
    // The read returns exactly the bytes that were set, 2L + 20, not the whole buffer.
    QCOMPARE(int(got), 2 * L + 20);
    QString text;
    for (int k = 0; qFromLittleEndian<quint16>(out.data() + 16 + 2 * k) != 0; ++k)
        text += QChar(qFromLittleEndian<quint16>(out.data() + 16 + 2 * k));
    QCOMPARE(text, name);

    // Too small a buffer: the part that fits, and ERROR_MORE_DATA.
    std::vector<unsigned char> small(24, 0);
    // 24 bytes hold the 8-byte header, the four 16-bit fields and 8 bytes of text. The call fails
    // with ERROR_MORE_DATA but still fills what fits, so the tag is readable.
    QVERIFY(!h.deviceIoControl(FSCTL_GET_REPARSE_POINT, nullptr, 0, small.data(), 24, &got));
    QCOMPARE(GetLastError(), ERROR_MORE_DATA);
    QCOMPARE(qFromLittleEndian<quint32>(small.data()), IO_REPARSE_TAG_MOUNT_POINT);

    // Deleting with the 24-byte GUID header, as the user-data move sends it, needs write access.
    unsigned char del[24] = {};
    qToLittleEndian<quint32>(IO_REPARSE_TAG_MOUNT_POINT, del);
    // h was opened with GENERIC_READ only, so the delete is refused. w opens the same folder for
    // reading and writing and succeeds.
    QVERIFY(!h.deviceIoControl(FSCTL_DELETE_REPARSE_POINT, del, sizeof del, nullptr, 0, nullptr));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    ReparseHandle w(kProfile, GENERIC_READ | GENERIC_WRITE);
    QVERIFY(w.deviceIoControl(FSCTL_DELETE_REPARSE_POINT, del, sizeof del, nullptr, 0, nullptr));
    QVERIFY(!isReparsePoint(kProfile));
}

void TestJunction::createOnlyOnAnEmptyFolder_data()
{
    QTest::addColumn<QString>("entry");    // what the junction folder is
    QTest::addColumn<quint32>("error");
    QTest::newRow("folder with a file") << QStringLiteral("full") << ERROR_DIR_NOT_EMPTY;
    QTest::newRow("a file") << QStringLiteral("file") << ERROR_DIRECTORY;
    // For "missing" only C:\Data is made, so the parent exists and the error is
    // ERROR_FILE_NOT_FOUND rather than a path error.
    QTest::newRow("nothing") << QStringLiteral("missing") << ERROR_FILE_NOT_FOUND;
}

void TestJunction::createOnlyOnAnEmptyFolder()
{
    QFETCH(QString, entry);
    QFETCH(quint32, error);
    TestMachine m;
    QVERIFY(m.makeFolder(kTarget));
    const QString dir = QStringLiteral("C:\\Data\\j");
    if (entry == QLatin1String("full"))
        QVERIFY(m.writeFile(dir + QStringLiteral("\\keep.txt"), "keep"));
    else if (entry == QLatin1String("file"))
        QVERIFY(m.writeFile(dir, "file"));
    else
        QVERIFY(m.makeFolder(QStringLiteral("C:\\Data")));

    // Cleared so that the error compared below comes from setMountPoint alone.
    SetLastError(0);
    QVERIFY(!setMountPoint(dir, kTarget));
    QCOMPARE(GetLastError(), error);
    // A refused request leaves the entry as it was: no reparse flag, and the kept file or the
    // plain file still holds its content.
    QVERIFY(!isReparsePoint(dir));
    if (entry == QLatin1String("full"))
        QCOMPARE(m.readFile(dir + QStringLiteral("\\keep.txt")), QByteArray("keep"));
    if (entry == QLatin1String("file"))
        QCOMPARE(m.readFile(dir), QByteArray("file"));
}

void TestJunction::badReparseData_data()
{
    QTest::addColumn<QString>("substitute");
    QTest::addColumn<quint32>("tag");
    QTest::addColumn<quint32>("error");
    QTest::newRow("no \\??\\ prefix") << kTarget << IO_REPARSE_TAG_MOUNT_POINT << ERROR_INVALID_REPARSE_DATA;
    QTest::newRow("relative target") << QStringLiteral("\\??\\Backup\\x") << IO_REPARSE_TAG_MOUNT_POINT
                                     << ERROR_INVALID_REPARSE_DATA;
    QTest::newRow("network target") << QStringLiteral("\\??\\UNC\\srv\\share") << IO_REPARSE_TAG_MOUNT_POINT
                                    << ERROR_INVALID_REPARSE_DATA;
    // These two rows send a valid name under another tag value. The row labelled symbolic link tag
    // expects ERROR_NOT_SUPPORTED, and the row labelled invalid tag expects
    // ERROR_REPARSE_TAG_INVALID.
    QTest::newRow("symbolic link tag") << QStringLiteral("\\??\\") + kTarget << 0xA000000Cu << ERROR_NOT_SUPPORTED;
    QTest::newRow("invalid tag") << QStringLiteral("\\??\\") + kTarget << 0x00010000u << ERROR_REPARSE_TAG_INVALID;
}

void TestJunction::badReparseData()
{
    QFETCH(QString, substitute);
    QFETCH(quint32, tag);
    QFETCH(quint32, error);
    TestMachine m;
    const QString dir = QStringLiteral("C:\\Data\\j");
    QVERIFY(m.makeFolder(dir));
    QVERIFY(!setRaw(dir, substitute, tag));
    QCOMPARE(GetLastError(), error);
    // A refused request leaves the folder with only the directory attribute.
    QCOMPARE(GetFileAttributesW(dir), FILE_ATTRIBUTE_DIRECTORY);

    // Lengths that point outside the data, and a request without write access.
    std::uint32_t size = 0;
    std::vector<unsigned char> b = mountPointBuffer(QStringLiteral("\\??\\") + kTarget, &size);
    ReparseHandle h(dir, GENERIC_READ | GENERIC_WRITE);
    // Sending 10 bytes fewer than the request size leaves SubstituteNameLength (2L) reaching past
    // the data supplied.
    QVERIFY(!h.deviceIoControl(FSCTL_SET_REPARSE_POINT, b.data(), size - 10, nullptr, 0, nullptr));
    QCOMPARE(GetLastError(), ERROR_INVALID_REPARSE_DATA);
    // This claims a 16 KiB substitute name, far past the 2L + 20 bytes actually sent.
    qToLittleEndian<quint16>(0x4000, b.data() + 10);
    QVERIFY(!h.deviceIoControl(FSCTL_SET_REPARSE_POINT, b.data(), size, nullptr, 0, nullptr));
    QCOMPARE(GetLastError(), ERROR_INVALID_REPARSE_DATA);
    ReparseHandle r(dir, GENERIC_READ);
    // The buffer is rebuilt because its length field was altered above. The handle r has read
    // access only.
    b = mountPointBuffer(QStringLiteral("\\??\\") + kTarget, &size);
    QVERIFY(!r.deviceIoControl(FSCTL_SET_REPARSE_POINT, b.data(), size, nullptr, 0, nullptr));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    QVERIFY(!isReparsePoint(dir));
}

void TestJunction::reaimAndDangling()
{
    TestMachine m;
    const QString other = QStringLiteral("E:\\Moved\\Default");
    QVERIFY(m.makeFolder(kProfile));
    QVERIFY(m.writeFile(kTarget + QStringLiteral("\\a"), "a"));
    QVERIFY(m.writeFile(other + QStringLiteral("\\b"), "b"));
    QVERIFY(setMountPoint(kProfile, kTarget));

    // Setting new reparse data on a junction re-aims it.
    QVERIFY(setMountPoint(kProfile, other));
    QCOMPARE(mountPointTarget(kProfile), QStringLiteral("\\??\\") + other);
    QCOMPARE(m.readFile(kProfile + QStringLiteral("\\b")), QByteArray("b"));

    // A junction whose target is gone still is one, and still reads its target.
    QVERIFY(QDir(m.host(QStringLiteral("E:\\Moved"))).removeRecursively());
    QCOMPARE(GetFileAttributesW(kProfile), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    QCOMPARE(mountPointTarget(kProfile), QStringLiteral("\\??\\") + other);
    // A dangling junction can still be deleted, leaving a plain folder. The first target on D: is
    // untouched.
    QVERIFY(deleteMountPoint(kProfile));
    QCOMPARE(GetFileAttributesW(kProfile), FILE_ATTRIBUTE_DIRECTORY);
    QCOMPARE(m.readFile(kTarget + QStringLiteral("\\a")), QByteArray("a"));
}

void TestJunction::readGivesTheBytesSet()
{
    TestMachine m;
    QVERIFY(m.makeFolder(kProfile));
    QVERIFY(m.makeFolder(kTarget));
    // The name as written (lower-case drive, a ".." step) and a print name after it.
    const QString substitute = QStringLiteral("\\??\\d:\\Backup\\..\\Backup\\Fwt_Chrome_UserData\\Default");
    const QString print = QStringLiteral("D:\\Backup\\Fwt_Chrome_UserData\\Default");
    // S and P are byte lengths: S = 2 × 51 = 102, and P = 2 × 37 = 74.
    const int S = 2 * substitute.size();
    const int P = 2 * print.size();
    // Layout: 8-byte header, 8 bytes of offset/length fields, substitute, terminator, print name,
    // terminator. That is 16 + 102 + 2 + 74 + 2 = 196 bytes, so ReparseDataLength is 188 and the
    // print name offset is S + 2 = 104.
    QByteArray in(8 + 8 + S + 2 + P + 2, '\0');
    uchar *b = reinterpret_cast<uchar *>(in.data());
    qToLittleEndian<quint32>(IO_REPARSE_TAG_MOUNT_POINT, b);
    qToLittleEndian<quint16>(quint16(in.size() - 8), b + 4);
    qToLittleEndian<quint16>(0, b + 8);
    qToLittleEndian<quint16>(quint16(S), b + 10);
    qToLittleEndian<quint16>(quint16(S + 2), b + 12);
    qToLittleEndian<quint16>(quint16(P), b + 14);
    for (int k = 0; k < substitute.size(); ++k)
        qToLittleEndian<quint16>(substitute.at(k).unicode(), b + 16 + 2 * k);
    for (int k = 0; k < print.size(); ++k)
        qToLittleEndian<quint16>(print.at(k).unicode(), b + 16 + S + 2 + 2 * k);
    ReparseHandle w(kProfile, GENERIC_READ | GENERIC_WRITE);
    QVERIFY(w.deviceIoControl(FSCTL_SET_REPARSE_POINT, in.constData(), std::uint32_t(in.size()), nullptr, 0, nullptr));

    // Opens a fresh read handle on each call and returns only the `got` bytes. It returns an empty
    // array on failure, so a failed read can never compare equal to `in`.
    auto read = [] {
        ReparseHandle h(kProfile, GENERIC_READ);
        QByteArray out(int(MAXIMUM_REPARSE_DATA_BUFFER_SIZE), '\0');
        std::uint32_t got = 0;
        if (!h.deviceIoControl(FSCTL_GET_REPARSE_POINT, nullptr, 0, out.data(), std::uint32_t(out.size()), &got))
            return QByteArray();
        return out.left(int(got));
    };
    // The bytes come back exactly as set: the lower-case drive, the ".." step and the print name
    // are not normalized. mountPointTarget returns the substitute text verbatim.
    QCOMPARE(read(), in);
    QCOMPARE(mountPointTarget(kProfile), substitute);
    // Re-aimed, it gives the new bytes; made into a folder and a junction again, the new ones.
    QVERIFY(setMountPoint(kProfile, kTarget));
    QCOMPARE(mountPointTarget(kProfile), QStringLiteral("\\??\\") + kTarget);
    // Setting the raw bytes again over the re-aimed junction must again read back as `in`, byte
    // for byte.
    QVERIFY(w.deviceIoControl(FSCTL_SET_REPARSE_POINT, in.constData(), std::uint32_t(in.size()), nullptr, 0, nullptr));
    QCOMPARE(read(), in);
    // After a delete and a new setMountPoint, only the new target is read back. Nothing from the
    // earlier raw bytes carries over.
    QVERIFY(deleteMountPoint(kProfile));
    QVERIFY(setMountPoint(kProfile, kTarget));
    QCOMPARE(mountPointTarget(kProfile), QStringLiteral("\\??\\") + kTarget);
}

void TestJunction::shellDeleteKeepsJunctionTargets()
{
    TestMachine m;
    // userData is the parent of kProfile. Its "Local State" file gives the deleted tree a plain
    // file next to the junction.
    const QString userData = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data");
    QVERIFY(m.makeFolder(kProfile));
    QVERIFY(m.writeFile(userData + QStringLiteral("\\Local State"), "{}"));
    QVERIFY(m.writeFile(kTarget + QStringLiteral("\\Preferences"), "{}"));
    QVERIFY(m.writeFile(kTarget + QStringLiteral("\\Cache\\data_0"), "cache"));
    QVERIFY(setMountPoint(kProfile, kTarget));

    // A tree holding a junction, and the junction itself named directly.
    SHFILEOPSTRUCTW op;
    // FO_DELETE on userData deletes the whole tree, which contains the junction at kProfile.
    op.wFunc = FO_DELETE;
    // pFrom is a list of names ended by an empty name, so the path is followed by two explicit
    // nulls.
    const std::wstring from = userData.toStdWString() + L'\0' + L'\0';
    op.pFrom = from.c_str();
    // No progress window and no confirmation prompt.
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    // The junction's reparse data kept beside the drives goes with it.
    const QDir records(m.root() + QStringLiteral("/.reparse"));
    // The records folder under the root holds one hidden file per junction. Exactly one exists
    // now, for kProfile, and none may remain after the delete.
    QCOMPARE(records.entryList(QDir::Files | QDir::Hidden).size(), 1);
    // SHFileOperationW answers 0 on success.
    QCOMPARE(SHFileOperationW(&op), 0);
    QVERIFY(!m.exists(userData));
    QCOMPARE(records.entryList(QDir::Files | QDir::Hidden), QStringList());
    // The target's files remain, so the delete removed the junction without going into it.
    QCOMPARE(m.readFile(kTarget + QStringLiteral("\\Preferences")), QByteArray("{}"));
    QCOMPARE(m.readFile(kTarget + QStringLiteral("\\Cache\\data_0")), QByteArray("cache"));

    // The junction is rebuilt so that it is the named item itself, deleted through the
    // shellFileOperation wrapper with FOF_NO_UI.
    QVERIFY(m.makeFolder(kProfile));
    QVERIFY(setMountPoint(kProfile, kTarget));
    QCOMPARE(shellFileOperation(FO_DELETE, {kProfile}, {}, FOF_NO_UI), 0);
    QVERIFY(!m.exists(kProfile));
    QCOMPARE(records.entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(m.readFile(kTarget + QStringLiteral("\\Cache\\data_0")), QByteArray("cache"));
}

QTEST_GUILESS_MAIN(TestJunction)
#include "tst_junction.moc"
