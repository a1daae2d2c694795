/*
 * FWUiManagerTestAccess forwards to the UI shell's protected entry points, and setMainPages
 * overwrites the shell's page list directly. ShellHost builds a bare window holding the two named
 * areas the shell fills and registers it as the shell's main widget. shoot grabs that window into
 * a PNG. Call open before shoot; close, which the destructor also runs, shuts any overlay page
 * before deleting the window.
 */
#include "shellhost.h"

#include "shell/fwuimanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

void FWUiManagerTestAccess::setMainWidget(QWidget *w)
{
    FWUiManager::instance()->setMainWidget(w);
}

bool FWUiManagerTestAccess::checkToExit()
{
    return FWUiManager::instance()->checkToExit();
}

void FWUiManagerTestAccess::setMainPages(const QList<AbstractExtentionPage *> &pages)
{
    FWUiManager::instance()->m_mainPages = pages;
}

ShellHost::~ShellHost()
{
    close();
}

void ShellHost::setShotDir(const QString &fallback)
{
    m_shots = qEnvironmentVariable("FW_SHOT_DIR", fallback);
}

bool ShellHost::open(const QSize &size, const QString &background)
{
    // Opening twice replaces the earlier window instead of leaking it.
    close();
    m_main = new QWidget;
    m_main->setObjectName("MainWindow");
    m_main->setStyleSheet(QStringLiteral("QWidget#MainWindow{background-color: %1;}"
                                         "QWidget#RContainer_Bottom{background-color: white;}")
                              .arg(background));
    m_main->resize(size);
    auto *layout = new QHBoxLayout(m_main);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tabs = new QWidget(m_main);
    tabs->setObjectName("BtnContainer_Top");
    // The tab column has a fixed width and the page area takes the rest.
    tabs->setFixedWidth(90);
    auto *stack = new QWidget(m_main);
    stack->setObjectName("RContainer_Bottom");
    layout->addWidget(tabs);
    layout->addWidget(stack);
    FWUiManagerTestAccess::setMainWidget(m_main);
    m_main->show();
    return QTest::qWaitForWindowExposed(m_main);
}

void ShellHost::close()
{
    if (!m_main)
        return;
    // The overlay page is closed while the window it sits in still exists.
    FWUiManager::instance()->closeOverLayPage();
    delete m_main;
    m_main = nullptr;
}

void ShellHost::shoot(const QString &name)
{
    QVERIFY(m_main);
    if (m_shots.isEmpty())
        setShotDir(QDir::currentPath());
    // Pending layout and paint events run first, so the grab shows the page's current state.
    QCoreApplication::processEvents();
    const QString path = m_shots + "/" + name;
    QVERIFY(m_main->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}
