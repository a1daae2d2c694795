// Texts of the forms on a real X display with a window manager: each is shown whole, or elided
// with the whole text in its tooltip; none runs under a picture or out of its widget. Run
// through tests/support/underwm.sh; saves a picture of each case into $FW_SHOT_DIR, else the
// test's build folder, for a person to look at.

#include "tests/support/fixture.h"

#include "controls/mycombobox.h"
#include "controls/stylesheetprovider.h"
#include "framework/repairitem.h"
#include "framework/repairitemwidget.h"
#include "plugins/oneclick/tapwellwidget.h"
#include "plugins/store/appstoredata.h"
#include "plugins/store/listviewitemwidget.h"
#include "platform/tasks.h"
#include "shell/fwuimanager.h"
#include "machine/machinemaker.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

namespace {

QString shotDir()
{
    const QString dir = qEnvironmentVariable("FW_SHOT_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

// What the X server shows of a window, saved for a person to look at.
void shoot(QWidget *window, const QString &name)
{
    // A loaded X server exposes late; only a hang takes a minute.
    QVERIFY(QTest::qWaitForWindowExposed(window, 60000));
    QCoreApplication::processEvents();
    QTest::qWait(100);   // the frame reaches the server after the expose
    const QImage shown = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
    QVERIFY(!shown.isNull());
    QVERIFY(shown.save(shotDir() + QLatin1Char('/') + name));
}

class TextItem : public RepairItem
{
public:
    TextItem(const QString &text, bool settings)
        : RepairItem(L"TextItem", true), m_text(text), m_settings(settings) {}
    QString description() override { return m_text; }
    QString tips() override { return QStringLiteral("What the item repairs."); }
    bool hasSetting() const override { return m_settings; }

private:
    QString m_text;
    bool m_settings;
};

} // namespace

class TestTextsX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void itemNames();
    void finishPage();
    void browserChooser_data();
    void browserChooser();
    void storeNameBesideLogo();
};

void TestTextsX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display: run through underwm.sh");
    // The program's font and style sheet, as its main window sets them.
    QApplication::setFont(QFont(QStringLiteral("Arial"), 9));
    qApp->setStyleSheet(StyleSheetProvider::checkBtnStyleSheet() + StyleSheetProvider::comboboxStyleSheet()
                        + StyleSheetProvider::radioBtnStyleSheet());
}

// The browser pages' item rows: a description longer than the row is elided, whole in the
// tooltip, also when the row shows its status and settings button.
void TestTextsX11::itemNames()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Item rows"));
    window.setStyleSheet(QStringLiteral("background: white;"));
    auto *layout = new QVBoxLayout(&window);
    const QStringList texts{QStringLiteral("Remove Chrome's Shortcut Related Malicious Links"),
                            QStringLiteral("Remove Firefox's Shortcut Related Malicious Links"),
                            QStringLiteral("Repair Flash Player Macroblocking"),
                            QStringLiteral("Clear Cookies")};
    QList<RepairItemWidget *> rows;
    QList<std::shared_ptr<RepairItem>> items;
    for (int i = 0; i < texts.size() * 2; ++i) {
        auto item = std::make_shared<TextItem>(texts.at(i % texts.size()), i < texts.size());
        items << item;
        auto *row = new RepairItemWidget(item, &window);
        layout->addWidget(row);
        rows << row;
    }
    // The second set of rows during and after a run: the status takes room too.
    for (int i = texts.size(); i < rows.size(); ++i)
        rows[i]->showRepairState(i % 2 ? 1 : 2, i % 3 == 0);
    window.show();
    shoot(&window, QStringLiteral("texts_item_rows.png"));

    for (int i = 0; i < rows.size(); ++i) {
        const QCheckBox *box = rows[i]->findChild<QCheckBox *>(QStringLiteral("checkBox"));
        const QString full = texts.at(i % texts.size());
        QVERIFY2(box->sizeHint().width() <= box->width(),
                 qPrintable(QStringLiteral("%1: needs %2, has %3 (row %4, status %5 at %6, button at %7)")
                                .arg(full).arg(box->sizeHint().width()).arg(box->width()).arg(rows[i]->width())
                                .arg(rows[i]->findChild<QLabel *>("label")->width())
                                .arg(rows[i]->findChild<QLabel *>("label")->x())
                                .arg(rows[i]->findChild<QPushButton *>("pushButton")->x())));
        if (box->text() != full) {
            QVERIFY2(box->text().endsWith(QChar(0x2026)), qPrintable(box->text()));
            QVERIFY(box->toolTip().startsWith(full));
        }
    }
    // The short one is whole, with the item's own tip.
    const QCheckBox *shortBox = rows[3]->findChild<QCheckBox *>(QStringLiteral("checkBox"));
    QCOMPARE(shortBox->text(), texts.at(3));
    QCOMPARE(shortBox->toolTip(), QStringLiteral("What the item repairs."));
}

