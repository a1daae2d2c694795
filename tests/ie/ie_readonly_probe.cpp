// Runs every Internet Explorer item once against the machine named by FIXWRIGHT_SYSROOT, as a
// user who may not write it: started as root, it becomes "nobody" first. Prints one line per
// item: "<key> <code> <refusal 0|1>". The working folder is the first argument.

#include "plugins/ie/defaultsitems.h"
#include "plugins/ie/fileitems.h"
#include "plugins/ie/policyitems.h"
#include "plugins/ie/settingitems.h"

#include <QCoreApplication>
#include <QDir>

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

const RepairItem::DetailFunc kNoDetail = [](const QString &) {};

// The item with its initialisation reachable (most items keep the framework's, protected).
template <class Item>
struct Probe : Item
{
    using Item::init;
};

template <class Item>
void run()
{
    auto item = std::make_shared<Probe<Item>>();
    if (!item->init()) {
        std::printf("%ls dropped 0\n", item->key().c_str());
        return;
    }
    const int code = item->doRepairPublic(kNoDetail);
    std::printf("%ls %d %d\n", item->key().c_str(), code, item->isRefusal(code) ? 1 : 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() == 0) {
        const gid_t nogroup = 65534;
        if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::getuid() == 0)
            return 3;
    }
    QCoreApplication app(argc, argv);
    if (argc < 2 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;
    run<ns_ie::BHO>();
    run<ns_ie::ContentAdvisor>();
    run<ns_ie::Cookies>();
    run<ns_ie::Download>();
    run<ns_ie::Favorite>();
    run<ns_ie::FileAssociation>();
    run<ns_ie::History>();
    run<ns_ie::HomePage>();
    run<ns_ie::IEDesktopIcon>();
    run<ns_ie::IEPath>();
    run<ns_ie::IESecurityOptions>();
    run<ns_ie::ImageFileExecutionOptions>();
    run<ns_ie::InternetOptions>();
    run<ns_ie::Legalnotice>();
    run<ns_ie::LinksFolderName>();
    run<ns_ie::MaliciousLink>();
    run<ns_ie::MenuExt>();
    run<ns_ie::ProtocolDefaults>();
    run<ns_ie::SearchEngine>();
    run<ns_ie::TitleBar>();
    run<ns_ie::UnlockRegedit>();
    run<ns_ie::WinSockLSP>();
    std::fflush(stdout);
    return 0;
}
