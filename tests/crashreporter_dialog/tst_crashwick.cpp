// The report dialog in-process, as a user meets it: the form, the tip boxes, and what Quit and
// Restart write, pack, send and delete, checked against a local HTTP server and zlib.
#include "crashreporter/crashwick.h"
#include "crashreporter/finddumpfile.h"
#include "crashreporter/qtipedit.h"
#include "crashreporter/qtiptextedit.h"
#include "tests/crashreporter/httpsink.h"
#include "tests/crashreporter/zipcheck.h"
#include "tests/support/filesizelimit.h"

#include <QCheckBox>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every message the process logged since init cleared the list, in order. Tests search it for the
// reporter's log lines.
QStringList g_messages;
// Whether an archive lay in the reporter folder at the moment the "Restart:" line was logged. init
// sets it true, so it reads false only if that line came with no archive present.
bool g_archiveAtRestart = true;
// Like g_archiveAtRestart, but for the comment file.
bool g_commentAtRestart = true;

// Installed for the whole run, so log output goes into g_messages and not to the console. At the
// "Restart:" line it lists the folder on the spot, which lets a test tell whether packing had
// already begun when the program was launched.
void recordMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
    if (message.startsWith(QLatin1String("Restart:"))) {
        g_archiveAtRestart = !QDir(reporterFolder()).entryList({"bug*.zip"}, QDir::Files).isEmpty();
        g_commentAtRestart = !QDir(reporterFolder()).entryList({"comment*.txt"}, QDir::Files).isEmpty();
    }
}

QByteArray utf16le(const QString &text)
{
    // UTF-16 little-endian with a byte-order mark, the form comment.txt is expected in: "é"
    // (U+00E9) becomes E9 00 after FF FE. Each QChar is one code unit, so a surrogate pair is
    // written as its two units.
    QByteArray b("\xFF\xFE", 2);
    for (const QChar c : text) {
        b += char(c.unicode() & 0xff);
        b += char(c.unicode() >> 8);
    }
    return b;
}

QByteArray textPart(const QByteArray &boundary, const char *name, const QString &value)
{
    // One text field of the multipart body, as the reporter must write it. With boundary "B", name
    // "n" and value "v" it gives "--B\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n",
    // and the value is UTF-8.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value.toUtf8() + "\r\n";
}

// Types text as key presses; characters beyond ASCII go in as key events carrying that text.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // "\n" becomes Return so a multi-line comment reaches the text edit as a line break.
        // Non-ASCII characters have no key code, so their events carry only the text.
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else if (c.unicode() < 128)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The peak of this process's resident memory, in bytes, since the last resetPeakMemory().
void resetPeakMemory()
{
    // Resets the peak that statusBytes later reads as VmHWM. If the file cannot be opened, the old
    // peak stays, and the measured rise can only come out larger.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Reads one field of /proc/self/status, whose values are in kB: "VmRSS:   12345 kB" yields 12345 *
// 1024 = 12641280. Returns -1 when the file cannot be read or the field is absent.
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// 15 bytes, a zero byte and control bytes among them, repeated 500 times, giving 7500 bytes of
// binary content. The explicit length keeps the bytes after the zero.
const QByteArray kDumpA = QByteArray("MDMP dump a\0\1\2\3", 15).repeated(500);
// 12 bytes repeated 3000 times, giving 36000 bytes.
const QByteArray kDumpB = QByteArray("MDMP dump b ").repeated(3000);

} // namespace

class TestCrashwick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void findsDumps();
    void form();
    void icon();
    void tipBoxes();
    void quitSendsReport_data();
    void quitSendsReport();
    void closingSendsNothing_data();
    void closingSendsNothing();
    void restartStartsProgramBeforePacking();
    void enterPressesRestart_data();
    void enterPressesRestart();
    void uploadAddress_data();
    void uploadAddress();
    void serverCannotHoldTheReporter_data();
    void serverCannotHoldTheReporter();
    void noArchiveNothingSent();
    void dumpThatCannotBePackedWaitsOthersGo();
    void endlessFastReplyIsCutOff();
    void commentKeepsItsPlaceAmongManyDumps();
    void largeArchiveIsStreamed();

private:
    QString folder() const { return reporterFolder(); }
    QString file(const QString &name) const { return folder() + "/" + name; }
    // A failed QVERIFY returns only from this helper: the failure is recorded, but the calling
    // test carries on.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The dumps as the reporter finds them, which is the list every dialog in these tests is built
    // from.
    QFileInfoList dumps()
    {
        QFileInfoList list;
        FindDumpFile(list);
        return list;
    }
    // Key clicks and focus checks reach the dialog only once its window is active.
    void showActive(Crashwick &dialog)
    {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }
    // Checks one upload against the reporter's multipart form, byte for byte; gives the archive
    // it carried.
    void checkUpload(const HttpSink::Request &r, const QString &email, const QString &comment, QByteArray *archive);
    QString writeRestartScript();
    // The entry names of the archive in the one request the sink got.
    QStringList sentNames(const HttpSink &sink);

    // Holds the restart marker, the restart script, the XDG folders and the large archive.
    QTemporaryDir m_temp;
    // The file the restart script creates. Its existence proves the program was started.
    QString m_marker;
};

