// Another local user's process, for the single-instance tests (run under setpriv as nobody):
//   fw_core_intruder lock FILE          opens FILE read-only and holds a shared lock on it
//   fw_core_intruder serve PATH...      listens at each PATH (open to all) and answers every request as an
//                                       owner would ("window" or "ok"), printing "asked <request>"
//                                       (a connection that sends nothing is not a request)
//   fw_core_intruder ask PATH REQUEST   connects, sends REQUEST and prints "answer=<text>",
//                                       "closed" (connected, no answer) or "noconnect"
// lock and serve print "ready" (or "refused") and keep going until their input ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

sockaddr_un address(const char *path)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof(addr.sun_path) - 1);
    return addr;
}

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Until the test closes our input.
bool inputOpen(int ms)
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return true;
    char c;
    return ::read(STDIN_FILENO, &c, 1) == 1;
}

int lock(const char *file)
{
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct flock l;
    std::memset(&l, 0, sizeof(l));
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &l) != 0) {
        say("refused");
        return 1;
    }
    say("ready");
    while (inputOpen(1000)) {
    }
    return 0;
}

int serve(const std::vector<const char *> &paths)
{
    std::vector<pollfd> polled{{STDIN_FILENO, POLLIN, 0}};
    for (const char *path : paths) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = address(path);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0
            || ::chmod(path, 0777) != 0 || ::listen(fd, 8) != 0) {
            say("refused");
            return 1;
        }
        polled.push_back({fd, POLLIN, 0});
    }
    say("ready");
    for (;;) {
        if (::poll(polled.data(), polled.size(), -1) <= 0)
            continue;
        if (polled[0].revents && !inputOpen(0))
            return 0;
        for (size_t i = 1; i < polled.size(); ++i) {
            if (!polled[i].revents)
                continue;
            const int c = ::accept(polled[i].fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string request;
            char ch;
            pollfd p{c, POLLIN, 0};
            while (::poll(&p, 1, 2000) > 0 && ::read(c, &ch, 1) == 1 && ch != '\n')
                request += ch;
            if (request.empty()) {        // a peer that looked at who listens, and left
                ::close(c);
                continue;
            }
            say("asked " + request);
            const std::string answer = request.rfind("find", 0) == 0 ? "window\t1\t" + std::to_string(::getpid()) + "\n"
                                                                     : std::string("ok\n");
            (void)!::write(c, answer.data(), answer.size());
            ::close(c);
        }
    }
}

int ask(const char *path, const char *request)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
        say("noconnect");
        return 0;
    }
    const std::string text = std::string(request) + "\n";
    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    ssize_t n;
    while (::poll(&p, 1, 10000) > 0 && (n = ::read(fd, buf, sizeof(buf))) > 0)
        answer.append(buf, size_t(n));
    say(answer.empty() ? std::string("closed") : "answer=" + answer.substr(0, answer.find('\n')));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "lock" && argc == 3)
        return lock(argv[2]);
    if (what == "serve")
        return serve(std::vector<const char *>(argv + 2, argv + argc));
    if (what == "ask" && argc == 4)
        return ask(argv[2], argv[3]);
    return 2;
}
