// Carries the built in_mod.dll and registers it with the module loader as "in_mod.dll".
#include "host/DLLLoader.h"
#include "host/dllin.h"

#if defined(PP_DLLIN_CARRIES_IN_MOD)
extern const unsigned char dllin_in_mod_image[];
extern const unsigned int dllin_in_mod_image_size;

bool RegisterDllinMod() {
  return RegisterModuleImage("in_mod.dll", dllin_in_mod_image, dllin_in_mod_image_size) != nullptr;
}
bool DllinModCarried() { return true; }
#else
// This build has no in_mod plug-in to carry.
bool RegisterDllinMod() { return false; }
bool DllinModCarried() { return false; }
#endif
