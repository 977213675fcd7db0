#include "program/game_main.h"

#include <dirent.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/application_settings.h"
#include "app/clipboard/clipboard_text.h"
#include "app/diagnostics/crash_reporter.h"
#include "app/diagnostics/error_detail.h"
#include "app/dialogs/configuration_dialog.h"
#include "app/frame/frame_hooks.h"
#include "app/input/raw_input_manager.h"
#include "app/input/window_input.h"
#include "app/loop/main_loop.h"
#include "app/loop/quit_shutdown.h"
#include "app/loop/shell_state.h"
#include "app/preferences.h"
#include "app/single_instance_guard.h"
#include "app/splash/splash_screen.h"
#include "app/startup/data_folder.h"
#include "app/startup/engine_startup.h"
#include "app/startup/startup_options.h"
#include "app/window/display_manager.h"
#include "files/archives/pack_mount_handler.h"
#include "files/memory/memory_file_store.h"
#include "files/textures/texture_upload_queue.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/system/startup_flags.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window.h"
#include "program/script_runtime_start.h"
#include "program/shader_runtime_start.h"
#include "render/textures/texture_classes.h"

namespace {

// The keys InitializeScreen reads; the command-line overrides are written under them.
constexpr const char* kScreenWidthKey = kScreenWidthPreferenceKey;
constexpr const char* kScreenHeightKey = kScreenHeightPreferenceKey;
constexpr const char* kQualityPresetKey = kQualityPresetPreference;
constexpr const char* kFullScreenModeKey = kScreenFullScreenPreferenceKey;
constexpr const char* kInitialWindowTitle = "game";

void ReleaseCrashReporter(CrashReporterHandle* handle) {
  if (handle == nullptr) return;
  handle->Release();
  std::free(handle);
}

// The threads of the process by ascending id, which is the order they were started in.
void LogRunningThreads() {
  std::vector<std::pair<long, std::string>> threads;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
      char name[64] = "";
      if (FILE* file = std::fopen(path.c_str(), "r")) {
        if (std::fgets(name, sizeof name, file) == nullptr) name[0] = '\0';
        std::fclose(file);
      }
      name[std::strcspn(name, "\n")] = '\0';
      threads.emplace_back(std::strtol(entry->d_name, nullptr, 10), name);
    }
    closedir(tasks);
  }
  std::sort(threads.begin(), threads.end());
  // Workers of one pool share a name: "Job.Worker x15".
  std::string list;
  for (size_t i = 1; i < threads.size();) {  // the first is the main thread
    size_t same = i + 1;
    while (same < threads.size() && threads[same].second == threads[i].second) ++same;
    if (!list.empty()) list += ", ";
    list += threads[i].second;
    if (same - i > 1) list += " x" + std::to_string(same - i);
    i = same;
  }
  LogFormatted("threads started: %s\n", list.c_str());
}

void WriteCommandLineOverrides(const StartupOptions& options) {
  if (options.startWidth > 0) WritePreferenceInt(kScreenWidthKey, options.startWidth);
  if (options.startHeight > 0) WritePreferenceInt(kScreenHeightKey, options.startHeight);
  if (options.startQuality >= 0) WritePreferenceInt(kQualityPresetKey, options.startQuality);
  if (options.startFullScreen >= 0) WritePreferenceInt(kFullScreenModeKey, options.startFullScreen);
}

OsWindow CreateMainWindow(const StartupOptions& options) {
  ApplicationSettings* settings = GetApplicationSettings();
  int32_t width = settings != nullptr ? settings->startWidth : 1024;
  int32_t height = settings != nullptr ? settings->startHeight : 768;
  if (options.startWidth > 0) width = options.startWidth;
  if (options.startHeight > 0) height = options.startHeight;
  const char* title = settings != nullptr && !settings->productName.Empty() ? settings->productName.CStr()
                                                                           : kInitialWindowTitle;
  OsWindow window = CreateOsWindow(0, 0, width, height, 0, 0, title);
  if (window == 0) FatalError("The main window cannot be created");
  if (options.borderless) SetOsWindowStyle(window, 0);
  return window;
}

}  // namespace