void TestCrashwick::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // Points at a folder that is never created, so settings on the machine cannot change the
    // upload address. uploadAddress puts its own folder after it.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_temp.filePath("xdg-empty")));
    qInstallMessageHandler(recordMessages);
}

void TestCrashwick::init()
{
    // Running cleanup first removes whatever a failed earlier test left behind, so each test
    // starts with a.dmp and b.dmp as its only dumps.
    cleanup();
    writeFile("a.dmp", kDumpA);
    writeFile("b.dmp", kDumpB);
    g_messages.clear();
    // Both flags start true, so they read false only when a "Restart:" line was seen with nothing
    // packed yet.
    g_archiveAtRestart = g_commentAtRestart = true;
    m_marker = m_temp.filePath("restarted");
    // A marker left over from an earlier test would make the restart checks pass without any
    // restart.
    QFile::remove(m_marker);
}

void TestCrashwick::cleanup()
{
    QDir dir(folder());
    // The case variants and the hidden name come from findsDumps. QDir::Hidden is needed to list
    // ".hidden.dmp".
    for (const QString &name : dir.entryList({"*.dmp", "*.DMP", "*.Dmp", ".*.dmp", "*.dmp.txt", "comment*.txt", "bug*.zip",
                                              "product.ini"},
                                             QDir::Files | QDir::Hidden))
        dir.remove(name);
    // rmdir removes only an empty folder and fails quietly when there is none, so it can run after
    // every test.
    dir.rmdir("dir.dmp");
    dir.rmdir("bug.zip");
}

void TestCrashwick::findsDumps()
{
    // findsDumps: the list starts with a stale item to show that FindDumpFile replaces the list's
    // contents instead of appending to them.
    writeFile("Z.Dmp", "z");
    writeFile("C.DMP", "c");
    writeFile("c.dmp.txt", "not a dump");
    writeFile(".hidden.dmp", "hidden");
    QDir(folder()).mkdir("dir.dmp");
    QFileInfoList list{QFileInfo("stale")};
    QVERIFY(FindDumpFile(list));
    QStringList names;
    for (const QFileInfo &fi : list)
        names << fi.fileName();
    // Matching ignores the case of the extension, skips hidden files and "*.dmp.txt", and still
    // takes the folder dir.dmp. The order is by name, without regard to case.
    QCOMPARE(names, (QStringList{"a.dmp", "b.dmp", "C.DMP", "dir.dmp", "Z.Dmp"}));
    QVERIFY(g_messages.contains("Application path: " + folder()));

    // cleanup also removes dir.dmp. With no dumps left, the call returns false and empties the
    // list filled by the first call.
    cleanup();
    QVERIFY(!FindDumpFile(list));
    QVERIFY(list.isEmpty());
}

