// Program entry of packplayer.exe: the plug-in host's start-up sections, the application,
// the main window, the message loop, and the closing sections in reverse order.
#include <windows.h>

#include "app/UnitFormMain.h"
#include "host/DLLLoader.h"
#include "host/dllin.h"
#include "host/ioplug.h"
#include "ui/Forms.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  InitModuleLoader();
  RegisterCarriedPlugins();

  ui::Application.Initialize(instance);
  ui::Application.Title = "tonvalo vote pack player";
  {
    auto* form = new TFormMain();
    form->Show();
    ui::Application.Run();
    delete form;
  }

  FreeInputPlugin();
  ShutdownModuleLoader();
  return 0;
}