// The one-click page after a run: the tiles below the finish text leave all of it readable.
void TestTextsX11::finishPage()
{
    TestMachine m;
    QVERIFY(m.isValid());
    auto *widget = new TapwellWidget(nullptr, nullptr);
    QScopedPointer<QWidget> window(widget);
    widget->setWindowTitle(QStringLiteral("Finish page"));
    emit FWUiManager::instance()->pagesInitOk();
    auto *stack = widget->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    stack->setCurrentWidget(widget->findChild<QWidget *>(QStringLiteral("page_finish")));
    widget->show();
    shoot(widget, QStringLiteral("texts_finish_page.png"));
    const QLabel *title = widget->findChild<QLabel *>(QStringLiteral("label_8"));
    QVERIFY2(title->sizeHint().height() <= title->height(),
             qPrintable(QStringLiteral("title needs %1, has %2").arg(title->sizeHint().height()).arg(title->height())));
    const QLabel *text = widget->findChild<QLabel *>(QStringLiteral("label_finish_desc"));
    const QWidget *tiles = widget->findChild<QWidget *>(QStringLiteral("widget_3"));
    const int needed = text->heightForWidth(text->width());
    QVERIFY2(needed <= text->height(), qPrintable(QStringLiteral("needs %1, has %2").arg(needed).arg(text->height())));
    // Top aligned: the text ends where its lines end, which is above the tiles.
    QVERIFY2(text->y() + needed <= tiles->y(),
             qPrintable(QStringLiteral("text ends at %1, tiles start at %2").arg(text->y() + needed).arg(tiles->y())));
    window.reset();
    platform::Tasks::waitForDataTasks(20000);
}

void TestTextsX11::browserChooser_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("xp32") << "xp32";
    QTest::newRow("win7x64") << "win7x64";
    QTest::newRow("win8x64") << "win8x64";
}

// The one-click page's default-browser chooser on the machines a user has: the list's current
// text, or the Windows 8 button's, stops before the arrow.
void TestTextsX11::browserChooser()
{
    QFETCH(QString, profile);
    TestMachine m(profile, fwmachine::fullContents());
    QVERIFY2(m.isValid(), qPrintable(m.lastError()));
    auto *widget = new TapwellWidget(nullptr, nullptr);
    QScopedPointer<QWidget> window(widget);
    widget->setWindowTitle(QStringLiteral("Default browser"));
    emit FWUiManager::instance()->pagesInitOk();
    widget->show();
    shoot(widget, QStringLiteral("texts_chooser_%1.png").arg(profile));
    QWidget *page = widget->findChild<QStackedWidget *>(QStringLiteral("stackedWidget_Sel_Browser"))->currentWidget();
    if (profile == QLatin1String("win8x64")) {
        QCOMPARE(page->objectName(), QStringLiteral("page_win8"));
        auto *button = widget->findChild<QPushButton *>(QStringLiteral("pushBtn_setBrowser"));
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int needed = button->iconSize().width() + button->fontMetrics().horizontalAdvance(button->text());
        // The arrow of the button's picture takes its right 30 pixels.
        QVERIFY2(contents.right() <= button->width() - 30, qPrintable(QString::number(contents.right())));
        QVERIFY2(needed <= contents.width(), qPrintable(QStringLiteral("%1: needs %2, has %3")
                                                            .arg(button->text()).arg(needed).arg(contents.width())));
        QVERIFY(button->text().contains(QStringLiteral("Google Chrome")) || button->toolTip() == QStringLiteral("Google Chrome"));
    } else {
        QCOMPARE(page->objectName(), QStringLiteral("page_combobox"));
        auto *combo = widget->findChild<MyComboBox *>(QStringLiteral("comboBox_default_browser"));
        QCOMPARE(combo->currentText().trimmed(), QStringLiteral("Google Chrome"));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.subControls = QStyle::SC_All;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        // The drop-down's 30 pixels are not the text's.
        QVERIFY2(field.right() <= combo->width() - 30, qPrintable(QString::number(field.right())));
        // Whole (the spaces before the name may give way), or elided with the tooltip.
        const int needed = combo->iconSize().width() + 4 + 2
                           + combo->fontMetrics().horizontalAdvance(combo->currentText().trimmed());
        QVERIFY2(needed <= field.width() || combo->textElided(),
                 qPrintable(QStringLiteral("needs %1, has %2").arg(needed).arg(field.width())));
    }
    window.reset();
    platform::Tasks::waitForDataTasks(20000);
}

// The store's hover face: the product name ends before the product's logo beside it; a longer
// name is elided and whole in the tooltip.
void TestTextsX11::storeNameBesideLogo()
{
    ListViewItemWidget tile;
    tile.setWindowTitle(QStringLiteral("Store tile"));
    auto data = AppStoreDataPtr::create();
    data->productname = QStringLiteral("Fixwright Browser Repair Professional Edition");
    data->usenum = QStringLiteral("1,500+ Users");
    data->desc = QStringLiteral("Repairs the settings hijackers change in every browser.");
    tile.setProductData(data);
    // The logo the store would send: a square in the corner of the hover face.
    auto *logo = tile.findChild<QLabel *>(QStringLiteral("page_hover_label_pd_icon"));
    QPixmap square(48, 48);
    square.fill(QColor(0x30, 0x80, 0xe0));
    logo->setPixmap(square);
    tile.show();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&tile, &enter);
    tile.timeout();
    auto *name = tile.findChild<QLabel *>(QStringLiteral("page_hover_label_pd_name"));
    QTRY_COMPARE(name->mapTo(&tile, QPoint(0, 0)).y(), 1 + name->y());
    shoot(&tile, QStringLiteral("texts_store_hover.png"));
    QVERIFY2(!name->geometry().intersects(logo->geometry()),
             qPrintable(QStringLiteral("name %1, logo %2").arg(name->geometry().right()).arg(logo->geometry().left())));
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
    QCOMPARE(name->toolTip(), data->productname);
}

QTEST_MAIN(TestTextsX11)
#include "tst_textsx11.moc"
