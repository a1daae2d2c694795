// Stands in for the crash reporter in the program-folder copies of the tests. It records what it
// was started with beside itself and, when asked, stays alive until released so that a test can
// check that it holds nothing of the crashed program (such as the single-instance lock).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

static std::string ownFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    std::string path(buf);
    return path.substr(0, path.rfind('/'));
}

int main(int argc, char **argv)
{
    const std::string folder = ownFolder();
    const std::string tmp = folder + "/crashwick.args.tmp";

    // Arguments after the program name, each ended by a NUL.
    if (FILE *f = std::fopen(tmp.c_str(), "wb")) {
        for (int i = 1; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        std::fclose(f);
    }

    // Open descriptors (beyond stdin, stdout, stderr), one target per line.
    if (FILE *f = std::fopen((folder + "/crashwick.fds").c_str(), "w")) {
        if (DIR *d = opendir("/proc/self/fd")) {
            while (dirent *e = readdir(d)) {
                const int fd = std::atoi(e->d_name);
                if (e->d_name[0] == '.' || fd <= 2 || fd == dirfd(d))
                    continue;
                char target[PATH_MAX];
                const ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(),
                                           target, sizeof target - 1);
                if (n > 0) {
                    target[n] = '\0';
                    std::fprintf(f, "%s\n", target);
                }
            }
            closedir(d);
        }
        std::fclose(f);
    }

    // Published after the descriptors, so a test that sees it sees both files whole.
    std::rename(tmp.c_str(), (folder + "/crashwick.args").c_str());

    // Held until the test lets it go, however slow the machine: it ends when the release file
    // appears or its folder is gone (the test ended), and after ten minutes at most.
    if (const char *release = std::getenv("FWTEST_STUB_HOLD_UNTIL")) {
        for (int i = 0; i < 30000 && access(release, F_OK) != 0 && access(folder.c_str(), F_OK) == 0; ++i)
            usleep(20 * 1000);
    }
    return 0;
}
