// A plug-in that cannot be bound: one error box with the player's caption and text, and no
// plug-in bound afterwards (under a virtual display, the box is read and closed by a watcher).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/DLLLoader.h"
#include "host/ioplug.h"

namespace {

std::atomic<int> g_boxes{0};
std::string g_text;
bool g_errorIcon = false;

BOOL CALLBACK CollectChild(HWND child, LPARAM) {
  char cls[32] = {}, text[256] = {};
  GetClassNameA(child, cls, sizeof cls);
  GetWindowTextA(child, text, sizeof text);
  if (lstrcmpiA(cls, "Static") == 0) {
    if (text[0]) g_text = text;
    if (GetWindowLongA(child, GWL_STYLE) & SS_ICON) g_errorIcon = true;
  }
  return TRUE;
}

// Closes every box with the player's caption that appears within `ms`.
void Watch(int ms, std::atomic<bool>& stop) {
  DWORD start = GetTickCount();
  while (!stop && GetTickCount() - start < static_cast<DWORD>(ms)) {
    if (HWND box = FindWindowA("#32770", "tonvalo vote pack player")) {
      ++g_boxes;
      EnumChildWindows(box, CollectChild, 0);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      while (IsWindow(box)) Sleep(10);
    }
    Sleep(20);
  }
}

TEST(BindError, UnknownPluginShowsOneBoxAndBindsNothing) {
  InitModuleLoader();
  std::atomic<bool> stop{false};
  std::thread watcher(Watch, 20000, std::ref(stop));
  BindInputPlugin("no_such_plugin.dll");
  Sleep(300);
  stop = true;
  watcher.join();
  EXPECT_EQ(InModule.load(), nullptr);
  EXPECT_EQ(PluginLibrary, nullptr);
  EXPECT_EQ(g_boxes.load(), 1);
  EXPECT_EQ(g_text, "Failed to load input plugin !");
  EXPECT_TRUE(g_errorIcon);
  ShutdownModuleLoader();
}

// The test plug-in's export faults (see testplugin): the same box, nothing bound, and the
// program goes on; a fault inside Init does not stop the binding.
TEST(BindError, FaultingExportShowsOneBoxAndInitFaultIsIgnored) {
  InitModuleLoader();
  g_boxes = 0;
  g_text.clear();
  std::atomic<bool> stop{false};
  std::thread watcher(Watch, 20000, std::ref(stop));
  SetEnvironmentVariableA("PP_TEST_PLUGIN_FAULT", "winampGetInModule2");
  BindInputPlugin("host_test_plugin.dll");
  Sleep(300);
  stop = true;
  watcher.join();
  EXPECT_EQ(InModule.load(), nullptr);
  EXPECT_EQ(g_boxes.load(), 1);
  EXPECT_EQ(g_text, "Failed to load input plugin !");

  SetEnvironmentVariableA("PP_TEST_PLUGIN_FAULT", "Init");
  BindInputPlugin("host_test_plugin.dll");
  In_Module* mod = InModule.load();
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->SAAddPCMData, HostSAAddPCMData) << "the host functions were written after Init";
  SetEnvironmentVariableA("PP_TEST_PLUGIN_FAULT", nullptr);
  EXPECT_EQ(mod->GetLength(), 0) << "a later call works";
  FreeInputPlugin();
  InModule = nullptr;
  EXPECT_EQ(g_boxes.load(), 1);
  ShutdownModuleLoader();
}

}  // namespace
