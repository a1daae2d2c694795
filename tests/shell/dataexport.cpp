// A library in the plug-in folder whose ExportPages is a data object, not a function: calling it
// would jump into data, so the host must skip it.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT const int ExportPages = 0;