void TestCrashwick::form()
{
    Crashwick dialog(dumps());
    QCOMPARE(dialog.objectName(), QStringLiteral("CrashwickClass"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Crashwick"));
    QCOMPARE(dialog.size(), QSize(352, 355));
    QCOMPARE(dialog.minimumSize(), QSize(352, 355));
    QCOMPARE(dialog.maximumSize(), QSize(352, 355));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(dialog.font().family(), QStringLiteral("Segoe UI"));

    struct Child
    {
        const char *name;
        const char *cls;
        QRect geometry;
        int pointSize; // -1: not set
    };
    const Child children[] = {
        {"label_1", "QLabel", {30, 10, 111, 21}, 12},
        {"textEdit_info", "QTipTextEdit", {40, 140, 291, 71}, -1},
        {"lineEdit_email", "QTipEdit", {60, 240, 271, 20}, -1},
        {"pushButton_restart", "QPushButton", {230, 310, 101, 31}, -1},
        {"pushButton_quit", "QPushButton", {110, 310, 101, 31}, -1},
        {"checkBox_email", "QCheckBox", {40, 220, 291, 16}, 9},
        {"label_crashInfoPre", "QLabel", {20, 40, 311, 31}, 9},
        {"label_3", "QLabel", {20, 70, 311, 41}, 9},
        {"checkBox_report", "QCheckBox", {20, 120, 311, 17}, 9},
        {"label_4", "QLabel", {40, 270, 291, 31}, 9},
    };
    // Direct children only, in creation order. The table lists the children in that expected
    // order, so index walks the table and the created list side by side.
    const QList<QWidget *> created = dialog.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QStringList order;
    for (QWidget *w : created)
        order << w->objectName();
    int index = 0;
    for (const Child &c : children) {
        auto *w = dialog.findChild<QWidget *>(c.name);
        QVERIFY2(w, c.name);
        QCOMPARE(w->metaObject()->className(), c.cls);
        QCOMPARE(w->geometry(), c.geometry);
        if (c.pointSize > 0)
            QCOMPARE(w->font().pointSize(), c.pointSize);
        QCOMPARE(order.value(index++), QString::fromLatin1(c.name)); // creation order
    }
    QVERIFY(dialog.findChild<QLabel *>("label_1")->font().bold());

    QCOMPARE(dialog.findChild<QLabel *>("label_1")->text(), QStringLiteral("We're Sorry"));
    QCOMPARE(dialog.findChild<QLabel *>("label_crashInfoPre")->text(),
             QStringLiteral("FWT had a problem and crashed. We'll try to restore your window when it restarts."));
    QCOMPARE(dialog.findChild<QLabel *>("label_3")->text(),
             QStringLiteral("To help us diagnose and fix the problem, you can send us a crash report."));
    QCOMPARE(dialog.findChild<QLabel *>("label_4")->text(),
             QStringLiteral("Your crash report will be submitted before you quit or restart."));
    QCOMPARE(dialog.findChild<QCheckBox *>("checkBox_email")->text(),
             QStringLiteral("Email me when more information is available"));
    QCOMPARE(dialog.findChild<QCheckBox *>("checkBox_report")->text(),
             QStringLiteral("Tell Kestrune about this crash so they can fix it"));
    QCOMPARE(dialog.findChild<QPushButton *>("pushButton_quit")->text(), QStringLiteral("Quit FWT"));
    QCOMPARE(dialog.findChild<QPushButton *>("pushButton_restart")->text(), QStringLiteral("Restart FWT"));

    auto *email = dialog.findChild<QTipEdit *>("lineEdit_email");
    auto *comment = dialog.findChild<QTipTextEdit *>("textEdit_info");
    auto *emailBox = dialog.findChild<QCheckBox *>("checkBox_email");
    auto *reportBox = dialog.findChild<QCheckBox *>("checkBox_report");
    // Initial state: the email check box is off and its box disabled, the report check box is on
    // and the comment box enabled, and both boxes show their gray tip.
    QVERIFY(!emailBox->isChecked());
    QVERIFY(reportBox->isChecked());
    QVERIFY(!email->isEnabled());
    QVERIFY(comment->isEnabled());
    QCOMPARE(email->text(), QStringLiteral("Enter your email address here"));
    QCOMPARE(comment->toPlainText(), QStringLiteral("Add a comment"));
    QCOMPARE(email->styleSheet(), QStringLiteral("color: gray;"));
    QVERIFY(dialog.findChild<QPushButton *>("pushButton_restart")->isDefault());

    // The email check box enables the email box, and the report check box enables the comment box,
    // in both directions.
    emailBox->setChecked(true);
    QVERIFY(email->isEnabled());
    emailBox->setChecked(false);
    QVERIFY(!email->isEnabled());
    reportBox->setChecked(false);
    QVERIFY(!comment->isEnabled());

    // Once the dialog is active, focus starts on the Restart button, which is also the default
    // button.
    showActive(dialog);
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget *>("pushButton_restart"));
}

void TestCrashwick::icon()
{
    // Each size the icon file holds must be present, compared by width after sorting.
    const QIcon icon(QStringLiteral(":/Crashwick/Crashwick.ico"));
    QList<int> sizes;
    for (const QSize &size : icon.availableSizes())
        sizes << size.width();
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 64, 128, 256}));
    const QImage small = icon.pixmap(16, 16).toImage();
    // Pixel (8, 1) of the 16-pixel image must not be fully transparent.
    QVERIFY(small.pixelColor(8, 1).alpha() > 0); // drawn, not blank
}

template <typename Box>
static void checkTipBox(Box *box, QWidget *elsewhere, const QString &tip)
{
    // Picks text() for a line edit and toPlainText() for a text edit, at compile time.
    auto text = [box] {
        if constexpr (std::is_same_v<Box, QTipEdit>)
            return box->text();
        else
            return box->toPlainText();
    };
    elsewhere->setFocus(); // the first box of a new window has the focus already
    // The steps run in this order: the tip shows in gray while the box is empty and unfocused,
    // focus clears it and turns the text black, typed text survives losing focus, and clearing the
    // box brings the tip back.
    box->setTip(tip);
    QCOMPARE(text(), tip);
    QCOMPARE(box->inputText(), QString());
    QCOMPARE(box->styleSheet(), QStringLiteral("color: gray;"));

    box->setFocus();
    QVERIFY(box->hasFocus());
    QCOMPARE(text(), QString());
    QCOMPARE(box->styleSheet(), QStringLiteral("color: black;"));
    QTest::keyClicks(box, "hello");
    QCOMPARE(box->inputText(), QStringLiteral("hello"));
    elsewhere->setFocus();
    QCOMPARE(box->inputText(), QStringLiteral("hello"));

    box->setFocus();
    box->clear();
    elsewhere->setFocus();
    QCOMPARE(text(), tip);
    QCOMPARE(box->styleSheet(), QStringLiteral("color: gray;"));

    // Typing the tip itself counts as nothing, and it goes away with the next focus.
    box->setFocus();
    QTest::keyClicks(box, tip);
    elsewhere->setFocus();
    QCOMPARE(box->inputText(), QString());
    box->setFocus();
    QCOMPARE(text(), QString());
    elsewhere->setFocus();
}

