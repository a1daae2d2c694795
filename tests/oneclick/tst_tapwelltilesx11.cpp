// The one-click tiles on a real X display with a window manager: what the X server shows must
// be what the tiles draw (dimmed background, whole icon and texts above it). Run through
// tests/support/underwm.sh; saves the screen's and the drawn pictures of the tiles into
// $FW_SHOT_DIR, else the test's build folder.

#include "plugins/oneclick/tapwellscanwidget.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QtTest>

namespace {

// Pixels that differ by more than a rounding step.
int differences(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 3 || qAbs(qGreen(p) - qGreen(q)) > 3
                || qAbs(qBlue(p) - qBlue(q)) > 3)
                ++count;
        }
    }
    return count;
}

QString shotDir()
{
    const QString dir = qEnvironmentVariable("FW_SHOT_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

} // namespace

class TestTapwellTilesX11 : public QObject
{
    Q_OBJECT
private slots:
    void screenShowsWhatTilesDraw();
};

void TestTapwellTilesX11::screenShowsWhatTilesDraw()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display: run through underwm.sh");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tapwell tiles"));
    window.setStyleSheet(QStringLiteral("background: white;"));
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    struct Browser { const char *name, *icon; };
    const Browser browsers[] = {{"Internet Explorer", "IE"}, {"Google Chrome", "Google"}, {"Mozilla Firefox", "FireFox"}};
    QList<TapwellScanWidget *> tiles;
    for (const Browser &b : browsers) {
        auto *tile = new TapwellScanWidget(&window);
        tile->setBrowserName(QLatin1String(b.name));
        tile->setIconPath(QStringLiteral(":/Tapwell/Resources/icon_%1_100x100.png").arg(QLatin1String(b.icon)));
        tile->setDisabledIconPath(QStringLiteral(":/Tapwell/Resources/icon_%1_100x100_D.png").arg(QLatin1String(b.icon)));
        tile->setRepairState(QStringLiteral("<font style=\"font-weight:bold;font-size:16px;text-decoration:underline;\" color=#00c805>3</font> items repaired"));
        layout->addWidget(tile);
        tiles << tile;
    }
    // Dimmed, lit under the mouse, greyed.
    tiles[0]->showIdle();
    tiles[1]->showDone();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(tiles[1], &enter);
    tiles[2]->showNotInstalled();

    window.show();
    // A loaded X server exposes late; only a hang takes a minute.
    QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));

    QImage drawn, shown;
    const auto matches = [&] {
        drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        shown = window.windowHandle()->screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return differences(drawn, shown) == 0;
    };
    // The server may show the window a little after it was exposed; the picture then settles.
    QTRY_VERIFY_WITH_TIMEOUT(matches(), 10000);

    // The states change on the shown window, as the mouse crosses the tiles and a run ends:
    // each change repaints the background below icon and texts, which must stay above it.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tiles[1], &leave);
    tiles[0]->showScanning();
    QTest::qWait(50);
    tiles[0]->showDone();
    QCoreApplication::sendEvent(tiles[0], &enter);
    QTest::qWait(50);
    QCoreApplication::sendEvent(tiles[0], &leave);
    QCoreApplication::sendEvent(tiles[1], &enter);
    // Small updates of the widgets above the background: texts and the turning ring.
    for (int i = 0; i < 5; ++i) {
        for (TapwellScanWidget *tile : tiles)
            tile->setRepairState(QStringLiteral("%1 items to be repaired").arg(i));
        QTest::qWait(30);
    }
    tiles[0]->showScanning();
    QTest::qWait(300);
    tiles[0]->showIdle();
    QTRY_VERIFY_WITH_TIMEOUT(matches(), 10000);
    QVERIFY(drawn.save(shotDir() + "/tapwell_tiles_drawn.png"));
    QVERIFY(shown.save(shotDir() + "/tapwell_tiles_x11.png"));

    // The icons are whole on the screen, not dimmed with the background below them.
    for (int i = 0; i < 3; ++i) {
        const QLabel *icon = tiles[i]->findChild<QLabel *>(QStringLiteral("label_icon"));
        const QImage picture = icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint inIcon(50, 50);
        QCOMPARE(picture.pixelColor(inIcon).alpha(), 255);
        const QPoint onScreen = icon->mapTo(&window, inIcon);
        QCOMPARE(QColor(shown.pixel(onScreen)).rgb(), picture.pixelColor(inIcon).rgb());
    }
}

QTEST_MAIN(TestTapwellTilesX11)
#include "tst_tapwelltilesx11.moc"
