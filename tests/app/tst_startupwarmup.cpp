// The start-up warm-up: released, it leaves the image-format plug-ins loaded for the whole
// process; never released, it ends without touching Qt.
#include "startupwarmup.h"

#include <QFile>
#include <QTest>

namespace {
bool imageFormatPluginsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}
}

class TestStartupWarmup : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: nothing in this process has loaded an image plug-in yet.
    void abandonedWithoutApplication()
    {
        QVERIFY(!imageFormatPluginsMapped());
        {
            StartupWarmup warmup;
            // Left without applicationCreated(), as when the application object never comes.
        }
        QVERIFY(!imageFormatPluginsMapped());
    }

    void releasedFillsProcessCaches()
    {
        StartupWarmup warmup;
        if (!warmup.running())
            QSKIP("one processor: the warm-up does not run");
        warmup.applicationCreated({QStringLiteral("Arial")});
        warmup.finish();
        QVERIFY(!warmup.running());
        QVERIFY(imageFormatPluginsMapped());
        // Late calls change nothing.
        warmup.applicationCreated({QStringLiteral("Arial")});
        warmup.finish();
    }
};

QTEST_MAIN(TestStartupWarmup)
#include "tst_startupwarmup.moc"
