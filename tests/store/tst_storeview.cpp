// The store's model, page widget and tiles against a local maker's server: the catalogue
// request, the states and pages, the rows and tiles, the pictures, the advertisement strip and
// every link, opened through a URL handler of the test.

#include "tests/support/fixture.h"
#include "storeserver.h"

#include "controls/versioninfo.h"
#include "plugins/store/listviewitemwidget.h"
#include "plugins/store/mylistviewmodel.h"
#include "plugins/store/shopmerewidget.h"
#include "plugins/store/storelinks.h"
#include "shell/languagetranslator.h"
#include "shell/mainsetting.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMovie>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kCatalogue = "/software/shopmere.php";

QByteArray png(const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return pngData(image);
}

QByteArray jsonText(const QString &s)
{
    QByteArray out = "\"";
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += '\\';
        out += QString(c).toUtf8();
    }
    return out + "\"";
}

struct Product {
    QString id, name, users = QStringLiteral("1500"), pic, logo, badge, link, desc, buy, download;
    bool complete = true;   // false: "downloadurl" is missing

    QByteArray json() const
    {
        QByteArray j = "{\"id\": " + jsonText(id) + ", \"productname\": " + jsonText(name)
                       + ", \"usenum\": " + users.toUtf8() + ", \"picurl\": " + jsonText(pic)
                       + ", \"logopic\": " + jsonText(logo) + ", \"propic\": \"\", \"freepic\": "
                       + jsonText(badge) + ", \"linkurl\": " + jsonText(link) + ", \"desc\": "
                       + jsonText(desc) + ", \"buyurl\": " + jsonText(buy);
        if (complete)
            j += ", \"downloadurl\": " + jsonText(download);
        return j + "}";
    }
};

Product product(int n)
{
    Product p;
    p.id = QString::number(1000 + n);
    p.name = QStringLiteral("Product %1").arg(n);
    p.link = QStringLiteral("http://shop.example/p%1").arg(n);
    p.desc = QStringLiteral("Description of product %1").arg(n);
    p.buy = QStringLiteral("https://shop.example/buy%1").arg(n);
    p.download = QStringLiteral("http://shop.example/dl%1.exe").arg(n);
    return p;
}

QByteArray catalogue(const QStringList &ads, const QList<Product> &products)
{
    QByteArrayList a, p;
    for (const QString &ad : ads)
        a << jsonText(ad);
    for (const Product &pr : products)
        p << pr.json();
    return "{\"freead\": [" + a.join(", ") + "], \"productlist\": [" + p.join(", ") + "]}";
}

QList<Product> products(int count)
{
    QList<Product> list;
    for (int i = 1; i <= count; ++i)
        list << product(i);
    return list;
}

// The page widget as the store tab shows it.
std::unique_ptr<ShopmereWidget> makeWidget()
{
    auto widget = std::make_unique<ShopmereWidget>(nullptr);
    widget->resize(750, 461);
    widget->show();
    return widget;
}

QStackedWidget *pages(ShopmereWidget *w)
{
    return w->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
}

QListView *listView(ShopmereWidget *w)
{
    return w->findChild<QListView *>(QStringLiteral("listView"));
}

QLabel *child(QWidget *w, const char *name)
{
    return w->findChild<QLabel *>(QLatin1String(name));
}

bool hasPicture(QWidget *w, const char *name)
{
    return !child(w, name)->pixmap(Qt::ReturnByValue).isNull();
}

QStringList s_messages;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_messages << text;
}

