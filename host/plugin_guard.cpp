// Builds without structured exceptions (native): the call runs as it is.
#include "host/plugin_guard.h"

bool RunPluginCall(void (*call)(void*), void* context) {
  call(context);
  return true;
}