void TestCrashwick::tipBoxes()
{
    QWidget window;
    auto *line = new QTipEdit(&window);
    auto *edit = new QTipTextEdit(&window);
    auto *other = new QPushButton(&window);
    // Default-constructed boxes: their object names and sizes come from their own constructors.
    QCOMPARE(QTipEdit().objectName(), QStringLiteral("QTipEdit"));
    QCOMPARE(QTipEdit().size(), QSize(162, 25));
    QCOMPARE(QTipTextEdit().objectName(), QStringLiteral("QTipTextEdit"));
    QCOMPARE(QTipTextEdit().size(), QSize(400, 300));
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The boxes are tried in a plain window, apart from the dialog.
    checkTipBox(line, other, QStringLiteral("Enter your email address here"));
    checkTipBox(edit, other, QStringLiteral("Add a comment"));
}

void TestCrashwick::checkUpload(const HttpSink::Request &r, const QString &email, const QString &comment,
                                QByteArray *archive)
{
    QCOMPARE(r.method, QByteArray("POST"));
    const QByteArray contentType = r.header("content-type");
    QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType.constData());
    const QByteArray boundary = contentType.mid(int(strlen("multipart/form-data; boundary=")));
    // The boundary must be 27 dashes, a fixed word and 3 to 15 digits. content-length must equal
    // the body actually received.
    QVERIFY2(QRegularExpression("^-{27}Kestrune\\d{3,15}$").match(QString::fromLatin1(boundary)).hasMatch(),
             boundary.constData());
    QCOMPARE(r.header("content-length").toInt(), r.body.size());

    // Expected layout: email and comment fields only when non-empty, then product and version,
    // then the file part named bug.zip. The archive is whatever lies between this head and the
    // closing boundary.
    QByteArray head;
    if (!email.isEmpty())
        head += textPart(boundary, "email", email);
    if (!comment.isEmpty())
        head += textPart(boundary, "comment", comment);
    head += textPart(boundary, "product", "FWT");
    head += textPart(boundary, "version", "1.0.0");
    head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"bug.zip\"\r\n"
            + "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    // A failing check returns before *archive is set, so the caller tests QTest::currentTestFailed
    // before using it.
    QVERIFY2(r.body.startsWith(head), r.body.left(600).constData());
    QVERIFY(r.body.endsWith(tail));
    *archive = r.body.mid(head.size(), r.body.size() - head.size() - tail.size());
}

void TestCrashwick::quitSendsReport_data()
{
    // emailPart and commentPart are the form fields expected, empty meaning the field is absent.
    // commentFile is the text of comment.txt inside the archive.
    QTest::addColumn<bool>("tickEmail");
    QTest::addColumn<QString>("typeEmail");
    QTest::addColumn<bool>("untickEmail");
    QTest::addColumn<QString>("typeComment");
    QTest::addColumn<bool>("untickReport");
    QTest::addColumn<QString>("emailPart");
    QTest::addColumn<QString>("commentPart");
    QTest::addColumn<QString>("commentFile");

    QTest::newRow("nothing touched") << false << "" << false << "" << false << "" << "" << "Email: \r\nComment:";
    // Unticking the email box keeps the address out of the form, yet the comment file still
    // records it.
    QTest::newRow("email typed, then unticked") << true << "me@example.org" << true << "" << false << "" << ""
                                                << "Email: me@example.org\r\nComment:";
    QTest::newRow("email ticked, tip left") << true << "" << false << "" << false << "" << "" << "Email: \r\nComment:";
    // Unticking the report box disables the comment box, but the typed comment is still sent.
    QTest::newRow("comment typed, report unticked") << false << "" << false << "It crashed on start" << true << ""
                                                    << "It crashed on start" << "Email: \r\nComment:It crashed on start";
    // Non-ASCII text goes as UTF-8 in the form and as UTF-16 in the file. The typed "\n" stays a
    // bare LF after "Comment:", while the reporter's own line break is CRLF.
    QTest::newRow("both, not ASCII") << true << "me@example.org" << false << "Grüße\nzweite Zeile" << false
                                     << "me@example.org" << "Grüße\nzweite Zeile"
                                     << "Email: me@example.org\r\nComment:Grüße\nzweite Zeile";
    // Typing the tip text itself counts as empty input.
    QTest::newRow("typed the tips") << true << "Enter your email address here" << false << "Add a comment" << false << ""
                                    << "" << "Email: \r\nComment:";
}