// The tiles the view holds now (dropped ones are gone once deferred deletes ran).
QList<ListViewItemWidget *> tiles(ShopmereWidget *w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return listView(w)->viewport()->findChildren<ListViewItemWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

// This process's resident memory in KiB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A server that misbehaves on one path: streams without end, declares and streams a huge body,
// or trickles a body a byte at a time. Other paths get the store server's answers. It writes
// only while the socket's queue is short, so what it sent is what the client took.
class MisbehavingServer : public StoreServer
{
public:
    enum Mode { Endless, Huge, Trickle };

    MisbehavingServer(const QByteArray &path, Mode mode, const QByteArray &body = QByteArray())
        : m_path(path), m_mode(mode), m_body(body)
    {
    }

    qint64 sent() const { return m_sent; }
    // Requests of the misbehaving path.
    int hits() const { return m_hits; }

protected:
    void received(QTcpSocket *socket, const Request &request) override
    {
        if (request.path != m_path) {
            StoreServer::received(socket, request);
            return;
        }
        ++m_hits;
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (m_mode == Huge)
            head += "Content-Length: 419430400\r\n";   // 400 MiB
        if (m_mode == Trickle)
            head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
        socket->write(head + "\r\n");
        QPointer<QTcpSocket> guarded(socket);
        if (m_mode == Trickle) {
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [this, guarded, timer] {
                if (!guarded || m_trickled >= m_body.size()) {
                    timer->stop();
                    return;
                }
                m_sent += guarded->write(m_body.mid(m_trickled++, 1));
            });
            timer->start(100);
            return;
        }
        const auto more = [this, guarded] {
            static const QByteArray chunk(64 * 1024, 'x');
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState
                && guarded->bytesToWrite() < chunk.size())
                m_sent += guarded->write(chunk);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

private:
    QByteArray m_path;
    Mode m_mode;
    QByteArray m_body;
    int m_trickled = 0;
    int m_hits = 0;
    qint64 m_sent = 0;
};

} // namespace

class TestStoreView : public QObject
{
    Q_OBJECT
public slots:
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestBodyAndHeaders_data();
    void requestBodyAndHeaders();
    void noSecondRequest();
    void replies_data();
    void replies();
    void connectionRefused();
    void silentServerFails();
    void retryAfterPartialReply();
    void oversizedOrEndlessReplies_data();
    void oversizedOrEndlessReplies();
    void hugeTextsAreCut();
    void tilesAndPictures();
    void advertisementStrip_data();
    void advertisementStrip();
    void advertisementRotation();
    void advertisementLinks_data();
    void advertisementLinks();
    void tileLinks_data();
    void tileLinks();
    void signSuffixSetting();
    void hoverPanel();
    void quickCrossing();
    void droppedWhileLoading();

private:
    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<StoreServer> m_server;
    QList<QUrl> m_opened;
};

void TestStoreView::initTestCase()
{
    m_machine = std::make_unique<TestMachine>(QStringLiteral("win7x64"));
    QVERIFY(m_machine->isValid());
    m_server = std::make_unique<StoreServer>();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
}

void TestStoreView::init()
{
    m_server->clearRequests();
    m_opened.clear();
}

void TestStoreView::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestStoreView::requestBodyAndHeaders_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QByteArray>("body");
    // Before the main window loads English the language is still empty. Rows run in order: the
    // language cannot be unset once loaded.
    QTest::newRow("first request") << QString() << 0
        << QByteArray("pdt_name=fixwrightTool&pdt_version=2.0.0&sys_version=WIN7&pdlang="
                      "&encrypt_code=&encrypt_type=decodestr");
    QTest::newRow("64-bit process") << QString() << 9
        << QByteArray("pdt_name=fixwrightTool&pdt_version=2.0.0&sys_version=WIN764&pdlang="
                      "&encrypt_code=&encrypt_type=decodestr");
    QTest::newRow("english loaded") << QStringLiteral("english") << 0
        << QByteArray("pdt_name=fixwrightTool&pdt_version=2.0.0&sys_version=WIN7&pdlang=english"
                      "&encrypt_code=&encrypt_type=decodestr");
}

void TestStoreView::requestBodyAndHeaders()
{
    QFETCH(QString, language);
    QFETCH(int, architecture);
    QFETCH(QByteArray, body);

    if (!language.isEmpty()) {
        LanguageTranslator::instance()->setCurrentLanguage(language);
        QCOMPARE(LanguageTranslator::instance()->currentLanguage(), language);
    }
    m_machine->setValue(QStringLiteral("Process/Architecture"), architecture);
    m_server->hold(kCatalogue);
    auto widget = makeWidget();
    widget->startLoading();
    m_machine->setValue(QStringLiteral("Process/Architecture"), 0);
    QCOMPARE(pages(widget.get())->currentIndex(), 0);
    QCOMPARE(widget->model()->state(), int(MyListViewModel::StateRunning));

    QTRY_COMPARE(m_server->requests().size(), 1);
    const StoreServer::Request r = m_server->requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, kCatalogue);
    QCOMPARE(r.body, body);
    QCOMPARE(r.header("content-length"), QByteArray::number(body.size()));
    // The form type that Qt puts on a body without a type of its own; nothing else of ours.
    QCOMPARE(r.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    const QSet<QByteArray> standard = {"host", "content-type", "content-length", "connection",
                                       "accept-encoding", "accept-language", "user-agent"};
    for (const auto &h : r.headers)
        QVERIFY2(standard.contains(h.first), h.first.constData());
}

