// The one writer behind every rewrite of a user's file: the old file stays whole unless the new
// one was written completely, and a read-only file is never replaced.
#include "platform/savefile.h"

#include "tests/support/filesizelimit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
}

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesOrKeepsTheOldFile_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<qint64>("sizeLimit");   // 0: none
        QTest::addColumn<bool>("saved");

        const QByteArray big(8 * 1024, 'x');   // fits the write buffer
        QTest::newRow("new file") << QByteArray() << QByteArray("new") << false << qint64(0) << true;
        QTest::newRow("replaced") << QByteArray("old") << QByteArray("new") << false << qint64(0) << true;
        QTest::newRow("emptied") << QByteArray("old") << QByteArray() << false << qint64(0) << true;
        // The write fails only when the buffer is flushed: commit() would still replace the file.
        QTest::newRow("short write") << QByteArray("old") << big << false << qint64(1024) << false;
        QTest::newRow("read-only") << QByteArray("old") << QByteArray("new") << true << qint64(0) << false;
    }

    void replacesOrKeepsTheOldFile()
    {
        QFETCH(QByteArray, old);
        QFETCH(QByteArray, data);
        QFETCH(bool, readOnly);
        QFETCH(qint64, sizeLimit);
        QFETCH(bool, saved);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.js"));
        const bool existed = !old.isNull();
        if (existed)
            QVERIFY(write(path, old));
        if (readOnly)
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        QString error;
        const auto save = [&] { return platform::saveFileAtomically(path, data, &error); };
        const bool ok = sizeLimit ? withFileSizeLimit(rlim_t(sizeLimit), save) : save();

        QCOMPARE(ok, saved);
        QCOMPARE(error.isEmpty(), saved);
        QCOMPARE(contents(path), saved ? data : old);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), existed || saved ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
