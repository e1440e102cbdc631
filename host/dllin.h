// Registration of the three plug-in images carried inside the player (library pp_dllin, win32
// build). Each dllin_ module embeds the built DLL of its plug-in as a byte array at build time
// (dllin_mod: in_mod.dll, dllin_z0rba: in_z0rba.dll, dllin_exe: in_exe.dll) and registers it
// with the module loader under that name.
//
// Start-up order the program entry follows, before the main window exists:
//   InitModuleLoader();          // DLLLoader.h
//   RegisterCarriedPlugins();    // in_mod.dll, in_z0rba.dll, in_exe.dll, in this order
//   ... create the main window, SetHostWindows(...), RegisterPlugins, message loop ...
// and at the end, in reverse:
//   FreeInputPlugin();           // ioplug.h
//   ShutdownModuleLoader();      // frees the registered copies too
#pragma once

// One function per dllin_ module. Each returns false when its plug-in was not part of the
// build (no image carried) or the registration failed.
bool RegisterDllinMod();
bool RegisterDllinZ0rba();
bool RegisterDllinExe();

// The three above, in the start-up order. Returns how many images were registered.
int RegisterCarriedPlugins();

// Whether this build carries the image (the plug-in target existed when it was built).
bool DllinModCarried();
bool DllinZ0rbaCarried();
bool DllinExeCarried();
