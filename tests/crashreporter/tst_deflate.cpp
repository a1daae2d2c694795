// The writer's own deflate and CRC-32 against zlib: every stream inflates to its input, whatever
// the data and however the input arrives.
#include "crashreporter/zip/crc32.h"
#include "crashreporter/zip/deflate.h"
#include "zipcheck.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>

namespace {

// Hands the input out in pieces of at most chunkSize bytes and collects every write. It counts the
// writes and records the largest one. It can also fail on purpose: with failAfter = 2, writes one
// and two return true and the third returns false, though its bytes are still appended.
class BufferIo : public DeflateCompressor::Io
{
public:
    BufferIo(const QByteArray &in, size_t chunk) : input(in), chunkSize(chunk) {}
    size_t read(uint8_t *buffer, size_t maxBytes) override
    {
        // Once pos reaches the end, n is 0, which tells the compressor the input is exhausted.
        const size_t n = std::min({maxBytes, chunkSize, size_t(input.size()) - pos});
        std::memcpy(buffer, input.constData() + pos, n);
        pos += n;
        return n;
    }
    bool write(const uint8_t *data, size_t length) override
    {
        ++writes;
        maxWrite = std::max(maxWrite, length);
        output.append(reinterpret_cast<const char *>(data), int(length));
        return failAfter < 0 || writes <= failAfter;
    }
    QByteArray output;
    int writes = 0;
    int failAfter = -1;
    size_t maxWrite = 0;

private:
    // Holds only a reference, so the caller's array must outlive the object.
    const QByteArray &input;
    size_t chunkSize;
    size_t pos = 0;
};

// The fixed seed 7 makes every call return the same bytes. The chunk-size comparison and the reuse
// test rely on this. A kind not listed, such as "empty", gives an empty array.
QByteArray sample(const QString &kind)
{
    QRandomGenerator rng(7);
    QByteArray d;
    if (kind == QLatin1String("zeros")) {
        d = QByteArray(3 * 1024 * 1024, '\0');
    } else if (kind == QLatin1String("periods")) {
        // Repeats of every period from 1 to 300 bytes, each long enough for maximal matches.
        for (int period = 1; period <= 300; ++period) {
            QByteArray unit(period, '\0');
            for (char &c : unit)
                c = char(rng.bounded(256));
            // Period 1 is repeated 602 times and period 300 four times, which gives 1200 bytes.
            // Each period thus repeats for more than 258 bytes, the longest match deflate can
            // code.
            d += unit.repeated(600 / period + 2);
        }
    } else if (kind == QLatin1String("far")) {
        // Matches just inside and just beyond the 32 KB window.
        QByteArray block(32700, '\0');
        // 32700 / 4 = 8175 words fill the block exactly, so no zero bytes are left at its end.
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        QByteArray gap(70, 'g');
        // The first 4000-byte copy starts at 32770, two bytes more than the 32768-byte window
        // behind its source. The second copy follows 4100 bytes after the first.
        d = block + gap + block.left(4000) + QByteArray(100, 'h') + block.left(4000);
    } else if (kind == QLatin1String("noise")) {
        d = QByteArray(700 * 1024, '\0');
        rng.fillRange(reinterpret_cast<quint32 *>(d.data()), d.size() / 4);
    } else if (kind == QLatin1String("text")) {
        const char *words[] = {"crash", "report", "dump", "archive", "upload", "the", "a", "of", "window", "restart", "\n"};
        while (d.size() < 2 * 1024 * 1024) {
            d += words[rng.bounded(int(std::size(words)))];
            d += ' ';
        }
    } else if (kind == QLatin1String("mixed")) {
        d = sample(QStringLiteral("text")).left(300000) + sample(QStringLiteral("noise")).left(200000)
            + QByteArray(70000, 'x') + sample(QStringLiteral("periods"));
    } else if (kind == QLatin1String("byte")) {
        d = "A";
    }
    return d;
}

QByteArray compress(const QByteArray &in, size_t chunk, BufferIo **ioOut = nullptr)
{
    static uint8_t work[16384];
    // Static, so a single compressor and its work area serve every call in the run. The 16384-byte
    // work area is also the largest write that outputGoesOutInBufferChunks accepts.
    static DeflateCompressor compressor(work, sizeof work); // reused, as the writer does
    auto *io = new BufferIo(in, chunk);
    const auto status = compressor.compress(*io);
    // A failed stream turns into "failed", which then fails any comparison with real output.
    QByteArray out = status == DeflateCompressor::Status::Ok ? io->output : QByteArray("failed");
    // When the io is handed back through ioOut, the caller must delete it.
    if (ioOut)
        *ioOut = io;
    else
        delete io;
    return out;
}

} // namespace

class TestDeflate : public QObject
{
    Q_OBJECT

private slots:
    void inflatesToInput_data();
    void inflatesToInput();
    void sameStreamWhateverTheReadSizes();
    void incompressibleDataIsStored();
    void outputGoesOutInBufferChunks();
    void writeFailureEndsTheStream();
    void reusedCompressorGivesTheFreshStream();
    void streamsStayWithinTheBound_data();
    void streamsStayWithinTheBound();
    void crc32MatchesZlib();
};

void TestDeflate::inflatesToInput_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"empty", "byte", "zeros", "periods", "far", "noise", "text", "mixed"})
        QTest::newRow(kind) << kind;
}

void TestDeflate::inflatesToInput()
{
    QFETCH(QString, kind);
    const QByteArray in = sample(kind);
    const QByteArray packed = compress(in, 1 << 20);
    bool ok = false;
    const QByteArray out = zipcheck::inflateRaw(packed, &ok);
    QVERIFY(ok);
    QVERIFY(out == in);
    // 3 MiB of zeros must shrink below 8 KB, which requires long matches to be coded and not
    // stored.
    if (kind == QLatin1String("zeros"))
        QVERIFY2(packed.size() < 8 * 1024, qPrintable(QString::number(packed.size())));
}

