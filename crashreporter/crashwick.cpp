#include "crashwick.h"
#include "crashreporter/logging.h"

#include "commandline.h"
#include "finddumpfile.h"
#include "productinfo.h"
#include "ui_crashwick.h"
#include "zip/zipwriter.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_uploadTimeoutMs = 30000;
// The whole exchange may last this many transfer timeouts: a server that keeps sending a byte now
// and then never lets the transfer timeout fire.
constexpr int kUploadDeadlineFactor = 10;
// The server's answer is only logged; this much of it is kept. Only its status counts, so an
// answer longer than that is cut off there: a fast endless one would otherwise pile up in memory
// faster than it is read.
constexpr int kReplyLogLimit = 4096;

const char kDefaultServer[] = "http://www.kestrune.example";
// The most dump bytes one report takes: what an archive without Zip64 can hold.
constexpr qint64 kReportDumpBytes = 0xFFFFFFFELL;
// The end record counts entries in 16 bits; one place is kept for the comment.
constexpr int kReportDumps = 0xFFFF - 1;
// Entry names the writer takes, in UTF-8 bytes.
constexpr int kEntryNameBytes = 259;

// Qt 5 keeps its system-scope INI files in one fixed folder; follow $XDG_CONFIG_DIRS instead:
// the first folder that holds the reporter's file, else the first folder listed.
void useXdgSystemFolder()
{
    QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs << QStringLiteral("/etc/xdg");
    const QString file = QStringLiteral("/%1/%2.ini")
                             .arg(QLatin1String(kCrashwickOrganisation), QLatin1String(kCrashwickApplication));
    QString chosen = dirs.first();
    for (const QString &dir : qAsConst(dirs)) {
        if (QFile::exists(dir + file)) {
            chosen = dir;
            break;
        }
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, chosen);
}

void appendPart(QByteArray &body, const QByteArray &delimiter, const char *name, const QString &value)
{
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"";
    body += name;
    body += "\"\r\n\r\n";
    body += value.toUtf8();
    body += "\r\n";
}

// A file of the reporter's own beside the dumps, under a name no other file had: created
// exclusively (O_EXCL), so whatever lies at a name (a link, a pipe, a folder, another reporter's or
// someone else's file) is never opened, written through or waited on.
struct OwnFile
{
    int fd = -1;
    QByteArray path;
    int error = 0;
};

OwnFile createOwnFile(const QString &folder, const char *stem, const char *suffix)
{
    OwnFile file;
    file.path = QFile::encodeName(folder) + '/' + stem + "-XXXXXX" + suffix;
    file.fd = ::mkostemps(file.path.data(), int(std::strlen(suffix)), O_CLOEXEC);
    if (file.fd < 0)
        file.error = errno;
    return file;
}

// Removes the name only while it still leads to the file this run created, and closes it.
void removeOwnFile(OwnFile &file)
{
    if (file.fd < 0)
        return;
    struct stat own;
    struct stat named;
    if (::fstat(file.fd, &own) == 0 && ::lstat(file.path.constData(), &named) == 0 && own.st_dev == named.st_dev
        && own.st_ino == named.st_ino)
        ::unlink(file.path.constData());
    ::close(file.fd);
    file.fd = -1;
}

// The entry name of a file as the archive stores it: the file's own name, one path element. A
// name that is not valid UTF-8 (its bytes kept as lone surrogates) gets U+FFFD there, as the
// writer writes it, and a backslash, which the writer and every Windows reader take for a folder
// separator, becomes "_".
QString storedName(const QString &fileName)
{
    QString name = fileName;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            name[i] = QChar::ReplacementCharacter;
        else if (c == QLatin1Char('\\'))
            name[i] = QLatin1Char('_');
    }
    return name;
}

// stem + tail, the stem cut by whole characters until the name fits an entry name (a name of
// undecodable bytes takes three bytes for each of them).
QString fittedName(QString stem, const QString &tail)
{
    while (!stem.isEmpty() && (stem + tail).toUtf8().size() > kEntryNameBytes) {
        const bool pair = stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() && stem.at(stem.size() - 2).isHighSurrogate();
        stem.chop(pair ? 2 : 1);
    }
    return stem + tail;
}

