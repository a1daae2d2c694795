// A library that only the test plug-ins use, as the real plug-ins use the repair framework: the
// host never loads it itself, so a plug-in finds it through its own RUNPATH or not at all.

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int helmrigTestDepAnswer()
{
    return 42;
}