void TestDeflate::sameStreamWhateverTheReadSizes()
{
    const QByteArray in = sample(QStringLiteral("mixed"));
    const QByteArray reference = compress(in, 1 << 20);
    // Reads of 1 or 3 bytes must not change a single output byte compared with one large read.
    for (size_t chunk : {size_t(1), size_t(3), size_t(1000), size_t(65536)})
        QVERIFY2(compress(in, chunk) == reference, qPrintable(QString::number(chunk)));
}

void TestDeflate::incompressibleDataIsStored()
{
    const QByteArray in = sample(QStringLiteral("noise"));
    const QByteArray packed = compress(in, 1 << 20);
    // Stored blocks cost 5 bytes per 32 KB or so; anything coded would cost far more.
    QVERIFY2(packed.size() <= in.size() + in.size() / 1000, qPrintable(QString::number(packed.size())));
}

void TestDeflate::outputGoesOutInBufferChunks()
{
    BufferIo *io = nullptr;
    const QByteArray in = sample(QStringLiteral("noise"));
    compress(in, 1 << 20, &io);
    QVERIFY(io->maxWrite <= 16384);
    // Noise is stored almost unchanged, so writes of at most 16384 bytes need at least 716800 /
    // 16384 = 43 calls.
    QVERIFY(io->writes >= in.size() / 16384);
    delete io;
}

void TestDeflate::writeFailureEndsTheStream()
{
    static uint8_t work[16384];
    DeflateCompressor compressor(work, sizeof work);
    const QByteArray in = sample(QStringLiteral("noise"));
    BufferIo io(in, 1 << 20);
    // Writes one and two succeed and the third fails.
    io.failAfter = 2;
    QCOMPARE(int(compressor.compress(io)), int(DeflateCompressor::Status::WriteFailed));
    QVERIFY(io.writes < 10); // it stops soon after, instead of going on compressing
    // The same compressor is fine for the next stream.
    BufferIo next(in, 1 << 20);
    // A write failure must leave the compressor usable, without a reset call in between.
    QCOMPARE(int(compressor.compress(next)), int(DeflateCompressor::Status::Ok));
}

void TestDeflate::reusedCompressorGivesTheFreshStream()
{
    // Small streams share hashes and positions with the one before (the same words, shifted), so
    // any position a stream leaves behind would be taken as a match by the next one; a large stream
    // moves the window, a failed one stops half-way.
    const QByteArray text = sample(QStringLiteral("text"));
    QList<QByteArray> inputs;
    for (int size : {1, 5, 300, 299, 4000, 3999, 9000})
        inputs << text.mid(size % 7, size);
    inputs << sample(QStringLiteral("mixed")) << text.mid(3, 200) << sample(QStringLiteral("far")) << text.mid(1, 5000)
           << QByteArray(20000, 'z') << text.mid(2, 20000) << text.left(100);
    const QByteArray noise = sample(QStringLiteral("noise"));
    static uint8_t work[16384];
    DeflateCompressor reused(work, sizeof work);
    for (int i = 0; i < inputs.size(); ++i) {
        // Just before the last input a failing stream runs. This checks that a stream cut off
        // half-way leaves nothing behind either.
        if (i == inputs.size() - 1) {
            BufferIo failing(noise, 1 << 20);
            failing.failAfter = 1;
            QCOMPARE(int(reused.compress(failing)), int(DeflateCompressor::Status::WriteFailed));
        }
        BufferIo again(inputs[i], 1 << 20);
        QCOMPARE(int(reused.compress(again)), int(DeflateCompressor::Status::Ok));
        // A new compressor for each input gives the reference stream that the reused one must
        // match byte for byte.
        uint8_t freshWork[16384];
        DeflateCompressor fresh(freshWork, sizeof freshWork);
        BufferIo first(inputs[i], 1 << 20);
        QCOMPARE(int(fresh.compress(first)), int(DeflateCompressor::Status::Ok));
        QVERIFY2(again.output == first.output, qPrintable(QString::number(i)));
    }
}

void TestDeflate::streamsStayWithinTheBound_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"empty", "byte", "zeros", "far", "noise", "mixed"})
        QTest::newRow(kind) << kind;
}

void TestDeflate::streamsStayWithinTheBound()
{
    QFETCH(QString, kind);
    const QByteArray in = sample(kind);
    const QByteArray packed = compress(in, 1 << 20);
    // Every kind, noise and the empty stream included, must fit inside the size that bound()
    // promises for its input length.
    QVERIFY(uint64_t(packed.size()) <= DeflateCompressor::bound(uint64_t(in.size())));
}

void TestDeflate::crc32MatchesZlib()
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    QCOMPARE(zipCrc32(0, reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
    QCOMPARE(zipCrc32(0, nullptr, 0), 0u);
    const QByteArray data = sample(QStringLiteral("mixed"));
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    uint32_t crc = 0;
    size_t done = 0;
    // Steps of 1, 7, 8 and 9 bytes move the start across every alignment. Chaining the running
    // value through all the pieces, 104121 bytes and then the rest, must equal zlib's result for
    // the whole array.
    for (size_t step : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(4096), size_t(100000)}) {
        crc = zipCrc32(crc, p + done, step);
        done += step;
    }
    crc = zipCrc32(crc, p + done, size_t(data.size()) - done);
    QCOMPARE(crc, zipcheck::crcOf(data));
}

QTEST_GUILESS_MAIN(TestDeflate)
#include "tst_deflate.moc"
