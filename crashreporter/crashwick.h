#pragma once

#include <QDialog>
#include <QFileInfoList>
#include <QString>
#include <QStringList>

namespace Ui {
class CrashwickClass;
}

// The crash reporter's dialog: asks for an e-mail address and a comment, then (Restart or Quit)
// writes "comment.txt", packs the dumps and the comment into "bug.zip", uploads the archive as a
// multipart form and deletes it and the comment. The dumps are deleted only when the server took
// them; otherwise they stay for the next run. Closing it otherwise sends nothing.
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
    void writeComment(const QString &path);
    // Packs the files and the comment into "bug.zip"; gives the paths of those packed whole. An
    // archive left incomplete by a failed add or close is removed (nothing packed then).
    QStringList createZip(QFileInfoList &files);
    // True only when the server answered 2xx to the whole archive.
    bool uploadFile(const QString &path);

    Ui::CrashwickClass *ui;
    QFileInfoList m_dumps;
    QString mainExe;
    QString productName;
    QString productVersion;
};