void TestCrashwick::quitSendsReport()
{
    QFETCH(bool, tickEmail);
    QFETCH(QString, typeEmail);
    QFETCH(bool, untickEmail);
    QFETCH(QString, typeComment);
    QFETCH(bool, untickReport);
    QFETCH(QString, emailPart);
    QFETCH(QString, commentPart);
    QFETCH(QString, commentFile);

    HttpSink sink;
    // The environment variable points the reporter at this test's own sink.
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    auto *email = dialog.findChild<QTipEdit *>("lineEdit_email");
    auto *comment = dialog.findChild<QTipTextEdit *>("textEdit_info");
    auto *quit = dialog.findChild<QPushButton *>("pushButton_quit");
    if (tickEmail)
        QTest::mouseClick(dialog.findChild<QCheckBox *>("checkBox_email"), Qt::LeftButton);
    if (!typeEmail.isEmpty()) {
        email->setFocus();
        typeText(email, typeEmail);
    }
    if (untickEmail)
        QTest::mouseClick(dialog.findChild<QCheckBox *>("checkBox_email"), Qt::LeftButton);
    if (!typeComment.isEmpty()) {
        comment->setFocus();
        typeText(comment, typeComment);
    }
    if (untickReport) {
        QTest::mouseClick(dialog.findChild<QCheckBox *>("checkBox_report"), Qt::LeftButton);
        QVERIFY(!comment->isEnabled());
    }
    quit->setFocus(); // boxes left as they are: an empty one shows its tip again

    // The click returns only after the upload has finished, so the sink can be checked right away.
    QTest::mouseClick(quit, Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    QCOMPARE(sink.requests().size(), 1);
    const HttpSink::Request &r = sink.requests().first();
    QCOMPARE(r.path, QByteArray("/interface/bug/receive"));
    QByteArray archive;
    checkUpload(r, emailPart, commentPart, &archive);
    // Failed checks inside checkUpload return only from that helper. Stopping here keeps the test
    // from parsing an empty archive.
    if (QTest::currentTestFailed())
        return;

    const zipcheck::Archive a = zipcheck::parse(archive);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QStringList names;
    for (const zipcheck::Entry &e : a.entries)
        names << QString::fromUtf8(e.central.name);
    // The dumps come first, in the order found, and the comment file comes last.
    QCOMPARE(names, (QStringList{"a.dmp", "b.dmp", "comment.txt"}));
    const QByteArray expected[] = {kDumpA, kDumpB, utf16le(commentFile)};
    for (int i = 0; i < 3; ++i) {
        const zipcheck::Entry &e = a.entries[i];
        // Each entry is deflated (method 8) with flags 0x0002, so it has no data descriptor. Its
        // data must inflate to exactly the original bytes and match the stored CRC.
        QCOMPARE(e.central.method, quint16(8));
        QCOMPARE(e.central.flags, quint16(0x0002));
        bool ok = false;
        QCOMPARE(zipcheck::inflateRaw(e.data, &ok), expected[i]);
        QVERIFY(ok);
        QCOMPARE(e.central.crc, zipcheck::crcOf(expected[i]));
    }
    // After a successful upload nothing is left: the dumps, the comment file and the archive are
    // all gone.
    for (const char *left : {"a.dmp", "b.dmp", "comment*.txt", "bug*.zip"})
        QVERIFY2(QDir(folder()).entryList({left}, QDir::AllEntries | QDir::Hidden).isEmpty(), left);
    QVERIFY(g_messages.contains("Dumps: doSendFile"));
    QVERIFY(g_messages.contains(sink.base() + "/interface/bug/receive"));
    QVERIFY(g_messages.contains("reply: ok"));
}

void TestCrashwick::closingSendsNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("title-bar close") << false;
    QTest::newRow("escape") << true;
}

void TestCrashwick::closingSendsNothing()
{
    QFETCH(bool, escape);
    HttpSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();
    QVERIFY(!dialog.isVisible());
    // Waits 200 ms for any late connection. Closing without a button leaves the dumps in place and
    // creates no comment or archive.
    QTest::qWait(200);
    QCOMPARE(sink.connections(), 0);
    QVERIFY(QFile::exists(file("a.dmp")));
    QVERIFY(QFile::exists(file("b.dmp")));
    QVERIFY(QDir(folder()).entryList({"comment*.txt"}).isEmpty());
    QVERIFY(QDir(folder()).entryList({"bug*.zip"}).isEmpty());
}

QString TestCrashwick::writeRestartScript()
{
    // The folder name contains a space. When run, the script writes the marker.
    QDir().mkpath(m_temp.filePath("program folder"));
    const QString script = m_temp.filePath("program folder/Fixwright");
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\necho started > '" + QFile::encodeName(m_marker) + "'\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    // product.ini in the reporter folder names the script as the program to restart.
    writeFile("product.ini", "[ProductInfo]\nmainExe=" + QFile::encodeName(script) + "\n");
    return script;
}

