/*
 * Checks the emulated Windows machine built by `TestMachine` from a profile name such as "xp32",
 * "win7x86", "win7x64", "win8x64" or "win2008r2". Each test builds a machine and then queries it
 * through the `platform` helpers (`expandEnvironmentStrings`, `knownFolderPath`,
 * `userShellFolderValues`) or through Win32-style calls. The Win32-style calls are checked for
 * their buffer-size, error-code and flag rules. The machine can be changed on the fly with
 * `setValue` on keys such as "Environment/…", "KnownFolders/…", "Windows/…" and "Process/…", and a
 * call can be made to fail with `setFault`. The queries answer as a 32-bit process would on the
 * chosen profile.
 */
#include "tests/support/fixture.h"

#include "platform/environment.h"
#include "platform/knownfolders.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"
#include "platform/winversion.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cstring>
#include <vector>

using namespace platform;

// Environment expansion, known folders and version answers of the emulated machine.
class TestMachineAnswers : public QObject {
    Q_OBJECT

private slots:
    void expansion_data();
    void expansion();
    void expandBufferProtocol();
    void environmentVariableCall();
    void knownFolders_data();
    void knownFolders();
    void knownFolderCreateFlag();
    void knownFolderOverridesAndFaults();
    void shellFolderValues();
    void versionPerProfile_data();
    void versionPerProfile();
    void versionCallRules();
    void wow64Answers();
};

// Rows give profile, input text and expected expansion; names that are unknown, empty or not
// closed stay exactly as written.
void TestMachineAnswers::expansion_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("appdata 7") << "win7x64" << "%APPDATA%\\Mozilla" << "C:\\Users\\User\\AppData\\Roaming\\Mozilla";
    QTest::newRow("appdata xp") << "xp32" << "%APPDATA%\\Mozilla"
                                << "C:\\Documents and Settings\\User\\Application Data\\Mozilla";
    QTest::newRow("any case") << "win7x64" << "%systemroot%\\x" << "C:\\Windows\\x";
    QTest::newRow("xp windows folder") << "xp32" << "%SystemRoot%" << "C:\\WINDOWS";
    QTest::newRow("unknown kept") << "win7x64" << "%NOPE%\\x" << "%NOPE%\\x";
    QTest::newRow("xp has no LOCALAPPDATA") << "xp32" << "%LOCALAPPDATA%" << "%LOCALAPPDATA%";
    // Traced: "%NOPE%" is unknown, so "%NOPE" is kept and its closing "%" opens "%USERNAME%",
    // which expands to "User".
    QTest::newRow("unknown then known") << "win7x64" << "%NOPE%USERNAME%" << "%NOPEUser";
    QTest::newRow("empty name") << "win7x64" << "100%%" << "100%%";
    QTest::newRow("lone percent") << "win7x64" << "50% off" << "50% off";
    QTest::newRow("unclosed") << "win7x64" << "%USERNAME" << "%USERNAME";
    QTest::newRow("two") << "win7x64" << "%HOMEDRIVE%%HOMEPATH%" << "C:\\Users\\User";
    // On 64-bit Windows a 32-bit process sees the x86 folder as ProgramFiles; ProgramW6432 names
    // the native one.
    QTest::newRow("32-bit view of 64-bit") << "win7x64" << "%ProgramFiles%|%ProgramW6432%"
                                           << "C:\\Program Files (x86)|C:\\Program Files";
    QTest::newRow("32-bit windows") << "win7x86" << "%ProgramFiles%|%ProgramFiles(x86)%"
                                    << "C:\\Program Files|%ProgramFiles(x86)%";
}

void TestMachineAnswers::expansion()
{
    QFETCH(QString, profile);
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    TestMachine m(profile);
    QCOMPARE(expandEnvironmentStrings(text), expanded);
}

