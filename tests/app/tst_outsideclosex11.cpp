// The real program on an X display with a window manager (run through tests/support/underwm.sh),
// ended from outside its window: its native window destroyed by another client (what
// `xdotool windowclose`, or a desktop that logs out, does), the window manager's close, and
// SIGTERM. Each ends the program, after the item under way when a run is going on, and the next
// start shows its window.
#include "programcopy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>

namespace {

enum How { Destroy, WindowManagerClose, Terminate };

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return a;
}

// Acts on the program's native window as another client of the display would.
bool actOnWindow(How how, xcb_window_t window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    if (how == Destroy) {
        xcb_destroy_window(c, window);
    } else {
        // What a window manager or a desktop logging out sends: the window's close protocol.
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(c, "WM_PROTOCOLS");
        event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }
    const bool ok = xcb_flush(c) > 0;
    xcb_disconnect(c);
    return ok;
}

// Whether the window is on the screen: the program may not have sent it to the X server yet when
// it notes its id.
bool viewable(xcb_window_t window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool shown = false;
    if (!xcb_connection_has_error(c)) {
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
    }
    xcb_disconnect(c);
    return shown;
}

xcb_window_t windowId(const QStringList &marks)
{
    for (const QString &line : marks) {
        if (line.startsWith(QLatin1String("winid ")))
            return xcb_window_t(line.mid(6).toULongLong());
    }
    return 0;
}

} // namespace

class TestOutsideClose : public QObject
{
    Q_OBJECT

private slots:
    void endedFromOutside_data();
    void endedFromOutside();
};

void TestOutsideClose::endedFromOutside_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("running");   // a run is under way
    QTest::newRow("native window destroyed") << int(Destroy) << false;
    QTest::newRow("native window destroyed during a run") << int(Destroy) << true;
    QTest::newRow("window manager's close") << int(WindowManagerClose) << false;
    QTest::newRow("SIGTERM during a run") << int(Terminate) << true;
}

void TestOutsideClose::endedFromOutside()
{
    QFETCH(int, how);
    QFETCH(bool, running);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run through tests/support/underwm.sh)");
    ProgramCopy copy;
    QVERIFY(copy.ok());
    copy.setPlatform(QStringLiteral("xcb"));
    const QString first = copy.file(QStringLiteral("first.log"));
    const QString next = copy.file(QStringLiteral("next.log"));
    const QString release = copy.file(QStringLiteral("item.release"));

    QStringList vars{QStringLiteral("FWTEST_MARKER=") + first};
    if (running)
        vars << QStringLiteral("FWTEST_ACTION=run=") + release;
    auto a = copy.start(vars);
    QTRY_VERIFY_WITH_TIMEOUT(windowId(lines(first)) != 0, kStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(viewable(windowId(lines(first))), kStartMs);
    if (running)
        QTRY_VERIFY_WITH_TIMEOUT(lines(first).contains(QStringLiteral("item 1 begun")), kStartMs);

    // The program takes the end once the run has seen the stop, or once it has ended. A window
    // the X server has only just shown may miss a request sent that moment (its id answers
    // before it is the program's for every request): the request is sent again until it lands.
    const auto taken = [&] {
        return running ? lines(first).contains(QStringLiteral("stop seen")) : a->state() == QProcess::NotRunning;
    };
    QElapsedTimer waited;
    waited.start();
    do {
        if (how == Terminate)
            QCOMPARE(::kill(static_cast<pid_t>(a->processId()), SIGTERM), 0);
        else
            QVERIFY(actOnWindow(How(how), windowId(lines(first))));
    } while (!QTest::qWaitFor(taken, 3000) && waited.elapsed() < kStartMs);
    if (running) {
        QVERIFY(taken());
        QFile released(release);
        QVERIFY(released.open(QIODevice::WriteOnly));
        released.close();
    }
    QVERIFY2(a->state() == QProcess::NotRunning || a->waitForFinished(kStartMs),
             qPrintable(lines(first).join(QLatin1Char(','))));
    QCOMPARE(a->exitStatus(), QProcess::NormalExit);
    QCOMPARE(a->exitCode(), 0);
    if (running) {
        const QStringList run = lines(first);
        QVERIFY2(run.contains(QStringLiteral("item 1 done")), qPrintable(run.join(QLatin1Char(','))));
        QVERIFY2(!run.contains(QStringLiteral("item 2 begun")), qPrintable(run.join(QLatin1Char(','))));
    }

    // The next start is the program again: it shows its window and ends by itself.
    auto c = copy.start({QStringLiteral("FWTEST_ACTION=quit=200"), QStringLiteral("FWTEST_MARKER=") + next});
    QVERIFY(c->waitForFinished(kStartMs));
    QCOMPARE(c->exitCode(), 0);
    QVERIFY(lines(next).contains(QStringLiteral("shown")));
}

QTEST_GUILESS_MAIN(TestOutsideClose)
#include "tst_outsideclosex11.moc"