void TestCrashwick::restartStartsProgramBeforePacking()
{
    const QString script = writeRestartScript();
    HttpSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton_restart"), Qt::LeftButton);

    // The restart line must be logged before packing begins, and at that moment no archive or
    // comment file may exist yet.
    const int restart = g_messages.indexOf("Restart: " + script);
    QVERIFY(restart >= 0);
    QVERIFY(restart < g_messages.indexOf("Dumps: doSendFile"));
    QVERIFY(!g_archiveAtRestart);
    QVERIFY(!g_commentAtRestart);
    // QTRY_VERIFY is used because the script runs in its own process and may finish after the
    // click returns.
    QTRY_VERIFY(QFile::exists(m_marker));
    QCOMPARE(sink.requests().size(), 1);
    QVERIFY(!QFile::exists(file("a.dmp")));
    QVERIFY(QDir(folder()).entryList({"bug*.zip"}).isEmpty());
}

void TestCrashwick::enterPressesRestart_data()
{
    QTest::addColumn<QString>("focus");
    // Three widgets from which Return must reach the default Restart button.
    QTest::newRow("e-mail box") << "lineEdit_email";
    QTest::newRow("e-mail check box") << "checkBox_email";
    QTest::newRow("report check box") << "checkBox_report";
}

void TestCrashwick::enterPressesRestart()
{
    QFETCH(QString, focus);
    writeRestartScript();
    HttpSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    // Ticking the email check box enables the email box, so that box can take focus.
    dialog.findChild<QCheckBox *>("checkBox_email")->setChecked(true);
    QWidget *target = dialog.findChild<QWidget *>(focus);
    target->setFocus();
    QVERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(sink.requests().size(), 1);
    QTRY_VERIFY(QFile::exists(m_marker));
}

void TestCrashwick::uploadAddress_data()
{
    QTest::addColumn<QByteArray>("setting"); // null: no settings file
    QTest::addColumn<QByteArray>("path");    // empty: nothing reaches the server
    QTest::newRow("default") << QByteArray() << QByteArray("/interface/bug/receive");
    // "<base>" is replaced by the sink's address, so the setting leads back to the sink, with its
    // own path and query.
    QTest::newRow("machine-wide setting") << QByteArray("[debug]\ncrashwick_server=<base>/custom/receive?x=1\n")
                                          << QByteArray("/custom/receive?x=1");
    // An empty value sends nothing at all: there is no connection, and the dumps remain.
    QTest::newRow("empty setting") << QByteArray("[debug]\ncrashwick_server=\n") << QByteArray();
    // Only the [debug] group counts, so this row uses the default path.
    QTest::newRow("setting in another group") << QByteArray("[other]\ncrashwick_server=<base>/nope\n")
                                              << QByteArray("/interface/bug/receive");
}

void TestCrashwick::uploadAddress()
{
    QFETCH(QByteArray, setting);
    QFETCH(QByteArray, path);
    HttpSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    // A folder of its own per row, listed after an empty one: the first that holds the file counts.
    const QString xdg = m_temp.filePath(QStringLiteral("xdg-%1").arg(QTest::currentDataTag()));
    if (!setting.isNull()) {
        QDir().mkpath(xdg + "/Kestrune");
        QFile f(xdg + "/Kestrune/Crashwick.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(setting).replace("<base>", sink.base().toLatin1()));
    }
    // The empty folder comes first and the row's folder second.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_temp.filePath("xdg-empty") + ":" + xdg));
    Crashwick dialog(dumps());
    showActive(dialog);
    QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton_quit"), Qt::LeftButton);
    // Restored right after the click, so later rows and tests see no setting.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_temp.filePath("xdg-empty")));
    if (path.isEmpty()) {
        QCOMPARE(sink.connections(), 0);
    } else {
        QCOMPARE(sink.requests().size(), 1);
        QCOMPARE(sink.requests().first().path, path);
    }
    // Nothing reached a server: the dumps wait for the next run.
    QCOMPARE(QFile::exists(file("a.dmp")), path.isEmpty());
    QVERIFY(QDir(folder()).entryList({"bug*.zip"}).isEmpty());
}

void TestCrashwick::serverCannotHoldTheReporter_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("taken"); // the dumps are gone
    // Silent never answers and Trickle never finishes. Only with Flood does the reporter treat the
    // report as delivered and remove the dumps.
    QTest::newRow("silent") << int(HttpSink::Silent) << false;
    QTest::newRow("answer never ends") << int(HttpSink::Trickle) << false;
    QTest::newRow("answer of 8 MiB") << int(HttpSink::Flood) << true;
}