// A name no entry of the archive has yet (compared as a case-insensitive file system would): two
// dumps whose names differ only in bytes that are not UTF-8 both arrive, the second one as
// "<name> (2).dmp". The name fits an entry name.
QString distinctName(const QString &name, QSet<QString> *taken)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString candidate = fittedName(stem, extension);
    for (int n = 2; taken->contains(candidate.toCaseFolded()); ++n)
        candidate = fittedName(stem, QStringLiteral(" (%1)%2").arg(n).arg(extension));
    taken->insert(candidate.toCaseFolded());
    return candidate;
}

// Opens a dump for reading, by the name's own bytes whatever their encoding, only if it is what
// the crash handler leaves: a regular file with one name, owned by this user. A link (symbolic or
// hard, to a file of someone else's or into /proc), a pipe, a device or a folder is not opened,
// followed or waited on, and is left where it is; `why` says what it was.
bool openDump(QFile &file, const QString &path, struct stat *st, const char **why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? "a symbolic link" : "unreadable";
        return false;
    }
    *why = nullptr;
    if (::fstat(fd, st) != 0)
        *why = "unreadable";
    else if (!S_ISREG(st->st_mode))
        *why = "not a regular file";
    else if (st->st_nlink != 1)
        *why = "a file with more than one name";
    else if (st->st_uid != ::geteuid())
        *why = "a file of another user";
    if (*why || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (!*why)
            *why = "unreadable";
        ::close(fd);
        return false;
    }
    return true;
}

bool sameFile(const struct stat &a, const Crashwick::PackedDump &b)
{
    return S_ISREG(a.st_mode) && quint64(a.st_dev) == b.device && quint64(a.st_ino) == b.inode
           && qint64(a.st_size) == b.size && qint64(a.st_mtim.tv_sec) == b.modifiedSeconds
           && qint64(a.st_mtim.tv_nsec) == b.modifiedNanoseconds;
}

// Removes a dump that went out, only while its name still leads to the very file that was packed
// as it was then: a dump appended to or replaced since keeps what the report did not carry.
void removeSentDump(const Crashwick::PackedDump &dump)
{
    struct stat st;
    if (::lstat(dump.path.constData(), &st) != 0 || !sameFile(st, dump)) {
        qCDebug(lcCrashReporter).noquote() << "Dumps: changed since it was packed, kept" << QFile::decodeName(dump.path);
        return;
    }
    ::unlink(dump.path.constData());
}

// The request body: the form's text parts, the archive read from its file as the request goes
// out (an archive of any size, never held in memory), and the closing delimiter. Random access,
// so the network layer can start it over.
class UploadBody : public QIODevice
{
public:
    UploadBody(const QByteArray &head, QFile *archive, const QByteArray &tail)
        : m_head(head), m_archive(archive), m_archiveSize(archive->size()), m_tail(tail)
    {
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_head.size() + m_archiveSize + m_tail.size(); }
    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > size() || !QIODevice::seek(pos))
            return false;
        m_pos = pos;
        return true;
    }
    // Whether every byte of the archive went into the body (an archive that shrank or could not
    // be read fails the request instead).
    bool archiveReadWhole() const { return m_archiveWhole; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 archiveStart = m_head.size();
        const qint64 tailStart = archiveStart + m_archiveSize;
        qint64 done = 0;
        while (done < maxSize && m_pos < size()) {
            qint64 n = 0;
            if (m_pos < archiveStart) {
                n = qMin(maxSize - done, archiveStart - m_pos);
                memcpy(data + done, m_head.constData() + m_pos, size_t(n));
            } else if (m_pos < tailStart) {
                const qint64 at = m_pos - archiveStart;
                if (m_archive->pos() != at && !m_archive->seek(at))
                    return done > 0 ? done : -1;
                n = m_archive->read(data + done, qMin(maxSize - done, m_archiveSize - at));
                if (n <= 0)
                    return done > 0 ? done : -1;
                if (at + n == m_archiveSize)
                    m_archiveWhole = true;
            } else {
                n = qMin(maxSize - done, size() - m_pos);
                memcpy(data + done, m_tail.constData() + (m_pos - tailStart), size_t(n));
            }
            done += n;
            m_pos += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_head;
    QFile *const m_archive;
    const qint64 m_archiveSize;
    const QByteArray m_tail;
    qint64 m_pos = 0;
    bool m_archiveWhole = false;
};

} // namespace