// The expected text has 21 characters, so every call that fits answers 22, which counts the
// terminating null.
void TestMachineAnswers::expandBufferProtocol()
{
    TestMachine m;
    const wchar_t *src = L"%USERPROFILE%\\Desktop";
    const std::wstring want = L"C:\\Users\\User\\Desktop";
    // Too small: nothing written, the size needed (with the null) answered.
    wchar_t small[4] = {L'a', L'b', L'c', L'\0'};
    QCOMPARE(ExpandEnvironmentStringsW(src, small, 4), std::uint32_t(want.size() + 1));
    // A buffer too small is left untouched, so it still reads "abc".
    QCOMPARE(std::wstring(small), std::wstring(L"abc"));
    // Growing until it fits, as callers do.
    std::vector<wchar_t> buf(1);
    std::uint32_t n;
    // Starting at size 1: the first call answers 22 > 1, so the buffer grows to 22; the second
    // call answers 22, which is not greater, and the loop ends.
    while ((n = ExpandEnvironmentStringsW(src, buf.data(), std::uint32_t(buf.size()))) > buf.size())
        buf.resize(n);
    QCOMPARE(n, std::uint32_t(want.size() + 1));
    QCOMPARE(std::wstring(buf.data()), want);
    // A null source answers 0 and sets ERROR_INVALID_PARAMETER.
    QCOMPARE(ExpandEnvironmentStringsW(nullptr, buf.data(), 10), std::uint32_t(0));
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
}