void TestCrashwick::serverCannotHoldTheReporter()
{
    QFETCH(int, mode);
    QFETCH(bool, taken);
    HttpSink sink(static_cast<HttpSink::Mode>(mode));
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    const int before = Crashwick::uploadTimeout();
    // The limit is static and shared by every dialog, so it is shortened only around the click and
    // then restored.
    Crashwick::setUploadTimeout(300);
    Crashwick dialog(dumps());
    showActive(dialog);
    // The silent and the trickling server would hold the request as long as they live: the
    // click returns only by the reporter's own time limit.
    QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton_quit"), Qt::LeftButton);
    Crashwick::setUploadTimeout(before);
    QCOMPARE(sink.requests().size(), 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY(QDir(folder()).entryList({"bug*.zip"}).isEmpty());
    // Whatever the server sends, only a short answer is kept for the log.
    int logged = -1;
    // The length of the last "reply:" line must stay under 64 KiB, even after an 8 MiB answer.
    for (const QString &m : qAsConst(g_messages)) {
        if (m.startsWith(QLatin1String("reply:")))
            logged = m.size();
    }
    QVERIFY(logged >= 0);
    QVERIFY2(logged < 65536, qPrintable(QString::number(logged)));
    // An aborted reply is not read.
    for (const QString &m : qAsConst(g_messages))
        QVERIFY2(!m.contains(QLatin1String("device not open")), qPrintable(m));
    QCOMPARE(QFile::exists(file("a.dmp")), !taken);
    QCOMPARE(QFile::exists(file("b.dmp")), !taken);
}

void TestCrashwick::noArchiveNothingSent()
{
    // A leftover archive from elsewhere lies where the old name was.
    writeFile("bug.zip", "a private file of the user");
    HttpSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    // No file can be created (the process may open no more descriptors): no archive is made.
    const int lowestFree = ::dup(0);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    rlimit old;
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    none.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &none), 0);
    QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton_quit"), Qt::LeftButton);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &old), 0);
    // Waits 100 ms for any late connection.
    QTest::qWait(100);
    QCOMPARE(sink.connections(), 0);
    QVERIFY(QFile::exists(file("a.dmp")));
    QVERIFY(QFile::exists(file("b.dmp")));
    // Only the reporter's own names are checked here. The user's bug.zip does not match
    // "bug-*.zip".
    QVERIFY(QDir(folder()).entryList({"comment*.txt", "bug-*.zip"}).isEmpty());
    // The log says why.
    QVERIFY2(g_messages.filter("Dumps: cannot create the archive in " + folder()).size() == 1,
             qPrintable(g_messages.join('\n')));
    QVERIFY(g_messages.contains("Dumps: no archive made, nothing sent"));
    QVERIFY(g_messages.contains("Dumps: kept for the next run"));
}

QStringList TestCrashwick::sentNames(const HttpSink &sink)
{
    // qFail records the failure, but the caller carries on, and the empty list then fails its own
    // comparison.
    if (sink.requests().size() != 1) {
        QTest::qFail(qPrintable(QStringLiteral("%1 requests").arg(sink.requests().size())), __FILE__, __LINE__);
        return {};
    }
    const HttpSink::Request &r = sink.requests().first();
    const QByteArray boundary = r.header("content-type").mid(int(qstrlen("multipart/form-data; boundary=")));
    const QByteArray head = "Content-Type: application/octet-stream\r\n\r\n";
    // The archive starts after the first octet-stream part header and ends before the closing
    // boundary. The form fields before it are not checked here.
    const int start = r.body.indexOf(head) + head.size();
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const zipcheck::Archive a = zipcheck::parse(r.body.mid(start, r.body.size() - start - tail.size()));
    if (!a.error.isEmpty())
        QTest::qFail(qPrintable(a.error), __FILE__, __LINE__);
    QStringList names;
    for (const zipcheck::Entry &e : a.entries)
        names << QString::fromUtf8(e.central.name);
    return names;
}

void TestCrashwick::dumpThatCannotBePackedWaitsOthersGo()
{
    // The disk fills while the archive is written: a noise dump cannot be packed whole. The
    // writer takes its entry back; the others go out, and it waits for the next report.
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same data on every run. Random bytes do not compress, so this entry
    // cannot fit under the 64 KiB file size limit, while a.dmp and b.dmp deflate far below it.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeFile("c.dmp", noise);
    HttpSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    // The limit applies only during the click.
    withFileSizeLimit(64 * 1024, [&] {
        QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton_quit"), Qt::LeftButton);
        return true;
    });
    QVERIFY(!dialog.isVisible());
    QCOMPARE(sentNames(sink), (QStringList{"a.dmp", "b.dmp", "comment.txt"}));
    QVERIFY(!QFile::exists(file("a.dmp")));
    QVERIFY(!QFile::exists(file("b.dmp")));
    QFile c(file("c.dmp"));
    QVERIFY(c.open(QIODevice::ReadOnly));
    // c.dmp must be left exactly as written, and the log must name it once as left for the next
    // report.
    QVERIFY(c.readAll() == noise);
    QVERIFY(g_messages.filter("Dumps: not packed, left for the next report " + file("c.dmp")).size() == 1);
    QVERIFY(QDir(folder()).entryList({"comment*.txt", "bug*.zip"}).isEmpty());
}