void TestStoreView::noSecondRequest()
{
    // While a request runs, and after a catalogue loaded, choosing the tab sends nothing.
    m_server->hold(kCatalogue);
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(m_server->requests().size(), 1);
    widget->startLoading();
    QTest::qWait(200);
    QCOMPARE(m_server->requests().size(), 1);

    m_server->answer(kCatalogue, 200, catalogue({}, products(1)));
    auto loaded = makeWidget();
    loaded->startLoading();
    QTRY_COMPARE(loaded->model()->state(), int(MyListViewModel::StateLoaded));
    loaded->startLoading();
    QTest::qWait(200);
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(pages(loaded.get())->currentIndex(), 1);
}

void TestStoreView::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("resets");

    QList<Product> partial = products(3);
    partial[1].complete = false;
    const int loaded = MyListViewModel::StateLoaded;
    const int failed = MyListViewModel::StateFailed;
    QTest::newRow("good") << 200 << catalogue({QStringLiteral("A")}, products(2)) << loaded << 2 << 1;
    QTest::newRow("no products") << 200 << catalogue({}, {}) << loaded << 0 << 0;
    QTest::newRow("partial: second product incomplete") << 200 << catalogue({}, partial) << failed << 1 << 1;
    QTest::newRow("garbage") << 200 << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 18) << failed << 0 << 0;
    QTest::newRow("empty body") << 200 << QByteArray() << failed << 0 << 0;
    QTest::newRow("server error with a catalogue") << 500 << catalogue({}, products(2)) << failed << 0 << 0;
    QTest::newRow("not found") << 404 << QByteArray("<html>not found</html>") << failed << 0 << 0;
}

void TestStoreView::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(int, state);
    QFETCH(int, rows);
    QFETCH(int, resets);

    m_server->answer(kCatalogue, status, reply);
    auto widget = makeWidget();
    MyListViewModel *model = widget->model();
    QSignalSpy finished(model, &MyListViewModel::initfinished_signal);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QMovie *movie = child(widget.get(), "label_load_gif")->movie();
    QVERIFY(movie);
    widget->startLoading();
    // The loading page turns its movie until the result shows.
    QCOMPARE(movie->state(), QMovie::Running);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(movie->state(), QMovie::NotRunning);
    QCOMPARE(finished.first().first().toInt(), state);
    QCOMPARE(model->state(), state);
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(reset.size(), resets);
    QCOMPARE(pages(widget.get())->currentIndex(), state == MyListViewModel::StateLoaded ? 1 : 2);
    // The display role carries the product name; every other role nothing.
    if (rows > 0) {
        QCOMPARE(model->index(0).data().toString(), QStringLiteral("Product 1"));
        QVERIFY(!model->index(0).data(Qt::DecorationRole).isValid());
    }
    QVERIFY(!model->index(rows).data().isValid());
}

void TestStoreView::connectionRefused()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:" + QByteArray::number(port));
    auto widget = makeWidget();
    widget->startLoading();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateFailed));
    QCOMPARE(pages(widget.get())->currentIndex(), 2);
    QVERIFY(!widget->findChild<QFrame *>(QStringLiteral("frame_advertise"))->isVisible());
}

void TestStoreView::silentServerFails()
{
    // A server that accepts and never answers: the request ends by its time limit on the
    // failure page, from which the user can retry.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:" + QByteArray::number(silent.serverPort()));
    const int previous = MyListViewModel::transferTimeout();
    MyListViewModel::setTransferTimeout(300);
    auto widget = makeWidget();
    widget->startLoading();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    QTRY_COMPARE_WITH_TIMEOUT(widget->model()->state(), int(MyListViewModel::StateFailed), 5000);
    MyListViewModel::setTransferTimeout(previous);
    QCOMPARE(pages(widget.get())->currentIndex(), 2);
}