Crashwick::Crashwick(const QFileInfoList &dumps, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), ui(new Ui::CrashwickClass), m_dumps(dumps)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    ui->lineEdit_email->setTip(QStringLiteral("Enter your email address here"));
    ui->textEdit_info->setTip(QStringLiteral("Add a comment"));
    ui->lineEdit_email->setEnabled(false);
    ui->checkBox_report->setChecked(true);
    ui->pushButton_restart->setFocus();
    connect(ui->checkBox_email, &QCheckBox::toggled, this, &Crashwick::onEmailToggled);
    connect(ui->checkBox_report, &QCheckBox::toggled, this, &Crashwick::onReportToggled);
    connect(ui->pushButton_restart, &QPushButton::clicked, this, &Crashwick::onRestartClick);
    connect(ui->pushButton_quit, &QPushButton::clicked, this, &Crashwick::onQuitClick);
    readProductInfo();
    setCaptions();
}

Crashwick::~Crashwick()
{
    delete ui;
}

QString Crashwick::uploadUrl()
{
    useXdgSystemFolder();
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QLatin1String(kCrashwickOrganisation),
                       QLatin1String(kCrashwickApplication));
    settings.beginGroup(QStringLiteral("debug"));
    if (settings.contains(QStringLiteral("crashwick_server")))
        return settings.value(QStringLiteral("crashwick_server")).toString();
    QString base = qEnvironmentVariableIsEmpty("FIXWRIGHT_SERVER") ? QString::fromLatin1(kDefaultServer)
                                                                   : qEnvironmentVariable("FIXWRIGHT_SERVER");
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/interface/bug/receive");
}

int Crashwick::uploadTimeout()
{
    return g_uploadTimeoutMs;
}

void Crashwick::setUploadTimeout(int milliseconds)
{
    g_uploadTimeoutMs = milliseconds;
}

void Crashwick::readProductInfo()
{
    const ProductInfo info = ProductInfo::read(reporterFolder(), *CommandLine::instance());
    mainExe = info.mainExe;
    productName = info.productName;
    productVersion = info.productVersion;
}

void Crashwick::setCaptions()
{
    const QString pattern = QStringLiteral("%1 %2");
    ui->label_crashInfoPre->setText(
        pattern.arg(productName, tr("had a problem and crashed. We'll try to restore your window when it restarts.")));
    ui->pushButton_quit->setText(pattern.arg(tr("Quit"), productName));
    ui->pushButton_restart->setText(pattern.arg(tr("Restart"), productName));
}

void Crashwick::onEmailToggled(bool bChecked)
{
    ui->lineEdit_email->setEnabled(bChecked);
}

void Crashwick::onReportToggled(bool bChecked)
{
    ui->textEdit_info->setEnabled(bChecked);
}

void Crashwick::onQuitClick()
{
    hide();
    doSendFile();
    close();
}

void Crashwick::onRestartClick()
{
    hide();
    startMainProgram();
    doSendFile();
    close();
}

void Crashwick::startMainProgram()
{
    // The main program hands over its path in double quotes (exe="<path>"): those belong to the
    // argument, not to the file name.
    QString program = mainExe;
    if (program.size() >= 2 && program.startsWith(QLatin1Char('"')) && program.endsWith(QLatin1Char('"')))
        program = program.mid(1, program.size() - 2);
    qCDebug(lcCrashReporter).noquote() << "Restart:" << program;
    // A failure to start is not reported: the report goes out all the same.
    QProcess::startDetached(program, QStringList());
}