void TestCrashwick::endlessFastReplyIsCutOff()
{
    // The server answers 200 and then sends as fast as loopback goes (up to 2 GiB): only the
    // status counts, so the reporter stops reading after a short answer.
    EndlessReplySink sink(qint64(2) << 30);
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    // Resident size before the click, then the peak reset, so that VmHWM afterwards measures the
    // growth during the click.
    const qint64 before = statusBytes("VmRSS:");
    resetPeakMemory();
    QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton_quit"), Qt::LeftButton);
    const qint64 peak = statusBytes("VmHWM:");
    QVERIFY(sink.tookRequest());
    // Far below what an answer read to its end would take (2 GiB). The address sanitizer keeps up
    // to 256 MiB of freed memory aside before reusing it, on top of what the reporter holds.
#if defined(__SANITIZE_ADDRESS__)
    const qint64 limit = qint64(256 + 256) * 1024 * 1024;
#else
    const qint64 limit = qint64(256) * 1024 * 1024;
#endif
    QVERIFY2(peak - before < limit, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(peak)));
    // The sink must have sent less than 1 GiB of its 2 GiB, which shows the reporter closed the
    // connection early.
    QVERIFY2(sink.sent() < (qint64(1) << 30), qPrintable(QString::number(sink.sent())));
    // The server took the report: the dumps are gone, and so are the reporter's own files.
    QVERIFY(!QFile::exists(file("a.dmp")));
    QVERIFY(!QFile::exists(file("b.dmp")));
    QVERIFY(QDir(folder()).entryList({"comment*.txt", "bug*.zip"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    const QStringList replies = g_messages.filter(QRegularExpression("^reply: "));
    // There is one reply line, made of exactly 4096 'x' characters: the logged answer is cut off
    // at that length.
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first(), "reply: " + QString(4096, 'x'));
}

void TestCrashwick::commentKeepsItsPlaceAmongManyDumps()
{
    // One archive holds 65,535 entries: with that many dumps, the comment still goes and the last
    // dump waits for the next report.
    const int count = 65535;
    // 65535 empty dump files, m00000 to m65534. O_EXCL makes the open fail if a file of that name
    // is already there.
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(file(QStringLiteral("m%1.dmp").arg(i, 5, 10, QLatin1Char('0'))));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    HttpSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    showActive(dialog);
    QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton_quit"), Qt::LeftButton);
    const QStringList names = sentNames(sink);
    // 65535 names: a.dmp, b.dmp, m00000 to m65531 (65534 dumps), then comment.txt. The end
    // record's 16-bit entry count holds no more.
    QCOMPARE(names.size(), 65535);
    QCOMPARE(names.first(), QStringLiteral("a.dmp"));
    QCOMPARE(names.last(), QStringLiteral("comment.txt"));
    QCOMPARE(names.at(names.size() - 2), QStringLiteral("m65531.dmp"));
    // The dumps (a.dmp, b.dmp and m00000 .. m65533) counted 65,537: the last three wait.
    QCOMPARE(QDir(folder()).entryList({"*.dmp"}), (QStringList{"m65532.dmp", "m65533.dmp", "m65534.dmp"}));
}

void TestCrashwick::largeArchiveIsStreamed()
{
    // Past what a byte array can hold; sparse, with marks at both ends.
    const qint64 size = (qint64(2) << 30) + (1 << 20);
    const QString archive = m_temp.filePath("large.zip");
    {
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("first bytes");
        QVERIFY(f.resize(size));
        QVERIFY(f.seek(size - 10));
        f.write("last bytes");
    }
    // The sink counts the body's bytes and keeps only its first and last parts.
    CountingSink sink;
    qputenv("FIXWRIGHT_SERVER", sink.base().toLatin1());
    Crashwick dialog(dumps());
    const qint64 before = statusBytes("VmRSS:");
    resetPeakMemory();
    // The upload is driven directly with an open descriptor instead of a click, so only the
    // streaming is measured.
    const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const bool taken = dialog.uploadFile(fd);
    const qint64 peak = statusBytes("VmHWM:");
    ::close(fd);
    QFile::remove(archive);
    QVERIFY(taken);

    QCOMPARE(sink.uploads().size(), 1);
    const CountingSink::Upload &u = sink.uploads().first();
    const int at = u.headers.indexOf("boundary=");
    QVERIFY(at > 0);
    const QByteArray boundary = u.headers.mid(at + 9, u.headers.indexOf("\r\n", at) - at - 9);
    // There are no email or comment fields, because uploadFile is given only the file.
    const QByteArray head = textPart(boundary, "product", "FWT") + textPart(boundary, "version", "1.0.0") + "--"
                            + boundary + "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"bug.zip\"\r\n"
                            + "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    // The length must cover the head, the whole file and the tail, and every byte must arrive.
    QCOMPARE(u.length, head.size() + size + tail.size());
    QCOMPARE(u.received, u.length);
    QVERIFY(u.first.startsWith(head + "first bytes"));
    QVERIFY(u.last.endsWith("last bytes" + tail));
    // Streamed from the file: the process never held the archive (a sanitizer build keeps the
    // freed chunks for a while, some hundred MiB, still far below the archive's size).
    QVERIFY2(peak - before < 512 * 1024 * 1024, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(peak)));
}

// QTEST_MAIN creates the application object the dialog and widgets need.
QTEST_MAIN(TestCrashwick)
#include "tst_crashwick.moc"