int GameMain(int argc, char** argv) {
  StoreCommandLine(argc, argv);
  if (HasCommandLineOption(kHelpOption) || HasCommandLineOption("-help")) {
    PrintCommandLineHelp(stdout);
    return 0;
  }
  // Numbers are written and read with a full stop, whatever the user's locale says.
  const char* current = std::setlocale(LC_ALL, nullptr);
  std::string savedLocale = current != nullptr ? current : "C";
  std::setlocale(LC_NUMERIC, "C");

  // A pack mounted at start-up is served by the pack mount handler; memory files by the in-memory store.
  SetPackFileHandlerFactory(CreatePackMountHandler);
  SetMemoryFileHandlerFactory(CreateMemoryFileStore);
  SetMemoryFileRoot(kMemoryFileRootText);
  InitializeMainThreadServices();
  LogCommandLine();
  // Runs that nobody watches must not wait for a player.
  SetErrorDialogsSuppressed(HasCommandLineOption(kBatchModeOption) || HasCommandLineOption(kUnattendedOption));

  StartupOptions& options = GetStartupOptions();
  if (!ParseWindowOptions(&options)) {
    // The first instance is brought forward, so that starting the program again shows it.
    SingleInstanceGuard* guard = GetSingleInstanceGuard();
    const bool activated = guard != nullptr && guard->ActivateOtherInstance();
    LogFormatted("another instance is running%s; this one ends\n", activated ? " and was brought forward" : "");
    ShutdownPlatform();
    std::setlocale(LC_ALL, savedLocale.c_str());
    return 0;
  }
  ShellState& shell = GetShellState();
  shell.batchMode = options.batchMode ? 1 : 0;

  const CoreString dataFolder = GetDataFolderPath();
  const CoreString logPath = DetermineLogFilePath(dataFolder);
  if (dataFolder.Empty()) {
    const CoreString program = GetProgramName();
    AppendErrorDetail("%s: no folder '%s%s', '%s' or '%s' with the game's data was found beside the program",
                      program.CStr(), program.CStr(), kDataFolderSuffix, kFirstFallbackDataFolder,
                      kSecondFallbackDataFolder);
    char message[512];
    std::snprintf(message, sizeof message, "The data folder for %s is missing", program.CStr());
    FatalError(message);
  }
  LogFormatted("data folder: %s\n", dataFolder.CStr());
  CrashReporterHandle* crashReporter = InstallCrashReporter(logPath.Empty() ? nullptr : logPath.CStr());
  if (!StartScriptRuntime(dataFolder)) FatalError("The managed runtime failed to load");

  // The texture classes join the core class registration; cursors and the upload queue use their services.
  DefineTextureClasses();
  InstallTextureServices();
  if (!StartShaderRuntime()) FatalError("The shader runtime could not start");
  if (!InitializeEngine(dataFolder)) FatalError("The engine could not start");

  ApplicationSettings* settings = GetApplicationSettings();
  if (settings != nullptr && settings->singleInstance) {
    SingleInstanceGuard* guard = GetSingleInstanceGuard();
    if (guard != nullptr && guard->IsAnotherInstanceRunning()) {
      ShowErrorMessage("The program is already running");
      guard->ActivateOtherInstance();
      // The engine's threads already run: they are stopped before the platform goes away.
      RequestQuit(true);
      ReleaseDataFolderPath();
      ShutdownPlatform();
      std::setlocale(LC_ALL, savedLocale.c_str());
      return 1;
    }
  }
  ApplyDisplayModeOption();

  if (options.batchMode) {
    LogFormatted("batch mode: null graphics device, no window\n");
  } else {
    shell.mainWindow = CreateMainWindow(options);
    if (shell.mainWindow != 0) {
      if (DisplayManager* display = GetDisplayManager()) display->AttachWindow(shell.mainWindow);
      CreateRawInputManager(shell.mainWindow);
      AttachWindowInput(shell.mainWindow);
    }
  }
  if (!StartGraphics(0)) FatalError("The engine could not start");
  LoadScriptAssemblies();
  if (RenderDevice* device = GetMainRenderDevice()) {
    LogFormatted("graphics: renderer kind %d%s\n", device->GetRendererKind(), options.batchMode ? ", no window" : "");
  }

  CreateTextureUploadQueue();
  bool cancelled = false;
  if (!options.batchMode) {
    cancelled = !ShowConfigurationDialog();
    if (cancelled) LogFormatted("start-up: the configuration dialog was cancelled; the program ends\n");
    WriteCommandLineOverrides(options);
    if (!cancelled && !InitializeScreen()) FatalError("The screen could not be set up");
  }
  const bool splash = !options.batchMode && settings != nullptr && settings->splash.showSplash;
  if (!StartRuntime()) LogFormatted("first scene: not loaded\n");
  SplashScreen* splashScreen = nullptr;
  if (splash) {
    splashScreen = new SplashScreen(&settings->splash, nullptr);
    splashScreen->Start();
    shell.splash = splashScreen;
    shell.splashActive = 1;
  } else {
    shell.splashActive = 0;
    SendApplicationStateMessages();
  }
  shell.started = 1;

  const StartupCounts& counts = GetStartupCounts();
  LogFormatted("start-up done: %d global managers loaded, %d slots of classes not in this build\n",
               counts.managersLoaded, counts.managersAbsent);
  LogRunningThreads();
  InstallQuitSignalHandlers();
  SetQuitAfterFrames(options.quitAfterFrames);
  if (!options.batchMode && !options.hideWindow) {
    ShowOsWindow(shell.mainWindow, true);
    // A window that was just shown counts as active until the server says otherwise: without a
    // window manager no focus event may ever come.
    shell.windowActive = 1;
  }
  if (!cancelled) MainLoop();
  RemoveQuitSignalHandlers();
  LogFormatted("main loop ended after %llu frames\n", static_cast<unsigned long long>(GetRunFrameCount()));

  ShutdownAfterLoop();
  StopShaderRuntime();
  StopScriptRuntime();
  DestroyTextureUploadQueue();
  shell.splash = nullptr;
  delete splashScreen;
  if (shell.mainWindow != 0) {
    DetachWindowInput(shell.mainWindow);
    DestroyRawInputManager();
    DestroyOsWindow(shell.mainWindow);
    shell.mainWindow = 0;
  }
  if (!options.batchMode) {
    // The clipboard's own window goes with the connection.
    ShutdownClipboard();
    CloseOsDisplay();
  }
  LogFormatted("shutdown: engine, devices and threads stopped in order\n");
  std::setlocale(LC_ALL, savedLocale.c_str());
  ReleaseDataFolderPath();
  ShutdownPlatform();
  LogFormatted("memory manager torn down; the bootstrap heap serves from here on\n");
  ShutdownLogStreams();
  ReleaseCrashReporter(crashReporter);
  return 0;
}
