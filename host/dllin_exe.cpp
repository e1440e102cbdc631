// Carries the built in_exe.dll and registers it with the module loader as "in_exe.dll".
#include "host/DLLLoader.h"
#include "host/dllin.h"

#if defined(PP_DLLIN_CARRIES_IN_EXE)
extern const unsigned char dllin_in_exe_image[];
extern const unsigned int dllin_in_exe_image_size;

bool RegisterDllinExe() {
  return RegisterModuleImage("in_exe.dll", dllin_in_exe_image, dllin_in_exe_image_size) != nullptr;
}
bool DllinExeCarried() { return true; }
#else
// This build has no in_exe plug-in to carry.
bool RegisterDllinExe() { return false; }
bool DllinExeCarried() { return false; }
#endif
