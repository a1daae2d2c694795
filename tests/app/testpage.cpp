// A page plug-in for the main program's tests. It offers one main page (type 50) and, when
// FWTEST_SETTINGS is set, settings pages of types 99 and 97. Its main page acts on the running
// program as FWTEST_ACTION says, once it has become the current tab:
//   crash=<ms>     dereferences a null pointer after ms
//   glibfatal=<ms> logs a fatal error through GLib after ms (it ends in a breakpoint, SIGTRAP)
//   quit=<ms>      closes the main window after ms
//   quitwhen=<path> closes the main window once a file exists at path (so a test can end the
//                  program exactly when it has seen what it waits for)
//   minimize       minimizes the main window as soon as it is shown
//   invoke=<slot>  calls that slot of the main window once it is shown (for screenshots)
//   run=<path>     runs three items on a background data task, as a repair does: each notes
//                  "item N begun" and "item N done"; the first holds until a file exists at
//                  path and notes "stop seen" when it sees the task asked to stop meanwhile;
//                  between items a stop request ends the run ("run stopped")
// Several actions may be given, separated by ';' ("run=<path>;quitwhen=<path>").
// With FWTEST_MARKER set it appends the main window's state changes and activations there
// ("shown", "hidden", "minimized", "normal", "active", "winid <native id>"), one per line.
// A test may set the page's property "refuseExit" to make checkToExit() answer false.
#include "controls/tabbutton.h"
#include "platform/tasks.h"
#include "shell/abstractextentionpage.h"

#include <QEvent>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <dlfcn.h>

namespace {

// A real fault, kept from the sanitizers, which would otherwise end the process their own way.
__attribute__((noinline, no_sanitize("address", "undefined"))) void writeThroughNull()
{
    volatile int *null = nullptr;
    *null = 1;
}

// A library's fatal error: g_log(domain, G_LOG_LEVEL_ERROR, ...) of the GLib that Qt loaded.
void glibFatalError()
{
    using Log = void (*)(const char *, int, const char *, ...);
    if (auto log = reinterpret_cast<Log>(::dlsym(RTLD_DEFAULT, "g_log")))
        log("FwAppTestPage", 1 << 2, "a library's fatal error");
}

void mark(const char *line)
{
    const QByteArray path = qgetenv("FWTEST_MARKER");
    if (path.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        f.write(line);
        f.write("\n");
    }
}

class WindowWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Show:
            mark("shown");
            mark(("winid " + QByteArray::number(quint64(window->internalWinId()))).constData());
            break;
        case QEvent::Hide:
            mark("hidden");
            break;
        case QEvent::WindowStateChange:
            mark(window->isMinimized() ? "minimized" : "normal");
            break;
        case QEvent::WindowActivate:
            mark("active");
            break;
        default:
            break;
        }
        return false;
    }
};

// Items of a background run; the first holds until `release` exists.
void runItems(const QString &release)
{
    for (int item = 1; item <= 3; ++item) {
        if (platform::isTaskCancellationRequested()) {
            mark("run stopped");
            platform::cancelCurrentTask();
        }
        mark(QByteArray("item " + QByteArray::number(item) + " begun").constData());
        bool stopSeen = false;
        while (item == 1 && !QFile::exists(release)) {
            if (!stopSeen && platform::isTaskCancellationRequested()) {
                stopSeen = true;
                mark("stop seen");
            }
            QThread::msleep(20);
        }
        mark(QByteArray("item " + QByteArray::number(item) + " done").constData());
    }
}

class TestPage : public AbstractExtentionPage
{
public:
    explicit TestPage(EM_PAGE_TYPE type)
        : m_type(type)
        , m_button(new TabButton(QString(), QString(), QString()))
        , m_widget(new QWidget)
    {
        m_widget->setObjectName(QStringLiteral("testpage_%1").arg(int(type)));
    }

    TabButton *buttonObj() const override { return m_button; }
    QWidget *widgetObj() const override { return m_widget; }
    EM_PAGE_TYPE getPageType() override { return m_type; }
    bool checkToExit() override { return !property("refuseExit").toBool(); }

    void enterPage() override
    {
        setProperty("enterCount", property("enterCount").toInt() + 1);
        if (m_acted || m_type != EM_PAGE_ONECLICK)
            return;
        m_acted = true;
        QWidget *window = m_widget->window();
        window->installEventFilter(new WindowWatcher(window));

        const QStringList actions = QString::fromLocal8Bit(qgetenv("FWTEST_ACTION")).split(QLatin1Char(';'));
        for (const QString &action : actions)
            act(action, window);
    }

    // Carries out one action of FWTEST_ACTION.
    static void act(const QString &action, QWidget *window)
    {
        const int ms = action.section(QLatin1Char('='), 1).toInt();
        if (action.startsWith(QLatin1String("crash="))) {
            QTimer::singleShot(ms, &writeThroughNull);
        } else if (action.startsWith(QLatin1String("glibfatal="))) {
            QTimer::singleShot(ms, &glibFatalError);
        } else if (action.startsWith(QLatin1String("quit="))) {
            QTimer::singleShot(ms, window, [window] { window->close(); });
        } else if (action.startsWith(QLatin1String("quitwhen="))) {
            const QString path = action.section(QLatin1Char('='), 1);
            auto *poll = new QTimer(window);
            QObject::connect(poll, &QTimer::timeout, window, [window, path] {
                if (QFile::exists(path))
                    window->close();
            });
            poll->start(20);
        } else if (action.startsWith(QLatin1String("run="))) {
            const QString release = action.section(QLatin1Char('='), 1);
            QTimer::singleShot(0, window, [release] { platform::Task::run([release] { runItems(release); }); });
        } else if (action == QLatin1String("minimize")) {
            QTimer::singleShot(0, window, [window] { window->showMinimized(); });
        } else if (action.startsWith(QLatin1String("invoke="))) {
            const QByteArray slot = action.section(QLatin1Char('='), 1).toLatin1();
            QTimer::singleShot(0, window, [window, slot] {
                QMetaObject::invokeMethod(window, slot.constData());
            });
        }
    }

private:
    EM_PAGE_TYPE m_type;
    TabButton *m_button;
    QWidget *m_widget;
    bool m_acted = false;
};

} // namespace

extern "C" Q_DECL_EXPORT bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    pages.append(new TestPage(EM_PAGE_ONECLICK));
    if (qEnvironmentVariableIsSet("FWTEST_SETTINGS")) {
        pages.append(new TestPage(EM_PAGE_FIREFOX_SET));
        pages.append(new TestPage(EM_PAGE_IE_SET));
    }
    return true;
}
