// Carries the built in_z0rba.dll and registers it with the module loader as "in_z0rba.dll".
#include "host/DLLLoader.h"
#include "host/dllin.h"

#if defined(PP_DLLIN_CARRIES_IN_Z0RBA)
extern const unsigned char dllin_in_z0rba_image[];
extern const unsigned int dllin_in_z0rba_image_size;

bool RegisterDllinZ0rba() {
  return RegisterModuleImage("in_z0rba.dll", dllin_in_z0rba_image, dllin_in_z0rba_image_size) != nullptr;
}
bool DllinZ0rbaCarried() { return true; }
#else
// This build has no in_z0rba plug-in to carry.
bool RegisterDllinZ0rba() { return false; }
bool DllinZ0rbaCarried() { return false; }
#endif