void Crashwick::doSendFile()
{
    qCDebug(lcCrashReporter) << "Dumps: doSendFile";
    const QString folder = reporterFolder();
    OwnFile comment = createOwnFile(folder, "comment", ".txt");
    if (comment.fd < 0) {
        qCDebug(lcCrashReporter).noquote() << "Dumps: cannot create the comment file in" << folder << std::strerror(comment.error);
    } else if (!writeComment(comment.fd)) {
        qCDebug(lcCrashReporter).noquote() << "Dumps: cannot write the comment file in" << folder;
        removeOwnFile(comment);
    }
    OwnFile archive = createOwnFile(folder, "bug", ".zip");
    QList<PackedDump> packed;
    bool made = false;
    if (archive.fd < 0)
        qCDebug(lcCrashReporter).noquote() << "Dumps: cannot create the archive in" << folder << std::strerror(archive.error);
    else
        made = createZip(archive.fd, comment.fd, &packed);
    removeOwnFile(comment);
    // Only the archive this run wrote goes out, read from the file it created.
    const bool taken = made && uploadFile(archive.fd);
    removeOwnFile(archive);
    // A dump goes only once the server has taken it whole; otherwise the next run sends it.
    if (!made)
        qCDebug(lcCrashReporter) << "Dumps: no archive made, nothing sent";
    if (!taken) {
        qCDebug(lcCrashReporter) << "Dumps: kept for the next run";
        return;
    }
    for (const PackedDump &dump : qAsConst(packed))
        removeSentDump(dump);
}

bool Crashwick::writeComment(int fd)
{
    const QString text = QStringLiteral("Email: %1\r\nComment:%2")
                             .arg(ui->lineEdit_email->inputText(), ui->textEdit_info->inputText());
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xff);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    QFile file;
    return file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)
           && file.write(bytes) == bytes.size();
}

