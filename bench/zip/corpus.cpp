#include "corpus.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::vector<unsigned char> readFile(const std::string &path, size_t limit = SIZE_MAX)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > limit)
        data.resize(limit);
    return data;
}

std::vector<std::string> listDir(const std::string &dir, const std::string &suffix)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Rng
{
    uint64_t s;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

void append(std::vector<unsigned char> &out, const void *p, size_t n)
{
    const auto *b = static_cast<const unsigned char *>(p);
    out.insert(out.end(), b, b + n);
}

// A crash dump in the program's own format: header, registers, the stacks of a few threads (return
// addresses into the loaded modules, frame pointers, small integers and zeros), the memory map
// text and a symbolised backtrace.
std::vector<unsigned char> makeDump()
{
    Rng rng{0x9E3779B97F4A7C15ull};
    std::vector<unsigned char> out;
    const char magic[] = "FWDUMP01";
    append(out, magic, 8);
    const uint32_t signal = 11;
    append(out, &signal, 4);
    const uint64_t modules[] = {0x55d1c3a00000ull, 0x7f3a91200000ull, 0x7f3a92800000ull, 0x7f3a94c00000ull};
    const uint64_t stackTop = 0x7ffd4c2e0000ull;
    for (int thread = 0; thread < 6; ++thread) {
        for (int r = 0; r < 27; ++r) {
            const uint64_t v = (r % 3 == 0) ? modules[rng.next() % 4] + (rng.next() % 0x200000) : rng.next() % 4096;
            append(out, &v, 8);
        }
        for (int w = 0; w < 4096; ++w) {
            uint64_t v;
            switch (rng.next() % 6) {
            case 0: v = modules[rng.next() % 4] + (rng.next() % 0x180000); break;
            case 1: v = stackTop - thread * 0x100000 - (rng.next() % 0x8000) * 8; break;
            case 2: v = rng.next() % 256; break;
            case 3: v = rng.next() & 0xffffffff; break;
            default: v = 0; break;
            }
            append(out, &v, 8);
        }
    }
    std::ostringstream maps;
    const char *libs[] = {"/opt/fixwright/Fixwright", "/opt/fixwright/libHelmrig.so", "/opt/fixwright/libTrellic.so",
                          "/usr/lib/x86_64-linux-gnu/libQt5Core.so.5.15.8", "/usr/lib/x86_64-linux-gnu/libQt5Gui.so.5.15.8",
                          "/usr/lib/x86_64-linux-gnu/libQt5Widgets.so.5.15.8", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                          "/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", "/usr/lib/x86_64-linux-gnu/libsqlite3.so.0.8.6"};
    uint64_t addr = 0x7f3a90000000ull;
    for (int i = 0; i < 220; ++i) {
        const char *perm[] = {"r--p", "r-xp", "r--p", "rw-p"};
        char line[256];
        std::snprintf(line, sizeof line, "%012llx-%012llx %s %08llx 08:01 %llu %s\n", (unsigned long long)addr,
                      (unsigned long long)(addr + 0x1000 * (1 + rng.next() % 400)), perm[i % 4],
                      (unsigned long long)(0x1000 * (rng.next() % 300)), (unsigned long long)(1000000 + rng.next() % 900000),
                      libs[(i / 4) % 9]);
        maps << line;
        addr += 0x1000 * (1 + rng.next() % 600);
    }
    const std::string m = maps.str();
    append(out, m.data(), m.size());
    std::ostringstream bt;
    const char *fns[] = {"RepairEngine::runItem", "QThreadPoolThread::run", "QThreadPrivate::start", "start_thread",
                         "FWUiManager::loadPlugins", "QMetaObject::activate", "QWidget::event", "QApplication::notify"};
    for (int i = 0; i < 64; ++i) {
        char line[200];
        std::snprintf(line, sizeof line, "#%d 0x%016llx in %s+0x%llx\n", i % 16,
                      (unsigned long long)(modules[rng.next() % 4] + rng.next() % 0x100000), fns[rng.next() % 8],
                      (unsigned long long)(rng.next() % 0x400));
        bt << line;
    }
    const std::string b = bt.str();
    append(out, b.data(), b.size());
    return out;
}

std::vector<CorpusItem> build()
{
    std::vector<CorpusItem> items;

    std::vector<unsigned char> text;
    for (const char *name : {"GPL-3", "GPL-2", "LGPL-2.1", "LGPL-3", "Apache-2.0", "MPL-2.0", "Artistic", "GFDL-1.3", "CC0-1.0"}) {
        const auto d = readFile(std::string("/usr/share/common-licenses/") + name);
        text.insert(text.end(), d.begin(), d.end());
    }
    items.push_back({"text", "licence texts from /usr/share/common-licenses (GPL, LGPL, Apache, MPL, ...)", text});

    std::vector<unsigned char> source;
    for (const std::string &path : listDir("/usr/include/x86_64-linux-gnu/qt5/QtCore", ".h")) {
        const auto d = readFile(path);
        source.insert(source.end(), d.begin(), d.end());
        if (source.size() >= 1024 * 1024)
            break;
    }
    source.resize(std::min<size_t>(source.size(), 1024 * 1024));
    items.push_back({"source", "Qt 5 QtCore headers in name order, first 1 MiB", source});

    items.push_back({"binary", "first 1 MiB of libQt5Core.so.5 (x86-64 ELF)",
                     readFile("/usr/lib/x86_64-linux-gnu/libQt5Core.so.5", 1024 * 1024)});

    items.push_back({"dump", "generated crash dump: registers, 6 thread stacks, memory map, backtrace", makeDump()});

    Rng rng{12345};
    std::vector<unsigned char> noise(512 * 1024);
    for (size_t i = 0; i < noise.size(); i += 8) {
        const uint64_t v = rng.next();
        std::copy_n(reinterpret_cast<const unsigned char *>(&v), 8, noise.begin() + static_cast<long>(i));
    }
    items.push_back({"random", "512 KiB of xorshift64 output (incompressible)", noise});
    return items;
}

} // namespace

const std::vector<CorpusItem> &corpus()
{
    static const std::vector<CorpusItem> items = build();
    return items;
}
