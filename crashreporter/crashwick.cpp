#include "crashwick.h"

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
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <ctime>

namespace {

int g_uploadTimeoutMs = 30000;
// The whole exchange may last this many transfer timeouts: a server that keeps sending a byte now
// and then never lets the transfer timeout fire.
constexpr int kUploadDeadlineFactor = 10;
// The server's answer is only logged; this much of it is kept.
constexpr int kReplyLogLimit = 4096;

const char kDefaultServer[] = "http://www.kestrune.example";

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
    qDebug().noquote() << "Restart:" << program;
    // A failure to start is not reported: the report goes out all the same.
    QProcess::startDetached(program, QStringList());
}

void Crashwick::doSendFile()
{
    qDebug() << "Dumps: doSendFile";
    const QString folder = reporterFolder();
    const QString commentPath = folder + QStringLiteral("/comment.txt");
    const QString archivePath = folder + QStringLiteral("/bug.zip");
    writeComment(commentPath);
    createZip(m_dumps);
    QFile::remove(commentPath);
    uploadFile(archivePath);
    QFile::remove(archivePath);
}

void Crashwick::writeComment(const QString &path)
{
    const QString text = QStringLiteral("Email: %1\r\nComment:%2")
                             .arg(ui->lineEdit_email->inputText(), ui->textEdit_info->inputText());
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xff);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

void Crashwick::createZip(QFileInfoList &files)
{
    const QString folder = reporterFolder();
    files.append(QFileInfo(folder + QStringLiteral("/comment.txt")));
    const std::wstring archive = (folder + QStringLiteral("/bug.zip")).toStdWString();
    HZIPW zip = zipWriterOpenFile(archive.c_str(), nullptr);
    if (!zip)
        return;
    for (const QFileInfo &file : qAsConst(files)) {
        const QString path = file.absoluteFilePath();
        zipWriterAddFile(zip, file.fileName().toStdWString().c_str(), path.toStdWString().c_str());
        QFile::remove(path);
    }
    zipWriterClose(zip);
}

bool Crashwick::uploadFile(const QString &path)
{
    QFile archive(path);
    if (!archive.open(QIODevice::ReadOnly))
        return false;
    const QString url = uploadUrl();
    qDebug().noquote() << url;

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int r1 = std::rand() % 32768;
    const int r2 = std::rand() % 32768;
    const int r3 = std::rand() % 32768;
    const QByteArray boundary = QByteArrayLiteral("---------------------------Kestrune") + QByteArray::number(r3)
                                + QByteArray::number(r2) + QByteArray::number(r1);
    const QByteArray delimiter = "--" + boundary + "\r\n";

    QByteArray body;
    const QString email = ui->lineEdit_email->inputText();
    const QString comment = ui->textEdit_info->inputText();
    if (ui->checkBox_email->isChecked() && !email.isEmpty())
        appendPart(body, delimiter, "email", email);
    if (!comment.isEmpty())
        appendPart(body, delimiter, "comment", comment);
    appendPart(body, delimiter, "product", productName);
    appendPart(body, delimiter, "version", productVersion);
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"upfile\"; filename=\"bug.zip\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += archive.readAll();
    body += "\r\n--" + boundary + "--\r\n";
    archive.close();

    QByteArray answer;
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + boundary));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // A server that goes silent, or never finishes its answer, must not keep the reporter alive.
    request.setTransferTimeout(g_uploadTimeoutMs);
    QNetworkReply *reply = network.post(request, body);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(kUploadDeadlineFactor * g_uploadTimeoutMs);
    // The answer is read as it comes, so an endless one does not pile up in memory.
    const auto keepAnswer = [reply, &answer] {
        const QByteArray chunk = reply->readAll();
        if (answer.size() < kReplyLogLimit)
            answer += chunk.left(kReplyLogLimit - answer.size());
    };
    connect(reply, &QNetworkReply::readyRead, reply, keepAnswer);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    keepAnswer();
    qDebug().noquote() << "reply:" << QString::fromUtf8(answer);
    return true;
}
