#include "controls/mycombobox.h"
#include "controls/qdragwidget.h"
#include "controls/qelidelabel.h"
#include "controls/qrotatelabel.h"
#include "controls/stylesheetprovider.h"
#include "controls/tabbutton.h"

#include <QComboBox>
#include <QLabel>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Counts paint events of one widget.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

QColor centre(QWidget *w)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint global)
{
    QMouseEvent e(type, QPointF(5, 5), QPointF(5, 5), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// QtGui's entry for input from the window system (its header ships only with Qt's private
// headers). Only such a wheel turn is passed on to the parents when a widget leaves it ignored,
// as a real one is; one sent with sendEvent never is.
class QWindowSystemInterface
{
public:
    static bool handleWheelEvent(QWindow *window, const QPointF &local, const QPointF &global,
                                 QPoint pixelDelta, QPoint angleDelta,
                                 Qt::KeyboardModifiers mods = Qt::NoModifier,
                                 Qt::ScrollPhase phase = Qt::NoScrollPhase,
                                 Qt::MouseEventSource source = Qt::MouseEventNotSynthesized);
};

namespace {

void turnWheel(QWidget *w, int delta)
{
    QWidget *top = w->window();
    const QPoint local = w->mapTo(top, QPoint(5, 5));
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), local, top->mapToGlobal(local),
                                             QPoint(), QPoint(0, delta));
    QCoreApplication::processEvents();
}

} // namespace

class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void tabButtonPicture_data();
    void tabButtonPicture();
    void tabButtonRepaintsOnlyOnChange();
    void tabButtonDisableState();

    void comboBoxIgnoresWheel();

    void dragMovesWindowByDisplacement();
    void dragIgnoresOtherButtons();
    void dragWithoutParentMovesOwnWindow();
    void dragKeepsWindowOfConstruction();

    void elideSingleLine();
    void elideWrapped_data();
    void elideWrapped();
    void elideWrappedFitsUnchanged();
    void elideLeftShortensOnlyTheRest();

    void rotateAngleSequence();
    void rotateStopStartKeepsAngle();
    void rotateNegativeStep();
    void rotatePaints();
    void rotateWithoutPictureDrawsNothing();

    void styleSheetPictures_data();
    void styleSheetPictures();
    void grayButtonStates();
    void comboDropDownSize();

private:
    QTemporaryDir m_dir;
    QString m_red, m_green, m_blue;
};

void TestWidgets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    auto make = [this](const char *name, Qt::GlobalColor c) {
        QImage img(20, 20, QImage::Format_ARGB32);
        img.fill(c);
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        img.save(path);
        return path;
    };
    m_red = make("normal.png", Qt::red);
    m_green = make("selected.png", Qt::green);
    m_blue = make("hover.png", Qt::blue);
}

void TestWidgets::tabButtonPicture_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("underMouse");
    QTest::addColumn<bool>("hasHover");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("normal") << false << false << true << QColor(Qt::red);
    QTest::newRow("selected") << true << false << true << QColor(Qt::green);
    QTest::newRow("hover, no hover picture") << false << true << false << QColor(Qt::red);
    QTest::newRow("selected hover, no hover picture") << true << true << false << QColor(Qt::green);
    QTest::newRow("hover") << false << true << true << QColor(Qt::blue);
    QTest::newRow("selected hover: hover wins") << true << true << true << QColor(Qt::blue);
}

void TestWidgets::tabButtonPicture()
{
    QFETCH(bool, selected);
    QFETCH(bool, underMouse);
    QFETCH(bool, hasHover);
    QFETCH(QColor, expected);

    TabButton button(m_red, m_green, hasHover ? m_blue : QString());
    button.resize(90, 80);
    button.setSelected(selected);
    button.setAttribute(Qt::WA_UnderMouse, underMouse);
    QCOMPARE(button.selectState(), selected);
    QCOMPARE(centre(&button), expected);
    // Stretched over the whole button.
    const QImage img = button.grab().toImage();
    QCOMPARE(img.pixelColor(0, 0), expected);
    QCOMPARE(img.pixelColor(89, 79), expected);
}

void TestWidgets::tabButtonRepaintsOnlyOnChange()
{
    TabButton button(m_red, m_green, QString());
    button.resize(90, 80);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QCoreApplication::processEvents();
    PaintCounter counter;
    button.installEventFilter(&counter);

    button.setSelected(true);
    QTRY_COMPARE(counter.count, 1);
    button.setSelected(true);
    QTest::qWait(50);
    QCOMPARE(counter.count, 1);
    button.setSelected(false);
    QTRY_COMPARE(counter.count, 2);
}

