// The start-up registration of the carried plug-in images, in their fixed order.
#include "host/dllin.h"

int RegisterCarriedPlugins() {
  int registered = 0;
  registered += RegisterDllinMod() ? 1 : 0;
  registered += RegisterDllinZ0rba() ? 1 : 0;
  registered += RegisterDllinExe() ? 1 : 0;
  return registered;
}