void TestStoreView::retryAfterPartialReply()
{
    // A first reply that fails after three products; the retry's reply holds one product. The
    // view must end with that one row only, and the strip with the retry's texts only.
    QList<Product> first = products(4);
    first[3].complete = false;
    m_server->answer(kCatalogue, 200, catalogue({QStringLiteral("old")}, first));
    auto widget = makeWidget();
    MyListViewModel *model = widget->model();
    widget->startLoading();
    QTRY_COMPARE(model->state(), int(MyListViewModel::StateFailed));
    QCOMPARE(model->rowCount(), 3);
    pages(widget.get())->setCurrentIndex(1);   // let the view make the three tiles
    widget->grab();
    QCOMPARE(tiles(widget.get()).size(), 3);
    pages(widget.get())->setCurrentIndex(2);

    m_server->hold(kCatalogue);
    widget->startLoading();
    QCOMPARE(pages(widget.get())->currentIndex(), 0);
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(tiles(widget.get()).isEmpty());   // the view dropped the old rows with the list
    QTRY_COMPARE(m_server->requests().size(), 2);
    QVERIFY(m_server->requests().last().body.contains(
        "&pdlang=" + LanguageTranslator::instance()->currentLanguage().toUtf8() + "&"));

    widget->startLoading();   // still running: nothing more is sent
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 2);

    m_server->release(kCatalogue, 200, catalogue({QStringLiteral("new")}, {product(9)}));
    QTRY_COMPARE(model->state(), int(MyListViewModel::StateLoaded));
    QCOMPARE(pages(widget.get())->currentIndex(), 1);
    QCOMPARE(model->rowCount(), 1);
    widget->grab();
    const QList<ListViewItemWidget *> now = tiles(widget.get());
    QCOMPARE(now.size(), 1);
    QCOMPARE(now.first()->productData()->productname, QStringLiteral("Product 9"));
    QCOMPARE(widget->advertisements(), QStringList(QStringLiteral("new")));
    QCOMPARE(child(widget.get(), "label_show_ad_text")->text(), QStringLiteral("new"));
}

void TestStoreView::oversizedOrEndlessReplies_data()
{
    QTest::addColumn<bool>("picture");   // the misbehaving reply: a picture, else the catalogue
    QTest::addColumn<int>("mode");
    QTest::newRow("catalogue streams without end") << false << int(MisbehavingServer::Endless);
    QTest::newRow("catalogue of 400 MiB") << false << int(MisbehavingServer::Huge);
    QTest::newRow("catalogue trickles") << false << int(MisbehavingServer::Trickle);
    QTest::newRow("picture streams without end") << true << int(MisbehavingServer::Endless);
    QTest::newRow("picture of 400 MiB") << true << int(MisbehavingServer::Huge);
    QTest::newRow("picture trickles") << true << int(MisbehavingServer::Trickle);
}