void TestWidgets::tabButtonDisableState()
{
    TabButton button(m_red, m_green, QString());
    button.setDisableState();
    QCOMPARE(button.windowOpacity(), 0.2);
}

void TestWidgets::comboBoxIgnoresWheel()
{
    QScrollArea area;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *mine = new MyComboBox(content);
    auto *plain = new QComboBox(content);
    auto *label = new QLabel(QStringLiteral("text"), content);
    for (QComboBox *box : {static_cast<QComboBox *>(mine), plain}) {
        box->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        box->setCurrentIndex(1);
        layout->addWidget(box);
    }
    layout->addWidget(label);
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QScrollBar *bar = area.verticalScrollBar();

    // The set-up delivers wheel turns as the window system does: a plain combo box changes its
    // item, and a turn over a widget that ignores it scrolls the panel.
    turnWheel(plain, -120);
    QVERIFY(plain->currentIndex() != 1);
    QCOMPARE(bar->value(), 0);
    turnWheel(label, -120);
    QVERIFY(bar->value() > 0);
    bar->setValue(0);

    turnWheel(mine, -120);
    turnWheel(mine, 120);
    turnWheel(mine, -360);
    QCOMPARE(mine->currentIndex(), 1);
    QCOMPARE(bar->value(), 0);
}

void TestWidgets::dragMovesWindowByDisplacement()
{
    QWidget window;
    window.move(100, 100);
    auto *frame = new QDragWidget(&window);
    frame->resize(100, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();

    sendMouse(frame, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {300, 300});
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {310, 305});
    QCOMPARE(window.pos(), start + QPoint(10, 5));
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {305, 325});
    QCOMPARE(window.pos(), start + QPoint(5, 25));

    sendMouse(frame, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {305, 325});
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {400, 400});
    QCOMPARE(window.pos(), start + QPoint(5, 25));
}

void TestWidgets::dragIgnoresOtherButtons()
{
    QWidget window;
    window.move(100, 100);
    auto *frame = new QDragWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();

    // Right press, then moves: no drag, even with the left button held later.
    sendMouse(frame, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {300, 300});
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {310, 305});
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {320, 305});
    QCOMPARE(window.pos(), start);

    // A release without a press leaves the frame idle.
    sendMouse(frame, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {320, 305});
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {330, 305});
    QCOMPARE(window.pos(), start);

    // Releasing another button does not end a drag.
    sendMouse(frame, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {300, 300});
    sendMouse(frame, QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, {300, 300});
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {303, 304});
    QCOMPARE(window.pos(), start + QPoint(3, 4));
}

void TestWidgets::dragWithoutParentMovesOwnWindow()
{
    QDragWidget frame;
    frame.resize(100, 30);
    frame.move(50, 60);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QPoint start = frame.pos();
    sendMouse(&frame, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 10});
    sendMouse(&frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {17, 12});
    QCOMPARE(frame.pos(), start + QPoint(7, 2));
}

void TestWidgets::dragKeepsWindowOfConstruction()
{
    QWidget first, second;
    first.move(100, 100);
    second.move(400, 400);
    auto *frame = new QDragWidget(&first);
    frame->setParent(&second);
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    const QPoint firstStart = first.pos(), secondStart = second.pos();
    sendMouse(frame, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {0, 0});
    sendMouse(frame, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {-4, 9});
    QCOMPARE(first.pos(), firstStart + QPoint(-4, 9));
    QCOMPARE(second.pos(), secondStart);
}

static const char kParagraph[] =
    "The quick brown fox jumps over the lazy dog while the repair runs and every item is "
    "announced one after another, with a short pause, so that the user can follow the progress "
    "of the whole run from the first item to the last one.";

void TestWidgets::elideSingleLine()
{
    QElideLabel label;
    label.resize(100, 20);
    const QString text = QString::fromLatin1(kParagraph).left(60);
    QVERIFY(label.fontMetrics().horizontalAdvance(text) > 250);
    label.setElideText(text, Qt::ElideRight);
    const QString shown = label.text();
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(text.startsWith(shown.left(shown.size() - 1)));
    QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= 100);
    QVERIFY(label.textElided());

    // The flag is never cleared by a later short text.
    label.setText(QStringLiteral("ok"));
    QCOMPARE(label.text(), QStringLiteral("ok"));
    QVERIFY(label.textElided());

    // A plain QLabel::setText call shows the text unshortened.
    static_cast<QLabel &>(label).setText(text);
    QCOMPARE(label.text(), text);
}

void TestWidgets::elideWrapped_data()
{
    // Lines kept whole for a label of n line spacings: a line is kept while another whole
    // line fits below it, so n spacings keep n - 1 lines and elide the rest into line n.
    QTest::addColumn<int>("spacings");
    QTest::addColumn<int>("keptLines");
    QTest::newRow("two spacings") << 2 << 1;
    QTest::newRow("four spacings") << 4 << 3;
    QTest::newRow("just under two spacings") << -2 << 0;
}

