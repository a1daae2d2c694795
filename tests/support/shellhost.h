#pragma once

#include <QList>
#include <QSize>
#include <QString>

class AbstractExtentionPage;
class QWidget;

// The UI shell's protected entry points, for tests.
struct FWUiManagerTestAccess
{
    static void setMainWidget(QWidget *w);
    static bool checkToExit();
    static void setMainPages(const QList<AbstractExtentionPage *> &pages);
};

// A stand-in for the main window in which the UI shell shows the pages of the plug-ins it loads
// from ExtenedDll beside the test program: the two named areas it fills ("BtnContainer_Top",
// "RContainer_Bottom"), registered with the shell. Screenshots go into $FW_SHOT_DIR, else the
// folder given to setShotDir() (the working folder when none was), for a person to look at.
//
//   m_host.setShotDir(QDir::currentPath());
//   QVERIFY(m_host.open(QSize(840, 500)));
//   ...
//   m_host.shoot("page.png");
class ShellHost
{
public:
    ShellHost() = default;
    ~ShellHost();
    ShellHost(const ShellHost &) = delete;
    ShellHost &operator=(const ShellHost &) = delete;

    void setShotDir(const QString &fallback);
    QString shotDir() const { return m_shots; }

    // Makes, registers and shows the window; false when it was not exposed.
    bool open(const QSize &size, const QString &background = QStringLiteral("#f4f6f8"));
    // Closes the shell's overlay page and deletes the window.
    void close();
    QWidget *window() const { return m_main; }

    // Saves a picture of the window as `name` in the shot folder (fails the running test if not).
    void shoot(const QString &name);

private:
    QWidget *m_main = nullptr;
    QString m_shots;
};
