// The crash reporter's upload against a local server that answers with the input's bytes. The
// first byte chooses the form: odd, the rest is the whole answer; even, the rest is the body of
// a "200 OK" answer that ends when the server closes. Whatever comes back, the upload ends
// (no hang: the server closes after its answer), the log keeps at most 4 KiB of the answer, a
// report counts as taken only when the answer's status line says 2xx, and a 200 answer counts
// as taken whatever its body.
#include "crashreporter/crashwick.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

// The dialog lets its test class reach the upload; this target is that class here.
class TestCrashwick
{
public:
    static bool upload(Crashwick &dialog, int archiveFd) { return dialog.uploadFile(archiveFd); }
};

// fontconfig, loaded with the dialog's fonts, drops two blocks while reading its configuration
// (tests/lsan.supp names it). Its frames keep no frame pointers, so only the full unwinder
// reaches that name in a leak's stack.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

int g_listener = -1;
int g_archive = -1;
QApplication *g_app = nullptr;
Crashwick *g_dialog = nullptr;
int g_longestReplyLine = 0;

void recordMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("reply:")))
        g_longestReplyLine = qMax(g_longestReplyLine, int(message.size()));
}

// Answers every connection (the network layer may try again after a closed one) with `answer`,
// once the request is in, and closes it; until `stop`.
void serve(const QByteArray &answer, const std::atomic<bool> &stop)
{
    while (!stop) {
        pollfd p{g_listener, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int s = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;
        QByteArray in;
        char buffer[16384];
        qint64 length = -1;
        int headerEnd = -1;
        while (!stop && (headerEnd < 0 || in.size() - headerEnd < length)) {
            pollfd q{s, POLLIN, 0};
            if (::poll(&q, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, int(n));
            if (headerEnd < 0 && (headerEnd = in.indexOf("\r\n\r\n")) >= 0) {
                headerEnd += 4;
                for (const QByteArray &line : in.left(headerEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (length < 0)
                    length = 0;
            }
        }
        qint64 done = 0;
        while (done < answer.size()) {
            const ssize_t n = ::send(s, answer.constData() + done, size_t(answer.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += n;
        }
        ::shutdown(s, SHUT_WR);
        ::close(s);
    }
}

// The final status line (after any informational 1xx answers and their headers; blank lines
// before a status line allowed) says 2xx.
bool saysSuccess(const QByteArray &answer)
{
    int at = 0;
    for (;;) {
        while (at < answer.size() && (answer[at] == '\r' || answer[at] == '\n' || answer[at] == ' '))
            ++at;
        const int end = answer.indexOf('\n', at);
        const QByteArray line = answer.mid(at, end < 0 ? -1 : end - at);
        if (!line.startsWith("HTTP/"))
            return false;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[1].size() < 3)
            return false;
        if (fields[1][0] != '1')
            return fields[1][0] == '2';
        const int blank = answer.indexOf("\n\r\n", at);
        const int bare = answer.indexOf("\n\n", at);
        if (blank < 0 && bare < 0)
            return false;
        at = (blank >= 0 && (bare < 0 || blank < bare)) ? blank + 3 : bare + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_DIRS", "/nonexistent");
    // The application and the dialog live as long as the process (never torn down: what the
    // toolkit caches for them stays reachable).
    g_app = new QApplication(*argc, *argv);
    qInstallMessageHandler(recordMessages);
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(g_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(g_listener, 8) != 0
        || ::getsockname(g_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        std::abort();
    qputenv("FIXWRIGHT_SERVER", QByteArray("http://127.0.0.1:") + QByteArray::number(ntohs(address.sin_port)));
    // The archive the upload carries: a few bytes of a file in memory.
    g_archive = ::memfd_create("archive", MFD_CLOEXEC);
    if (g_archive < 0 || ::write(g_archive, "PK\5\6 an archive", 16) != 16)
        std::abort();
    // A server that stops answering is the transfer timeout's case, not this target's.
    Crashwick::setUploadTimeout(5000);
    g_dialog = new Crashwick(QFileInfoList());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool raw = data[0] & 1;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QByteArray answer = raw ? rest : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + rest;

    std::atomic<bool> stop{false};
    std::thread server([&] { serve(answer, stop); });
    ::lseek(g_archive, 0, SEEK_SET);
    g_longestReplyLine = 0;
    const bool taken = TestCrashwick::upload(*g_dialog, g_archive);
    stop = true;
    server.join();

    check(g_longestReplyLine <= int(qstrlen("reply: ")) + 4096);
    if (taken)
        check(saysSuccess(answer));
    if (!raw)
        check(taken);
    return 0;
}