void TestStoreView::oversizedOrEndlessReplies()
{
    // Past its size limit or its total time a reply ends, with the memory it took bounded: a
    // catalogue on the failure page (from which a retry works), a picture as no picture.
    QFETCH(bool, picture);
    QFETCH(int, mode);
    const QByteArray path = picture ? QByteArray("/img/bad.png") : kCatalogue;
    Product withPicture = product(1);
    // A trickled catalogue would be good if it ever arrived.
    const QByteArray good = catalogue({QStringLiteral("ad")}, {withPicture});
    MisbehavingServer server(path, MisbehavingServer::Mode(mode), picture ? png(Qt::red, QSize(40, 40)) : good);
    withPicture.pic = QString::fromLatin1(server.baseUrl() + path);
    server.answer(kCatalogue, 200, catalogue({QStringLiteral("ad")}, {withPicture}));
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());
    // The trickle sends a byte every 100 ms, well inside the silence limit; the total limit
    // ends it.
    const int previousTotal = MyListViewModel::totalTimeout();
    MyListViewModel::setTotalTimeout(1500);
    const qint64 rssBefore = residentKb();

    auto widget = makeWidget();
    widget->startLoading();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    if (picture) {
        QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
        widget->grab();   // the view makes the tile, which fetches its picture
        QTRY_COMPARE(server.hits(), 1);
        QList<ListViewItemWidget *> made = tiles(widget.get());
        QCOMPARE(made.size(), 1);
        // The download ends (its manager goes with it) without a picture.
        QTRY_VERIFY_WITH_TIMEOUT(!made.first()->findChild<QNetworkAccessManager *>(), 10000);
        QVERIFY(!hasPicture(made.first(), "page_normal_big_pixel"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(widget->model()->state(), int(MyListViewModel::StateFailed), 10000);
        QCOMPARE(pages(widget.get())->currentIndex(), 2);
    }
    MyListViewModel::setTotalTimeout(previousTotal);
    const qint64 limit = picture ? MyListViewModel::kPictureLimit : MyListViewModel::kCatalogueLimit;
    // What was taken is the limit and what the socket buffers held, never the stream.
    QVERIFY2(server.sent() <= limit + 16 * 1024 * 1024, qPrintable(QString::number(server.sent())));
    QVERIFY2(residentKb() - rssBefore < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(residentKb() - rssBefore)));
    if (mode == MisbehavingServer::Trickle)
        QVERIFY(server.sent() < (picture ? png(Qt::red, QSize(40, 40)) : good).size());

    if (!picture) {
        // The retry reaches a server that answers.
        m_server->answer(kCatalogue, 200, catalogue({}, products(2)));
        widget->startLoading();
        QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
        QCOMPARE(widget->model()->rowCount(), 2);
    }
}

void TestStoreView::hugeTextsAreCut()
{
    // A catalogue within its size limit may still carry texts far too long to lay out: each
    // text shown is cut and elided, so what is laid out stays small.
    const QString longText(300 * 1024, QLatin1Char('w'));
    Product p = product(1);
    p.name = longText;
    p.desc = longText;
    m_server->answer(kCatalogue, 200, catalogue({longText, QStringLiteral("short")}, {p}));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    widget->grab();

    const QString cut = longText.left(MyListViewModel::kShownTextLimit - 1) + QChar(0x2026);
    QCOMPARE(widget->advertisements(), QStringList({cut, QStringLiteral("short")}));
    QCOMPARE(child(widget.get(), "label_show_ad_text")->text(), cut);
    const QList<ListViewItemWidget *> made = tiles(widget.get());
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first()->productData()->productname, cut);
    QCOMPARE(made.first()->productData()->desc, cut);
    QCOMPARE(child(made.first(), "page_normal_label_pd_name")->text(), cut);
}

