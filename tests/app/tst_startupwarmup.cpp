// The start-up warm-up: released, it leaves the image-format plug-ins, the registry store and
// Qt's network bearer plug-ins loaded for the whole process; never released, it ends without
// touching Qt or the machine.
#include "startupwarmup.h"

#include "tests/support/fixture.h"

#include <QFile>
#include <QTest>

namespace {
// Whether a mapping of the process's memory names `part` (loaded plug-ins; the open registry
// store, whose write-ahead log index is mapped).
bool mapped(const char *part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}
const char *const kWarmed[] = {"/imageformats/", "/registry.db-shm", "/bearer/"};
}

class TestStartupWarmup : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: nothing in this process has loaded any of it yet.
    void abandonedWithoutApplication()
    {
        TestMachine machine;
        for (const char *part : kWarmed)
            QVERIFY2(!mapped(part), part);
        {
            StartupWarmup warmup;
            // Left without applicationCreated(), as when the application object never comes.
        }
        for (const char *part : kWarmed)
            QVERIFY2(!mapped(part), part);
    }

    void releasedFillsProcessCaches()
    {
        TestMachine machine;
        StartupWarmup warmup;
        if (!warmup.running())
            QSKIP("one processor: the warm-up does not run");
        warmup.applicationCreated({QStringLiteral("Arial")});
        warmup.finish();
        QVERIFY(!warmup.running());
        for (const char *part : kWarmed)
            QVERIFY2(mapped(part), part);
        // Late calls change nothing.
        warmup.applicationCreated({QStringLiteral("Arial")});
        warmup.finish();
    }
};

QTEST_MAIN(TestStartupWarmup)
#include "tst_startupwarmup.moc"
