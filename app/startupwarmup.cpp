#include "startupwarmup.h"

#include "platform/registry.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QNetworkAccessManager>

#include <fontconfig/fontconfig.h>
#include <sched.h>

namespace {

// Starts a thread on the processors the process may use, without the one the calling thread
// runs on; fails when that leaves none. A new thread is otherwise often queued behind its
// creator on the same processor until the scheduler balances, which would serialise exactly
// the work meant to run alongside.
bool startBeside(pthread_t *thread, const char *name, void *(*body)(void *), void *arg)
{
    cpu_set_t others;
    CPU_ZERO(&others);
    if (sched_getaffinity(0, sizeof others, &others) != 0)
        return false;
    const int current = sched_getcpu();
    if (current >= 0 && current < CPU_SETSIZE)
        CPU_CLR(current, &others);
    if (CPU_COUNT(&others) == 0)
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setaffinity_np(&attr, sizeof others, &others);
    const bool started = pthread_create(thread, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    if (started)
        pthread_setname_np(*thread, name);
    return started;
}

void *loadPluginsAndSharedState(void *)
{
    // Asking for a handler by format makes Qt instantiate every image-format plug-in to learn
    // whether one overrides the built-in reader; the loaded plug-ins stay for the process.
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    QImageReader(&nothing, "png").canRead();
    // The first registry call opens the store (the database and its schema; a store without a
    // verdict gets its integrity check started on a thread of its own, which no read that finds
    // its row waits for); the first plug-in that looks for its browser would pay for it otherwise.
    platform::Registry::keyExists(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    // The process's first network access manager loads Qt's bearer plug-ins and reads the
    // network configurations (8-10 ms here, more where it asks a network daemon); the store
    // page makes one on the main thread while the plug-ins load, and then finds them ready.
    { QNetworkAccessManager first; }
    return nullptr;
}

void fillFontCaches(const QStringList &families)
{
    QFontDatabase().families(); // populates the database
    // The fallback list of a family is kept per style and script; the engines themselves are
    // per thread and are not what is warmed here.
    for (const QString &family : families) {
        for (bool italic : {false, true}) {
            QFont font(family);
            font.setItalic(italic);
            const QFontMetrics metrics(font);
            metrics.height();
            metrics.horizontalAdvance(QStringLiteral("Aa"));
        }
    }
}

} // namespace

StartupWarmup::StartupWarmup()
{
    m_fontsStarted = startBeside(
        &m_fonts, "fw-warmup-fonts",
        [](void *self) -> void * {
            static_cast<StartupWarmup *>(self)->runFonts();
            return nullptr;
        },
        this);
}

StartupWarmup::~StartupWarmup()
{
    finish();
}

void StartupWarmup::runFonts()
{
    FcInit();
    QStringList families;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stage != Stage::WaitingForApplication; });
        if (m_stage == Stage::Abandoned)
            return;
        families = m_families;
    }
    fillFontCaches(families);
}

void StartupWarmup::applicationCreated(const QStringList &families)
{
    if (!m_fontsStarted)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stage != Stage::WaitingForApplication)
            return;
        m_families = families;
        m_stage = Stage::ApplicationCreated;
        m_changed.notify_all();
    }
    // The pictures do not wait for fontconfig: the first one is decoded before the first text.
    // The registry store and the network state come after them, as they are needed later.
    m_picturesStarted = startBeside(&m_pictures, "fw-warmup-qt", &loadPluginsAndSharedState, nullptr);
}

void StartupWarmup::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stage == Stage::WaitingForApplication)
            m_stage = Stage::Abandoned;
        m_changed.notify_all();
    }
    if (m_fontsStarted)
        pthread_join(m_fonts, nullptr);
    if (m_picturesStarted)
        pthread_join(m_pictures, nullptr);
    m_fontsStarted = false;
    m_picturesStarted = false;
}