void TestWidgets::elideWrapped()
{
    QFETCH(int, spacings);
    QFETCH(int, keptLines);

    QElideLabel label;
    label.setWordWrap(true);
    const int ls = label.fontMetrics().lineSpacing();
    const int width = 160;
    label.resize(width, spacings > 0 ? spacings * ls : -spacings * ls - 1);
    const QString text = QString::fromLatin1(kParagraph);
    label.setText(text);
    const QString shown = label.text();

    // Independent reference: the lines the text breaks into at this width and font.
    QTextLayout layout(text, label.font());
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    QVERIFY(lines.size() > keptLines + 1);

    const QString kept = QStringList(lines.mid(0, keptLines)).join(QString());
    QVERIFY2(shown.startsWith(kept), qPrintable(shown));
    const QString rest = shown.mid(kept.size());
    QVERIFY(rest.endsWith(QChar(0x2026)));
    QVERIFY(label.fontMetrics().horizontalAdvance(rest) <= width);
    // The elided line starts where the first line not kept starts.
    QVERIFY(rest.size() > 1);
    QVERIFY(lines.at(keptLines).startsWith(rest.left(rest.size() - 1).left(lines.at(keptLines).size())));
    QVERIFY(label.textElided());
}

void TestWidgets::elideWrappedFitsUnchanged()
{
    QElideLabel label;
    label.setWordWrap(true);
    label.resize(600, 10 * label.fontMetrics().lineSpacing());
    const QString text = QString::fromLatin1(kParagraph);
    label.setText(text);
    QCOMPARE(label.text(), text);
    QVERIFY(!label.textElided());
}

void TestWidgets::elideLeftShortensOnlyTheRest()
{
    for (Qt::TextElideMode mode : {Qt::ElideLeft, Qt::ElideMiddle}) {
        QElideLabel label;
        label.setWordWrap(true);
        const int ls = label.fontMetrics().lineSpacing();
        label.resize(160, 3 * ls);
        const QString text = QString::fromLatin1(kParagraph);
        label.setElideText(text, mode);
        const QString shown = label.text();
        // Two whole lines are kept from the start of the text; the end of the text survives.
        QVERIFY(shown.size() > 20);
        QVERIFY(text.startsWith(shown.left(shown.indexOf(QChar(0x2026)))));
        QVERIFY(shown.indexOf(QChar(0x2026)) > 20);
        QVERIFY2(shown.endsWith(QStringLiteral("one.")), qPrintable(shown));
    }
}

void TestWidgets::rotateAngleSequence()
{
    QRotateLabel label;
    QCOMPARE(label.angle(), 0);
    for (int i = 0; i < 180; ++i)
        label.timeOut();
    QCOMPARE(label.angle(), 360);
    label.timeOut();
    QCOMPARE(label.angle(), 2);
}

void TestWidgets::rotateStopStartKeepsAngle()
{
    QRotateLabel label;
    label.setTimeInterval(5);
    label.startRotate();
    QVERIFY(label.isRotated());
    QTRY_VERIFY(label.angle() >= 6);
    label.stopRotate();
    QVERIFY(!label.isRotated());
    const int kept = label.angle();
    QTest::qWait(30);
    QCOMPARE(label.angle(), kept);
    label.startRotate();
    QTRY_VERIFY(label.angle() != kept);
    label.stopRotate();
}

void TestWidgets::rotateNegativeStep()
{
    QRotateLabel label;
    label.setRotateAngel(-90);
    for (int i = 0; i < 10; ++i)
        label.timeOut();
    QCOMPARE(label.angle(), -900);
}

void TestWidgets::rotatePaints()
{
    // Left half red, right half blue: half a turn swaps the sides.
    QPixmap picture(40, 40);
    picture.fill(Qt::blue);
    {
        QPainter p(&picture);
        p.fillRect(0, 0, 20, 40, Qt::red);
    }
    QRotateLabel label;
    label.resize(40, 40);
    label.setPixmap(picture);
    QImage img = label.grab().toImage();
    QCOMPARE(img.pixelColor(5, 20), QColor(Qt::red));
    label.setRotateAngel(180);
    label.timeOut();
    img = label.grab().toImage();
    QCOMPARE(img.pixelColor(5, 20), QColor(Qt::blue));
    QCOMPARE(img.pixelColor(35, 20), QColor(Qt::red));
}

