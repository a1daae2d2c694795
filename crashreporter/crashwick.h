#pragma once

#include <QDialog>
#include <QFileInfoList>
#include <QString>
#include <QStringList>

namespace Ui {
class CrashwickClass;
}

// The crash reporter's dialog: asks for an e-mail address and a comment, then (Restart or Quit)
// writes the comment file, packs the dumps and the comment ("comment.txt") into the archive,
// uploads the archive as "bug.zip" in a multipart form and deletes it and the comment. Both files
// are this run's own (fresh names beside the dumps). The dumps are deleted only when the server
// took them; otherwise they stay for the next run. Closing it otherwise sends nothing.
class Crashwick : public QDialog
{
    Q_OBJECT

public:
    explicit Crashwick(const QFileInfoList &dumps, QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~Crashwick() override;

    // The upload address: "crashwick_server" in the group "debug" of the machine-wide settings, or
    // the maker's server (FIXWRIGHT_SERVER replaces its base URL) with "/interface/bug/receive".
    static QString uploadUrl();
    // How long the upload may go without any traffic before it is given up (milliseconds).
    static int uploadTimeout();
    static void setUploadTimeout(int milliseconds);

    // A dump as it was when it went into the archive: after the upload it is deleted only while
    // its name still leads to that same file, unchanged.
    struct PackedDump
    {
        QByteArray path;
        quint64 device;
        quint64 inode;
        qint64 size;
        qint64 modifiedSeconds;
        qint64 modifiedNanoseconds;
    };

private slots:
    void onEmailToggled(bool bChecked);
    void onReportToggled(bool bChecked);
    void onRestartClick();
    void onQuitClick();

private:
    friend class TestCrashwick;

    void readProductInfo();
    void setCaptions();
    void startMainProgram();
    void doSendFile();
    bool writeComment(int fd);
    // Packs the dumps and the comment file (a descriptor; -1: none) into the archive this run
    // created; gives the dumps packed whole. A dump that cannot be packed stays out and waits for
    // a later report. False when the archive is incomplete (a failed close, or an entry the
    // writer could not take back): nothing of it may be sent.
    bool createZip(int archiveFd, int commentFd, QList<PackedDump> *packed);
    // Sends the archive read from this descriptor; true only when the server answered 2xx to the
    // whole archive.
    bool uploadFile(int archiveFd);

    Ui::CrashwickClass *ui;
    QFileInfoList m_dumps;
    QString mainExe;
    QString productName;
    QString productVersion;
};