void TestStoreView::tilesAndPictures()
{
    m_server->answer("/img/pic1.png", 200, png(Qt::red, QSize(220, 100)));
    m_server->answer("/img/badge1.png", 200, png(Qt::green, QSize(41, 47)));
    m_server->answer("/img/logo1.png", 200, png(Qt::blue, QSize(48, 48)));
    m_server->answer("/img/notapicture.png", 200, "<html>error page</html>");
    const QString base = QString::fromLatin1(m_server->baseUrl());
    // A real picture behind a file address: it must stay unread, not merely fail to load.
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QString localPicture = local.filePath(QStringLiteral("logo.png"));
    QVERIFY(QImage(48, 48, QImage::Format_ARGB32).save(localPicture, "PNG"));
    QList<Product> list = products(3);
    list[0].pic = base + QStringLiteral("/img/pic1.png");
    list[0].badge = base + QStringLiteral("/img/badge1.png");
    list[0].logo = base + QStringLiteral("/img/logo1.png");
    list[1].pic = base + QStringLiteral("/img/missing.png");             // 404
    list[1].badge = base + QStringLiteral("/img/notapicture.png");       // not an image
    list[1].logo = QUrl::fromLocalFile(localPicture).toString();        // never fetched
    list[2].pic = QStringLiteral("ftp://127.0.0.1/x.png");               // never fetched
    list[2].users = QStringLiteral("0");
    m_server->answer(kCatalogue, 200, catalogue({}, list));

    auto widget = std::make_unique<ShopmereWidget>(nullptr);
    widget->resize(750, 461);
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    QVERIFY(tiles(widget.get()).isEmpty());   // made only when the view paints the rows
    widget->show();
    widget->grab();
    const QList<ListViewItemWidget *> made = tiles(widget.get());
    QCOMPARE(made.size(), 3);
    QListView *view = listView(widget.get());
    for (int row = 0; row < 3; ++row) {
        auto *tile = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(row)));
        QVERIFY(tile);
        QCOMPARE(tile->productData(), widget->model()->products().at(row));
        QCOMPARE(tile->geometry(), view->visualRect(widget->model()->index(row)));
    }
    QCOMPARE(view->visualRect(widget->model()->index(0)).size(), QSize(240, 160));
    QVERIFY(view->visualRect(widget->model()->index(2)).left() >= 480);   // three to a row

    auto *first = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(0)));
    auto *second = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(1)));
    auto *third = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(2)));
    QCOMPARE(child(first, "page_normal_label_pd_name")->text(), QStringLiteral("Product 1"));
    QCOMPARE(child(first, "page_normal_label_pd_users")->text(), QStringLiteral("1,500+ Users"));
    QCOMPARE(child(third, "page_normal_label_pd_users")->text(), QString());
    QCOMPARE(child(first, "page_hover_label_pd_name")->text(), QStringLiteral("Product 1"));
    QCOMPARE(child(first, "page_hover_label_pd_desc")->text(), QStringLiteral("Description of product 1"));

    QTRY_VERIFY(hasPicture(first, "page_normal_big_pixel"));
    QTRY_VERIFY(hasPicture(first, "label_discount"));
    QTRY_VERIFY(hasPicture(first, "page_hover_label_pd_icon"));
    QCOMPARE(child(first, "page_normal_big_pixel")->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5),
             QColor(Qt::red));

    // Only web addresses were fetched: three pictures of the first tile and two of the second.
    QTRY_COMPARE(m_server->requests().size(), 1 + 3 + 2);
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 6);
    for (const char *name : {"page_normal_big_pixel", "label_discount", "page_hover_label_pd_icon"}) {
        QVERIFY2(!hasPicture(second, name), name);
        QVERIFY2(!hasPicture(third, name), name);
    }
    // Painting again makes no new tiles.
    widget->grab();
    QCOMPARE(tiles(widget.get()), made);
}

void TestStoreView::advertisementStrip_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("ads");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("rotates");
    QTest::newRow("two texts") << 200 << QStringList({QStringLiteral("A"), QStringLiteral("B")}) << true << true;
    QTest::newRow("one text") << 200 << QStringList({QStringLiteral("A")}) << true << false;
    QTest::newRow("no text") << 200 << QStringList() << false << false;
    QTest::newRow("failure") << 500 << QStringList({QStringLiteral("A"), QStringLiteral("B")}) << false << false;
}

void TestStoreView::advertisementStrip()
{
    QFETCH(int, status);
    QFETCH(QStringList, ads);
    QFETCH(bool, visible);
    QFETCH(bool, rotates);

    m_server->answer(kCatalogue, status, catalogue(ads, products(1)));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_VERIFY(widget->model()->state() != MyListViewModel::StateRunning);
    QCOMPARE(widget->findChild<QFrame *>(QStringLiteral("frame_advertise"))->isVisible(), visible);
    if (visible)
        QCOMPARE(child(widget.get(), "label_show_ad_text")->text(), ads.first());
    QTimer *timer = widget->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timer && timer->isActive(), rotates);
    if (rotates)
        QCOMPARE(timer->interval(), 5000);
}

namespace {
// Notes the label's vertical position at every move, with the text it showed then.
class MoveRecorder : public QObject
{
public:
    QList<QPair<QString, int>> moves;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move) {
            auto *label = static_cast<QLabel *>(watched);
            moves.append(qMakePair(label->text(), label->y()));
        }
        return false;
    }
};
} // namespace