bool Crashwick::createZip(int archiveFd, int commentFd, QList<PackedDump> *packed)
{
    HZIPW zip = zipWriterOpenHandle(archiveFd, nullptr);
    if (!zip) {
        qCDebug(lcCrashReporter) << "Dumps: cannot open the archive for writing";
        return false;
    }
    QSet<QString> names{QStringLiteral("comment.txt")};
    qint64 dumpBytes = 0;
    int dumpEntries = 0;
    bool damaged = false;
    for (const QFileInfo &file : qAsConst(m_dumps)) {
        const QString path = file.absoluteFilePath();
        if (dumpEntries == kReportDumps) {
            qCDebug(lcCrashReporter).noquote() << "Dumps: left for the next report" << path;
            continue;
        }
        QFile source;
        struct stat st;
        const char *why = nullptr;
        if (!openDump(source, path, &st, &why)) {
            qCDebug(lcCrashReporter).noquote() << "Dumps: left in place," << why << path;
            continue;
        }
        // An archive without Zip64 holds 4 GiB. How well a dump compresses is known only once it
        // is in, so a report takes dumps up to that much of their own size: the archive can always
        // be finished, and the rest goes with the next report.
        const qint64 size = st.st_size;
        if (size > kReportDumpBytes - dumpBytes) {
            qCDebug(lcCrashReporter).noquote() << "Dumps: left for the next report" << path;
            continue;
        }
        const off_t archiveBefore = ::lseek(archiveFd, 0, SEEK_CUR);
        const QString name = distinctName(storedName(file.fileName()), &names);
        const ZipResult r = zipWriterAddHandle(zip, name.toStdWString().c_str(), source.handle());
        if (r == ZIP_OK) {
            dumpBytes += size;
            ++dumpEntries;
            // The writer reads the dump from its start to its end: a dump that shrank or could
            // not be read to the end went in short, and stays for the next run.
            if (::lseek(source.handle(), 0, SEEK_CUR) != off_t(size)) {
                qCDebug(lcCrashReporter).noquote() << "Dumps: changed while it was packed, kept" << path;
                continue;
            }
            *packed << PackedDump{QFile::encodeName(path), quint64(st.st_dev), quint64(st.st_ino), size,
                                  qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
            continue;
        }
        names.remove(name.toCaseFolded());
        // Refused before anything was written, or taken back by the writer: the archive holds the
        // others, and this dump goes with a later report.
        struct stat archive;
        const bool whole = r == ZIP_ERR_NOFILE || r == ZIP_ERR_ARGS
                           || (::lseek(archiveFd, 0, SEEK_CUR) == archiveBefore && ::fstat(archiveFd, &archive) == 0
                               && archive.st_size == archiveBefore);
        if (whole) {
            qCDebug(lcCrashReporter).noquote() << "Dumps: not packed, left for the next report" << path << Qt::hex << r;
            continue;
        }
        // Part of an entry stayed in the archive: it is not sent.
        qCDebug(lcCrashReporter).noquote() << "Dumps: packing failed at" << path << Qt::hex << r;
        damaged = true;
        break;
    }
    if (!damaged && commentFd >= 0) {
        const ZipResult r = zipWriterAddHandle(zip, L"comment.txt", commentFd);
        if (r != ZIP_OK && r != ZIP_ERR_NOFILE && r != ZIP_ERR_ARGS) {
            qCDebug(lcCrashReporter).noquote() << "Dumps: packing failed at the comment" << Qt::hex << r;
            damaged = true;
        }
    }
    const ZipResult closed = zipWriterClose(zip);
    if (closed != ZIP_OK) {
        qCDebug(lcCrashReporter).noquote() << "Dumps: the archive cannot be finished" << Qt::hex << closed;
        damaged = true;
    }
    if (damaged) {
        packed->clear();
        return false;
    }
    return true;
}

bool Crashwick::uploadFile(int archiveFd)
{
    QFile archive;
    if (!archive.open(archiveFd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return false;
    const QString url = uploadUrl();
    qCDebug(lcCrashReporter).noquote() << url;

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int r1 = std::rand() % 32768;
    const int r2 = std::rand() % 32768;
    const int r3 = std::rand() % 32768;
    const QByteArray boundary = QByteArrayLiteral("---------------------------Kestrune") + QByteArray::number(r3)
                                + QByteArray::number(r2) + QByteArray::number(r1);
    const QByteArray delimiter = "--" + boundary + "\r\n";

    QByteArray head;
    const QString email = ui->lineEdit_email->inputText();
    const QString comment = ui->textEdit_info->inputText();
    if (ui->checkBox_email->isChecked() && !email.isEmpty())
        appendPart(head, delimiter, "email", email);
    if (!comment.isEmpty())
        appendPart(head, delimiter, "comment", comment);
    appendPart(head, delimiter, "product", productName);
    appendPart(head, delimiter, "version", productVersion);
    head += delimiter;
    head += "Content-Disposition: form-data; name=\"upfile\"; filename=\"bug.zip\"\r\n";
    head += "Content-Type: application/octet-stream\r\n\r\n";
    UploadBody body(head, &archive, "\r\n--" + boundary + "--\r\n");
    body.open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    QByteArray answer;
    qint64 sent = 0;
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + boundary));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // A server that goes silent, or never finishes its answer, must not keep the reporter alive.
    request.setTransferTimeout(g_uploadTimeoutMs);
    QNetworkReply *reply = network.post(request, &body);
    // The network thread reads no further ahead than this, so it comes back to its own events
    // (the abort below among them) instead of draining a fast endless answer first.
    reply->setReadBufferSize(kReplyLogLimit);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(kUploadDeadlineFactor * g_uploadTimeoutMs);
    // The deadline is for the answer: a large archive may take its time going out.
    // (Qt reports (0, 0) once more at the end.)
    connect(reply, &QNetworkReply::uploadProgress, &deadline, [&sent, &deadline, reply](qint64 bytesSent, qint64) {
        // Qt's network thread takes a read buffer size only for a request it has started.
        if (sent == 0)
            reply->setReadBufferSize(kReplyLogLimit);
        if (bytesSent > sent) {
            sent = bytesSent;
            deadline.start();
        }
    });
    // The answer is read as it comes and cut off once it passes what the log keeps: only the
    // status counts, and the network thread would otherwise pile up an endless answer in memory
    // faster than this thread reads it. An aborted reply is closed and has nothing more to give.
    bool cutOff = false;
    const auto keepAnswer = [reply, &answer, &cutOff] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->read(kReplyLogLimit + 1 - answer.size());
        answer += chunk;
        if (answer.size() > kReplyLogLimit) {
            answer.truncate(kReplyLogLimit);
            cutOff = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, reply, keepAnswer);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    keepAnswer();
    qCDebug(lcCrashReporter).noquote() << "reply:" << QString::fromUtf8(answer);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool answered = reply->error() == QNetworkReply::NoError
                          || (cutOff && reply->error() == QNetworkReply::OperationCanceledError);
    const bool taken = answered && status >= 200 && status < 300 && body.archiveReadWhole() && sent == body.size();
    if (!taken) {
        qCDebug(lcCrashReporter).noquote() << "upload failed:" << status << reply->errorString() << sent << "of" << body.size()
                           << "bytes sent";
    }
    return taken;
}
