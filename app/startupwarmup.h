#pragma once

#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <pthread.h>

// Fills process-wide caches that the first frame needs while the main thread builds the window:
// fontconfig's configuration, Qt's font database with the fallbacks of the program's typefaces,
// the image-format plug-ins that Qt loads before it decodes its first picture, the registry
// store's open connection, and Qt's network configuration state that the first network access
// manager builds. Each of them is built once per process and shared by all threads, so the main
// thread finds them ready instead of building them on the way to the first paint.
//
// Fonts have a thread, the rest another, on other processors than the main thread; with only
// one processor there is nothing to gain and no thread is started.
class StartupWarmup
{
public:
    // Starts with fontconfig at once; Qt's caches wait for the application object.
    StartupWarmup();
    // Waits for the threads; the Qt part is skipped when the application object never came.
    ~StartupWarmup();

    StartupWarmup(const StartupWarmup &) = delete;
    StartupWarmup &operator=(const StartupWarmup &) = delete;

    // The application object exists: the Qt part may run, for these font families.
    void applicationCreated(const QStringList &families);

    // Waits for the threads. Must run before the application object goes.
    void finish();

    bool running() const { return m_fontsStarted || m_picturesStarted; }

private:
    enum class Stage { WaitingForApplication, ApplicationCreated, Abandoned };

    void runFonts();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Stage m_stage = Stage::WaitingForApplication;
    QStringList m_families;
    pthread_t m_fonts{};
    pthread_t m_pictures{};
    bool m_fontsStarted = false;
    bool m_picturesStarted = false;
};
