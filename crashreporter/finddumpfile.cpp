#include "finddumpfile.h"
#include "crashreporter/logging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTextCodec>

namespace {

// UTF-8 whose undecodable bytes become lone surrogates U+DC80..U+DCFF and back, so a file name
// survives the trip through QString byte for byte.
class LosslessUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (lossless file names)"); }
    // Not UTF-8's own number: Qt checks names strictly for that one and skips what fails.
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *) const override
    {
        const auto *s = reinterpret_cast<const unsigned char *>(in);
        QString out;
        out.reserve(length);
        int i = 0;
        while (i < length) {
            const int n = sequenceLength(s + i, length - i);
            if (n == 0) {
                out += QChar(0xDC00 + s[i]);
                ++i;
                continue;
            }
            out += QString::fromUtf8(in + i, n);
            i += n;
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *) const override
    {
        QByteArray out;
        out.reserve(length);
        int start = 0; // start of the run of ordinary text not yet converted
        for (int i = 0; i < length; ++i) {
            const ushort u = in[i].unicode();
            const bool pair = QChar::isHighSurrogate(u) && i + 1 < length && in[i + 1].isLowSurrogate();
            if (pair) {
                ++i;
                continue;
            }
            if (u >= 0xDC80 && u <= 0xDCFF) {
                out += QString(in + start, i - start).toUtf8();
                out += char(u - 0xDC00);
                start = i + 1;
            }
        }
        out += QString(in + start, length - start).toUtf8();
        return out;
    }

private:
    // The length of the well-formed UTF-8 sequence at s, 0 when there is none.
    static int sequenceLength(const unsigned char *s, int available)
    {
        const unsigned c = s[0];
        if (c < 0x80)
            return 1;
        int n = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0)
                low = 0xA0; // no overlong forms
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F; // nothing past U+10FFFF
        } else {
            return 0;
        }
        if (available < n || s[1] < low || s[1] > high)
            return 0;
        for (int k = 2; k < n; ++k) {
            if (s[k] < 0x80 || s[k] > 0xBF)
                return 0;
        }
        return n;
    }
};

} // namespace

void useLosslessFileNames()
{
    static QTextCodec *const codec = new LosslessUtf8Codec; // Qt keeps and deletes its codecs
    QTextCodec::setCodecForLocale(codec);
}

QString reporterFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).absolutePath();
}

bool FindDumpFile(QFileInfoList &dumps)
{
    const QDir dir(reporterFolder());
    qCDebug(lcCrashReporter).noquote() << "Application path:" << dir.absolutePath();
    // Matched by hand: Qt's wildcard filter fails on a name that holds an undecodable byte.
    dumps.clear();
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().endsWith(QLatin1String(".dmp"), Qt::CaseInsensitive))
            dumps << entry;
    }
    return !dumps.isEmpty();
}