void TestMachineAnswers::environmentVariableCall()
{
    TestMachine m;
    wchar_t buf[64];
    // Names match in any case; on success the answer is the length without the null, here 4 for
    // "User".
    QCOMPARE(GetEnvironmentVariableW(L"username", buf, 64), std::uint32_t(4));
    QCOMPARE(std::wstring(buf), std::wstring(L"User"));
    // With a 2-character buffer the answer is the size needed including the null, 5 for "User".
    QCOMPARE(GetEnvironmentVariableW(L"USERNAME", buf, 2), std::uint32_t(5));
    QCOMPARE(GetEnvironmentVariableW(L"NOPE", buf, 64), std::uint32_t(0));
    QCOMPARE(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    // A changed machine is seen at once.
    m.setValue(QStringLiteral("Environment/USERNAME"), QStringLiteral("Anna"));
    // The value is read from the machine on each call, so a change made with `setValue` shows at
    // once.
    QCOMPARE(environmentVariable(QStringLiteral("UserName")), QStringLiteral("Anna"));
}

void TestMachineAnswers::knownFolders_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("csidl");
    QTest::addColumn<QString>("path");
    const QString xp = QStringLiteral("C:\\Documents and Settings\\User");
    const QString xpAll = QStringLiteral("C:\\Documents and Settings\\All Users");
    const QString u7 = QStringLiteral("C:\\Users\\User");
    // Each row gives one CSIDL with its expected Windows 7 and XP paths; an empty path means the
    // folder has no file-system path or the id is unknown.
    struct Row { int csidl; const char *name; QString seven; QString xp; };
    const Row rows[] = {
        {CSIDL_APPDATA, "appdata", u7 + "\\AppData\\Roaming", xp + "\\Application Data"},
        {CSIDL_LOCAL_APPDATA, "local appdata", u7 + "\\AppData\\Local", xp + "\\Local Settings\\Application Data"},
        {CSIDL_DESKTOP, "desktop", u7 + "\\Desktop", xp + "\\Desktop"},
        {CSIDL_DESKTOPDIRECTORY, "desktop directory", u7 + "\\Desktop", xp + "\\Desktop"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, "common desktop", "C:\\Users\\Public\\Desktop", xpAll + "\\Desktop"},
        {CSIDL_STARTMENU, "start menu", u7 + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", xp + "\\Start Menu"},
        {CSIDL_COMMON_STARTMENU, "common start menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
         xpAll + "\\Start Menu"},
        {CSIDL_PROGRAMS, "programs", u7 + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
         xp + "\\Start Menu\\Programs"},
        {CSIDL_COMMON_PROGRAMS, "common programs", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
         xpAll + "\\Start Menu\\Programs"},
        {CSIDL_STARTUP, "startup", u7 + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
         xp + "\\Start Menu\\Programs\\Startup"},
        {CSIDL_COMMON_APPDATA, "common appdata", "C:\\ProgramData", xpAll + "\\Application Data"},
        {CSIDL_INTERNET_CACHE, "cache", u7 + "\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files",
         xp + "\\Local Settings\\Temporary Internet Files"},
        {CSIDL_COOKIES, "cookies", u7 + "\\AppData\\Roaming\\Microsoft\\Windows\\Cookies", xp + "\\Cookies"},
        {CSIDL_HISTORY, "history", u7 + "\\AppData\\Local\\Microsoft\\Windows\\History", xp + "\\Local Settings\\History"},
        {CSIDL_FAVORITES, "favorites", u7 + "\\Favorites", xp + "\\Favorites"},
        {CSIDL_PROFILE, "profile", u7, xp},
        {CSIDL_WINDOWS, "windows", "C:\\Windows", "C:\\WINDOWS"},
        {CSIDL_SYSTEM, "system", "C:\\Windows\\system32", "C:\\WINDOWS\\system32"},
        {CSIDL_ALTSTARTUP, "alt startup", QString(), QString()},
        {CSIDL_DRIVES, "virtual", QString(), QString()},
        {0x7f, "unknown", QString(), QString()},
    };
    // Each row becomes two test rows, one on "win7x86" and one on "xp32".
    for (const Row &r : rows) {
        QTest::newRow(qPrintable(QStringLiteral("7 ") + QLatin1String(r.name))) << "win7x86" << r.csidl << r.seven;
        QTest::newRow(qPrintable(QStringLiteral("xp ") + QLatin1String(r.name))) << "xp32" << r.csidl << r.xp;
    }
    // Folders that depend on bitness are checked on 64-bit and 32-bit profiles: the 32-bit process
    // gets the x86 program folder and SysWOW64 as its x86 system folder on 64-bit Windows.
    QTest::newRow("64 program files") << "win7x64" << CSIDL_PROGRAM_FILES << "C:\\Program Files (x86)";
    QTest::newRow("32 program files") << "win7x86" << CSIDL_PROGRAM_FILES << "C:\\Program Files";
    QTest::newRow("64 systemx86") << "win8x64" << CSIDL_SYSTEMX86 << "C:\\Windows\\SysWOW64";
    QTest::newRow("32 systemx86") << "win7x86" << CSIDL_SYSTEMX86 << "C:\\Windows\\system32";
}

void TestMachineAnswers::knownFolders()
{
    QFETCH(QString, profile);
    QFETCH(int, csidl);
    QFETCH(QString, path);
    TestMachine m(profile);
    QCOMPARE(knownFolderPath(csidl), path);
    wchar_t buf[MAX_PATH];
    // The last argument 0 asks for no creation, so success means that the folder already exists.
    const int ok = SHGetSpecialFolderPathW(nullptr, buf, csidl, 0);
    QCOMPARE(ok != 0, !path.isEmpty());
    if (ok) {
        // Besides the path, the folder must exist on the host under the path that `toHost` maps it
        // to.
        QCOMPARE(QString::fromWCharArray(buf), path);
        // A new machine has its folders.
        QVERIFY(QFileInfo(toHost(path)).isDir());
    }
}

void TestMachineAnswers::knownFolderCreateFlag()
{
    TestMachine m;
    const QString cookies = knownFolderPath(CSIDL_COOKIES);
    QVERIFY(QDir(toHost(cookies)).removeRecursively());

    wchar_t buf[MAX_PATH];
    // With the folder deleted, a plain lookup fails: 0 from SHGetSpecialFolderPathW and
    // ERROR_FILE_NOT_FOUND, as an HRESULT, from SHGetFolderPathW.
    QCOMPARE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_COOKIES, 0), 0);
    QCOMPARE(SHGetFolderPathW(nullptr, CSIDL_COOKIES, nullptr, SHGFP_TYPE_CURRENT, buf),
             HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // CSIDL_FLAG_DONT_VERIFY returns the path without checking or creating it.
    QCOMPARE(SHGetFolderPathW(nullptr, CSIDL_COOKIES | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    QVERIFY(!QFileInfo::exists(toHost(cookies)));

    // CSIDL_FLAG_CREATE makes the folder and returns its path.
    QCOMPARE(SHGetFolderPathW(nullptr, CSIDL_COOKIES | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    QCOMPARE(QString::fromWCharArray(buf), cookies);
    QVERIFY(QFileInfo(toHost(cookies)).isDir());

    QVERIFY(QDir(toHost(cookies)).removeRecursively());
    char narrow[MAX_PATH];
    // The narrow call with create set to 1 also makes the folder, and its path comes back in
    // UTF-8.
    QCOMPARE(SHGetSpecialFolderPathA(nullptr, narrow, CSIDL_COOKIES, 1), 1);
    QCOMPARE(QString::fromUtf8(narrow), cookies);
    QVERIFY(QFileInfo(toHost(cookies)).isDir());

    // PathAppendW, as the callers build sub-folders.
    QCOMPARE(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    // The leading backslash of the appended part does not double the separator.
    QCOMPARE(PathAppendW(buf, L"\\Google\\Chrome\\User Data"), 1);
    QCOMPARE(QString::fromWCharArray(buf), QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data"));
    const std::wstring tooLong(300, L'x');
    // An append whose result would exceed MAX_PATH fails with 0.
    QCOMPARE(PathAppendW(buf, tooLong.c_str()), 0);
}

void TestMachineAnswers::knownFolderOverridesAndFaults()
{
    TestMachine m;
    // An override's trailing backslash is dropped, and passing true as the second argument to
    // `knownFolderPath` leaves the folder existing on the host.
    m.setValue(QStringLiteral("KnownFolders/CSIDL_APPDATA"), QStringLiteral("D:\\Roaming\\"));
    QCOMPARE(knownFolderPath(CSIDL_APPDATA, true), QStringLiteral("D:\\Roaming"));
    QVERIFY(QFileInfo(toHost(QStringLiteral("D:\\Roaming"))).isDir());
    // An empty override means the folder has no path at all.
    m.setValue(QStringLiteral("KnownFolders/CSIDL_COOKIES"), QString());
    QCOMPARE(knownFolderPath(CSIDL_COOKIES), QString());
    // The user's folders follow the machine's environment.
    m.setValue(QStringLiteral("Environment/USERPROFILE"), QStringLiteral("E:\\Home"));
    QCOMPARE(knownFolderPath(CSIDL_FAVORITES), QStringLiteral("E:\\Home\\Favorites"));
    // A path that does not fit MAX_PATH is refused, not cut.
    m.setValue(QStringLiteral("KnownFolders/CSIDL_PERSONAL"), QStringLiteral("C:\\") + QString(270, QLatin1Char('d')));
    wchar_t buf[MAX_PATH];
    QCOMPARE(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, buf), E_FAIL);
    // The "SHGetFolderPath" fault also fails SHGetSpecialFolderPathW and `knownFolderPath`, even
    // for the Windows folder.
    m.setFault(QStringLiteral("SHGetFolderPath"));
    QCOMPARE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_WINDOWS, 1), 0);
    QCOMPARE(knownFolderPath(CSIDL_WINDOWS), QString());
}

void TestMachineAnswers::shellFolderValues()
{
    TestMachine seven;
    // The values come unexpanded as name/value pairs, and every one must expand into the Windows 7
    // user profile.
    const auto v7 = userShellFolderValues();
    QVERIFY(v7.contains({QStringLiteral("Cookies"), QStringLiteral("%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Cookies")}));
    QVERIFY(v7.contains({QStringLiteral("History"), QStringLiteral("%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows\\History")}));
    for (const auto &kv : v7)
        QCOMPARE(expandEnvironmentStrings(kv.second).startsWith(QLatin1String("C:\\Users\\User")), true);
}

void TestMachineAnswers::versionPerProfile_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::addColumn<int>("sp");
    QTest::addColumn<int>("productType");
    QTest::addColumn<bool>("wow64");
    QTest::addColumn<QString>("csd");
    QTest::newRow("xp32") << "xp32" << 5 << 1 << 2600 << 3 << 1 << false << "Service Pack 3";
    QTest::newRow("win7x86") << "win7x86" << 6 << 1 << 7601 << 1 << 1 << false << "Service Pack 1";
    QTest::newRow("win7x64") << "win7x64" << 6 << 1 << 7601 << 1 << 1 << true << "Service Pack 1";
    QTest::newRow("win8x64") << "win8x64" << 6 << 2 << 9200 << 0 << 1 << true << "";
    QTest::newRow("win2008r2") << "win2008r2" << 6 << 1 << 7601 << 1 << 3 << true << "Service Pack 1";
}

void TestMachineAnswers::versionPerProfile()
{
    QFETCH(QString, profile);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    QFETCH(int, sp);
    QFETCH(int, productType);
    QFETCH(bool, wow64);
    QFETCH(QString, csd);
    TestMachine m(profile);
    OSVERSIONINFOEXW v;
    std::memset(&v, 0, sizeof(v));
    // The size is given as a literal, which the call accepts as the extended structure.
    v.dwOSVersionInfoSize = 284;
    QCOMPARE(GetVersionExW(&v), 1);
    QCOMPARE(int(v.dwMajorVersion), major);
    QCOMPARE(int(v.dwMinorVersion), minor);
    QCOMPARE(int(v.dwBuildNumber), build);
    QCOMPARE(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
    QCOMPARE(int(v.wServicePackMajor), sp);
    QCOMPARE(int(v.wProductType), productType);
    QCOMPARE(QString::fromUtf16(v.szCSDVersion), csd);
    // In these profiles a WOW64 process occurs exactly when Windows is 64-bit, so one column
    // serves both answers.
    QCOMPARE(SystemRoot::isWow64Process(), wow64);
    QCOMPARE(SystemRoot::is64BitWindows(), wow64);
    // The process is 32-bit: it sees x86 even on 64-bit Windows; the machine's own answer differs.
    SYSTEM_INFO si;
    // GetSystemInfo always reports x86 for this 32-bit process; GetNativeSystemInfo gives the
    // machine's own architecture.
    GetSystemInfo(&si);
    QCOMPARE(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    GetNativeSystemInfo(&si);
    QCOMPARE(si.wProcessorArchitecture, wow64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL);
    // Only Server 2003 R2 sets SM_SERVERR2.
    QCOMPARE(GetSystemMetrics(SM_SERVERR2), 0);
}

void TestMachineAnswers::versionCallRules()
{
    TestMachine m;
    OSVERSIONINFOW basic;
    std::memset(&basic, 0, sizeof(basic));
    // The basic structure is also accepted and filled.
    basic.dwOSVersionInfoSize = sizeof(basic);
    QCOMPARE(GetVersionExW(&basic), 1);
    QCOMPARE(int(basic.dwMajorVersion), 6);

    OSVERSIONINFOEXW ex;
    std::memset(&ex, 0, sizeof(ex));
    // A size matching neither structure is refused with ERROR_INSUFFICIENT_BUFFER, and the
    // structure is left at zero.
    ex.dwOSVersionInfoSize = 100;
    QCOMPARE(GetVersionExW(&ex), 0);
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    QCOMPARE(ex.dwMajorVersion, 0u);

    // Server 2003 R2 and odd versions, arranged through machine.ini.
    m.setValue(QStringLiteral("Windows/Major"), 5);
    m.setValue(QStringLiteral("Windows/Minor"), 2);
    m.setValue(QStringLiteral("Windows/Build"), 3790);
    // With ServerR2 set, SM_SERVERR2 answers the build number, here 3790.
    m.setValue(QStringLiteral("Windows/ServerR2"), true);
    // PlatformId 1 makes the call report VER_PLATFORM_WIN32_WINDOWS.
    m.setValue(QStringLiteral("Windows/PlatformId"), 1);
    QCOMPARE(GetSystemMetrics(SM_SERVERR2), 3790);
    ex.dwOSVersionInfoSize = sizeof(ex);
    QCOMPARE(GetVersionExW(&ex), 1);
    QCOMPARE(int(ex.dwMinorVersion), 2);
    QCOMPARE(ex.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    // Architecture 9 turns the process's own view into AMD64.
    m.setValue(QStringLiteral("Process/Architecture"), 9);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    QCOMPARE(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);

    // Once the "GetVersionEx" fault is set, the call fails even with a correct size.
    m.setFault(QStringLiteral("GetVersionEx"));
    QCOMPARE(GetVersionExW(&ex), 0);
}

void TestMachineAnswers::wow64Answers()
{
    TestMachine m;
    int flag = -1;
    // The default machine is 64-bit, so the current process is reported as running under WOW64.
    QCOMPARE(IsWow64Process(GetCurrentProcess(), &flag), 1);
    QCOMPARE(flag, 1);
    // Any handle other than the current process is refused with ERROR_INVALID_HANDLE.
    QCOMPARE(IsWow64Process(reinterpret_cast<void *>(42), &flag), 0);
    QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);

    // Resolved at run time, as programs that also run on old systems do.
    typedef int (*IsWow64Fn)(void *, int *);
    void *kernel = GetModuleHandleW(L"KERNEL32.DLL");
    QVERIFY(kernel);
    auto fn = reinterpret_cast<IsWow64Fn>(GetProcAddress(kernel, "IsWow64Process"));
    QVERIFY(fn);
    flag = -1;
    QCOMPARE(fn(GetCurrentProcess(), &flag), 1);
    QCOMPARE(flag, 1);
    QVERIFY(!GetProcAddress(kernel, "NoSuchFunction"));
    QVERIFY(!GetModuleHandleW(L"nosuch.dll"));
    QVERIFY(GetProcAddress(LoadLibraryW(L"shell32.dll"), "SHOpenWithDialog"));

    // A fault named "GetProcAddress.<export>" hides that one export until it is cleared with
    // false.
    m.setFault(QStringLiteral("GetProcAddress.IsWow64Process"));
    QVERIFY(!GetProcAddress(kernel, "IsWow64Process"));
    m.setFault(QStringLiteral("GetProcAddress.IsWow64Process"), false);

    // XP before SP2 has no such export; XP has no "open with" dialog call.
    TestMachine xp(QStringLiteral("xp32"));
    QVERIFY(GetProcAddress(kernel, "IsWow64Process"));
    QVERIFY(!GetProcAddress(LoadLibraryW(L"shell32"), "SHOpenWithDialog"));
    // Setting the service pack to 1 removes the export, but the direct call still answers, with 0
    // on this 32-bit XP.
    xp.setValue(QStringLiteral("Windows/ServicePackMajor"), 1);
    QVERIFY(!GetProcAddress(kernel, "IsWow64Process"));
    QCOMPARE(IsWow64Process(GetCurrentProcess(), &flag), 1);
    QCOMPARE(flag, 0);
}

QTEST_GUILESS_MAIN(TestMachineAnswers)
#include "tst_machine.moc"