void TestStoreView::advertisementRotation()
{
    const QStringList ads = {QStringLiteral("first"), QStringLiteral("<a href=\"http://x.example/\">second</a>"),
                             QStringLiteral("third")};
    m_server->answer(kCatalogue, 200, catalogue(ads, {}));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    QLabel *label = child(widget.get(), "label_show_ad_text");
    QCOMPARE(label->text(), ads[0]);
    QTimer *timer = widget->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(timer);
    timer->stop();   // stepped by hand below; every 5 s in the product
    MoveRecorder recorder;
    label->installEventFilter(&recorder);

    // Each step: the text slides up out of the strip, the next one slides in from below.
    const QStringList expected = {ads[1], ads[2], ads[0], ads[1]};
    for (const QString &next : expected) {
        const QString before = label->text();
        recorder.moves.clear();
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), next, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(label->pos(), QPoint(0, 0), 3000);
        bool outBefore = false, inAfter = false;
        for (const auto &move : recorder.moves) {
            outBefore |= move.first == before && move.second < 0;
            inAfter |= move.first == next && move.second > 0;
        }
        QVERIFY(outBefore);
        QVERIFY(inAfter);
    }
}

void TestStoreView::advertisementLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened");
    QTest::newRow("http") << QStringLiteral("http://shop.example/sale?a=1") << QStringLiteral("http://shop.example/sale?a=1");
    QTest::newRow("https, tolerant") << QStringLiteral("https://shop.example/a b") << QStringLiteral("https://shop.example/a%20b");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("mailto") << QStringLiteral("mailto:a@b.example") << QString();
    QTest::newRow("no scheme") << QStringLiteral("www.shop.example") << QString();
    QTest::newRow("no host") << QStringLiteral("http:///path") << QString();
}

void TestStoreView::advertisementLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    m_server->answer(kCatalogue, 200, catalogue({QStringLiteral("<a href=\"x\">sale</a>")}, {}));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    emit child(widget.get(), "label_show_ad_text")->linkActivated(link);
    if (opened.isEmpty())
        QVERIFY(m_opened.isEmpty());
    else
        QCOMPARE(m_opened, QList<QUrl>({QUrl(opened)}));
}

void TestStoreView::tileLinks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("opened");

    const QString sign = ListViewItemWidget::md5Hex(QStringLiteral("1001") + QLatin1String(kBuySignSuffix));
    QTest::newRow("buy") << "btn_buy_now" << "1001" << "https://shop.example/buy"
                         << "https://shop.example/buy?affid=client&signcode=" + sign + "&from_ols=FWT&user=";
    QTest::newRow("buy, url with a query") << "btn_buy_now" << "1001" << "https://shop.example/buy?p=7"
                                           << "https://shop.example/buy?p=7?affid=client&signcode=" + sign
                                                  + "&from_ols=FWT&user=";
    QTest::newRow("buy, not a web url") << "btn_buy_now" << "1001" << "javascript:alert(1)//" << QString();
    QTest::newRow("buy, empty url") << "btn_buy_now" << "1001" << "" << QString();
    QTest::newRow("download") << "btn_download" << "1" << "http://shop.example/setup.exe"
                              << "http://shop.example/setup.exe";
    QTest::newRow("download, file url") << "btn_download" << "1" << "file:///bin/sh" << QString();
}

void TestStoreView::tileLinks()
{
    QFETCH(QString, button);
    QFETCH(QString, id);
    QFETCH(QString, url);
    QFETCH(QString, opened);

    auto data = AppStoreDataPtr::create();
    data->id = id;
    data->buyurl = url;
    data->downloadurl = url;
    ListViewItemWidget tile;
    tile.setProductData(data);
    tile.show();
    QTest::mouseClick(tile.findChild<QPushButton *>(button), Qt::LeftButton);
    if (opened.isEmpty())
        QVERIFY(m_opened.isEmpty());
    else
        QCOMPARE(m_opened, QList<QUrl>({QUrl(opened, QUrl::TolerantMode)}));
}