void TestWidgets::rotateWithoutPictureDrawsNothing()
{
    QRotateLabel label;
    label.resize(30, 30);
    label.timeOut();
    QImage img(30, 30, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    label.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(img.pixelColor(15, 15).alpha(), 0);
}

void TestWidgets::styleSheetPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    const QSize button(168, 60), check(25, 24), arrow(30, 30), radio(25, 25);
    for (const char *s : {"btn_Blue_168x60_N", "btn_Blue_168x60_H", "btn_Blue_168x60_P",
                          "btn_Gray_168x60_N", "btn_Gray_168x60_H", "btn_Gray_168x60_P"})
        QTest::newRow(s) << QString::fromLatin1(s) << button;
    for (const char *s : {"btn_select_25x24_W", "btn_select_25x24_Z", "btn_select_25x24_B"})
        QTest::newRow(s) << QString::fromLatin1(s) << check;
    for (const char *s : {"btn_Down arrow_30_n", "btn_Down arrow_30_h", "btn_Down arrow_30_p"})
        QTest::newRow(s) << QString::fromLatin1(s) << arrow;
    QTest::newRow("bg_160x30") << QStringLiteral("bg_160x30") << QSize(160, 30);
    QTest::newRow("btn_RADIO_W") << QStringLiteral("btn_RADIO_W") << radio;
    QTest::newRow("btn_RADIO_Y") << QStringLiteral("btn_RADIO_Y") << radio;
}

void TestWidgets::styleSheetPictures()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QString url = QStringLiteral(":/Trellic/Resources/%1.png").arg(name);
    const QImage img(url);
    QVERIFY2(!img.isNull(), qPrintable(url));
    QCOMPARE(img.size(), size);
    // Every picture is named by exactly one of the sheets.
    const QString all = StyleSheetProvider::btnBlueStyleSheet()
                        + StyleSheetProvider::btnGrayStyleSheet()
                        + StyleSheetProvider::checkBtnStyleSheet()
                        + StyleSheetProvider::comboboxStyleSheet()
                        + StyleSheetProvider::radioBtnStyleSheet();
    QCOMPARE(all.count(QStringLiteral("url(%1)").arg(url)), 1);
}

void TestWidgets::grayButtonStates()
{
    // One picture per state, and no other rule that could override them.
    QCOMPARE(StyleSheetProvider::btnGrayStyleSheet(),
             QStringLiteral("QPushButton{border-image: url(:/Trellic/Resources/btn_Gray_168x60_N.png);}"
                            "QPushButton:hover{border-image: url(:/Trellic/Resources/btn_Gray_168x60_H.png);}"
                            "QPushButton:pressed{border-image: url(:/Trellic/Resources/btn_Gray_168x60_P.png);}"));

    QWidget window;
    auto *button = new QPushButton(&window);
    button->setStyleSheet(StyleSheetProvider::btnGrayStyleSheet());
    button->setGeometry(0, 0, 168, 60);
    window.resize(168, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto picture = [](const char *state) {
        const QImage img(QStringLiteral(":/Trellic/Resources/btn_Gray_168x60_%1.png")
                             .arg(QLatin1String(state)));
        return img.pixelColor(84, 30);
    };
    QVERIFY(picture("N") != picture("H") && picture("N") != picture("P")
            && picture("H") != picture("P"));

    QCOMPARE(centre(button), picture("N"));
    QTest::mouseMove(button, QPoint(84, 30));
    QTRY_VERIFY(button->underMouse());
    QCOMPARE(centre(button), picture("H"));
    QTest::mouseMove(&window, QPoint(-50, -50));
    button->setDown(true);
    QCOMPARE(centre(button), picture("P"));
}

void TestWidgets::comboDropDownSize()
{
    MyComboBox box;
    box.setStyleSheet(StyleSheetProvider::comboboxStyleSheet());
    box.addItem(QStringLiteral("Google DNS"));
    box.resize(160, 30);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QStyleOptionComboBox opt;
    opt.initFrom(&box);
    opt.editable = false;
    const QRect arrow = box.style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                    QStyle::SC_ComboBoxArrow, &box);
    QCOMPARE(arrow.size(), QSize(30, 30));
    // The arrow picture is drawn in it: its darkest (arrow) pixel shows at the same place.
    const QImage shot = box.grab().toImage();
    const QImage n(QStringLiteral(":/Trellic/Resources/btn_Down arrow_30_n.png"));
    QPoint darkest;
    int best = 256;
    for (int y = 0; y < n.height(); ++y)
        for (int x = 0; x < n.width(); ++x)
            if (n.pixelColor(x, y).alpha() == 255 && n.pixelColor(x, y).value() < best) {
                best = n.pixelColor(x, y).value();
                darkest = QPoint(x, y);
            }
    QVERIFY(best < 128);
    QVERIFY(qAbs(shot.pixelColor(arrow.topLeft() + darkest).value() - best) < 24);
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
