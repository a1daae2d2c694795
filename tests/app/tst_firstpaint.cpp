// What waits for the main window's first paint: work run once right after it (or after the
// fallback time when no paint comes), and the polish of hidden top-level widgets.
#include "firstpaint.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>

#include <memory>

#include <cstdio>
#include <unistd.h>

class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

class TestFirstPaint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsOnceRightAfterTheFirstPaint();
    void startMarkWaitsForTheFrameAfterTheFallback();
    void runsAfterTheFallbackWhenNeverPainted();
    void goesWithTheWindow();
    void hiddenWindowsArePolishedWhenShown();
};

void TestFirstPaint::initTestCase()
{
    // The start-up marks are read once per process: on for every case here.
    qputenv("FIXWRIGHT_STARTUP_MARKS", "1");
}

void TestFirstPaint::startMarkWaitsForTheFrameAfterTheFallback()
{
    // On a loaded machine the fallback may run the work before the first frame; the "shown"
    // mark still comes with that frame, not never.
    QTemporaryFile out;
    QVERIFY(out.open());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(saved >= 0);
    QVERIFY(::dup2(out.handle(), STDOUT_FILENO) >= 0);
    const auto written = [&] {
        std::fflush(stdout);
        QFile f(out.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    QWidget window;
    int runs = 0;
    FirstPaint::whenDone(&window, [&] { ++runs; }, 0);
    QTRY_COMPARE(runs, 1);
    const QByteArray beforeFrame = written();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(written().contains("shown\n"));
    const QByteArray afterFrame = written();

    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QVERIFY(!beforeFrame.contains("shown"));
    QCOMPARE(afterFrame.count("shown\n"), 1);
    QCOMPARE(runs, 1);
}

void TestFirstPaint::runsOnceRightAfterTheFirstPaint()
{
    PaintCounter window;
    window.resize(200, 100);
    int runs = 0;
    int paintsSeen = -1;
    FirstPaint::whenDone(&window, [&] {
        ++runs;
        paintsSeen = window.paints;
    }, 60000);

    // Nothing before the window is painted.
    QTest::qWait(50);
    QCOMPARE(runs, 0);

    window.show();
    QTRY_COMPARE(runs, 1);
    QVERIFY(paintsSeen >= 1);

    window.repaint();
    window.hide();
    window.show();
    QTest::qWait(50);
    QCOMPARE(runs, 1);
}

void TestFirstPaint::runsAfterTheFallbackWhenNeverPainted()
{
    QWidget window;
    int runs = 0;
    FirstPaint::whenDone(&window, [&] { ++runs; }, 200);
    QTRY_COMPARE(runs, 1);

    // Painted later: nothing more.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    QCOMPARE(runs, 1);
}

void TestFirstPaint::goesWithTheWindow()
{
    auto window = std::make_unique<QWidget>();
    int runs = 0;
    FirstPaint::whenDone(window.get(), [&] { ++runs; }, 50);
    window.reset();
    QTest::qWait(150);
    QCOMPARE(runs, 0);
}

void TestFirstPaint::hiddenWindowsArePolishedWhenShown()
{
    QWidget shown;
    auto *shownChild = new QPushButton(&shown);
    QWidget hidden;
    auto *hiddenChild = new QPushButton(&hidden);
    // A hidden child of the shown window is polished with it, as Qt does.
    auto *hiddenInShown = new QPushButton(&shown);
    hiddenInShown->hide();

    shown.show();
    deferPolishOfHiddenWindows(&shown);
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QCoreApplication::sendPostedEvents();

    QVERIFY(shown.testAttribute(Qt::WA_WState_Polished));
    QVERIFY(shownChild->testAttribute(Qt::WA_WState_Polished));
    QVERIFY(hiddenInShown->testAttribute(Qt::WA_WState_Polished));
    QVERIFY(!hidden.testAttribute(Qt::WA_WState_Polished));
    QVERIFY(!hiddenChild->testAttribute(Qt::WA_WState_Polished));

    hidden.show();
    QVERIFY(hidden.testAttribute(Qt::WA_WState_Polished));
    QVERIFY(hiddenChild->testAttribute(Qt::WA_WState_Polished));
}

QTEST_MAIN(TestFirstPaint)
#include "tst_firstpaint.moc"