void TestStoreView::signSuffixSetting()
{
    QCOMPARE(ListViewItemWidget::md5Hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(int(qstrlen(kBuySignSuffix)), 6);

    // The setting replaces the built-in suffix; neither ever reaches the log.
    auto data = AppStoreDataPtr::create();
    data->id = QStringLiteral("1001");
    data->buyurl = QStringLiteral("https://shop.example/buy");
    ListViewItemWidget tile;
    tile.setProductData(data);
    tile.show();
    QSettings *settings = MainSetting::mainSettingObj();
    settings->setValue(QStringLiteral("store/sign_suffix"), QStringLiteral("Zq8Wx2"));
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    QTest::mouseClick(tile.findChild<QPushButton *>(QStringLiteral("btn_buy_now")), Qt::LeftButton);
    tile.btnClick();
    qInstallMessageHandler(previous);
    settings->remove(QStringLiteral("store/sign_suffix"));

    QCOMPARE(m_opened, QList<QUrl>({QUrl(QStringLiteral("https://shop.example/buy?affid=client&signcode=")
                                         + ListViewItemWidget::md5Hex(QStringLiteral("1001Zq8Wx2"))
                                         + QStringLiteral("&from_ols=FWT&user="))}));
    QCOMPARE(s_messages, QStringList(QStringLiteral("btnclicked")));
}

void TestStoreView::hoverPanel()
{
    auto data = AppStoreDataPtr::create();
    data->linkurl = QStringLiteral("http://shop.example/product");
    ListViewItemWidget tile;
    tile.setProductData(data);
    tile.show();
    QWidget *panel = tile.hoverPanel();
    QCOMPARE(panel->geometry(), QRect(1, 160, 238, 158));
    QCOMPARE(panel->cursor().shape(), Qt::PointingHandCursor);

    // A press on the face while the panel is down opens nothing.
    QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QVERIFY(m_opened.isEmpty());

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&tile, &enter);
    QTest::qWait(150);
    QCOMPARE(panel->pos(), QPoint(1, 160));   // not before the mouse rested 500 ms
    QTRY_VERIFY(panel->pos().y() < 158);
    QVERIFY(tile.isPanelUp());
    QTRY_COMPARE(panel->pos(), QPoint(1, 1));

    // The raised panel opens the product page; its own buttons do not reach the tile.
    QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QCOMPARE(m_opened, QList<QUrl>({QUrl(QStringLiteral("http://shop.example/product"))}));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    QVERIFY(!tile.isPanelUp());
    QTRY_COMPARE(panel->pos(), QPoint(1, 160));
    m_opened.clear();
    QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QVERIFY(m_opened.isEmpty());
}

void TestStoreView::quickCrossing()
{
    // Leaving before the panel rose, and leaving while it rises.
    ListViewItemWidget tile;
    tile.show();
    QWidget *panel = tile.hoverPanel();
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &enter);
    QTest::qWait(200);
    QApplication::sendEvent(&tile, &leave);
    QTRY_COMPARE(panel->pos(), QPoint(1, 160));
    QVERIFY(!tile.isPanelUp());

    QApplication::sendEvent(&tile, &enter);
    QTRY_VERIFY(panel->pos().y() < 100);
    QApplication::sendEvent(&tile, &leave);
    QTRY_COMPARE(panel->pos(), QPoint(1, 160));
    QTest::qWait(600);   // the rise, had it gone on, would have ended by now
    QCOMPARE(panel->pos(), QPoint(1, 160));
}

void TestStoreView::droppedWhileLoading()
{
    // A tile dropped by the view while its picture downloads, and the page widget going while
    // its request runs: nothing answers into freed objects.
    m_server->hold("/img/slow.png");
    auto data = AppStoreDataPtr::create();
    data->picurl = QString::fromLatin1(m_server->baseUrl()) + QStringLiteral("/img/slow.png");
    auto tile = std::make_unique<ListViewItemWidget>();
    tile->setProductData(data);
    QTRY_COMPARE(m_server->requests("/img/slow.png").size(), 1);
    tile.reset();

    m_server->hold(kCatalogue);
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(m_server->requests(kCatalogue).size(), 1);
    widget.reset();

    m_server->release("/img/slow.png", 200, png(Qt::red, QSize(10, 10)));
    m_server->release(kCatalogue, 200, catalogue({}, products(1)));
    QTest::qWait(200);
}

QTEST_MAIN(TestStoreView)
#include "tst_storeview.moc"
