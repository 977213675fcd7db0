// The one object that knows the screen: the current resolution and full-screen state, the cursor's
// visibility and lock mode, the sleep timeout, and the resolution changes scripts request (applied
// once, at the end of the frame). The base holds the requests and cursor flags; the desktop
// implementation owns the window's screen state and the display-mode list and changes modes
// through them. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/window/display_modes.h"
#include "foundation/containers/callback_list.h"
#include "app/window/window_screen_state.h"

// The preference keys of the screen size and full-screen flag the start-up reads.
constexpr const char* kScreenWidthPreferenceKey = "screen-width";
constexpr const char* kScreenHeightPreferenceKey = "screen-height";
constexpr const char* kScreenFullScreenPreferenceKey = "screen-full-screen";

constexpr int32_t kSleepNever = -1;
constexpr int32_t kSleepSystemSetting = -2;

enum CursorLockMode : int32_t { kCursorLockNone = 0, kCursorLockCentred = 1, kCursorLockConfined = 2 };

// The presentation target a whole-screen picture goes to: a render target sized to the screen with
// its material. The render layer owns it and installs the operations that make and release it;
// until then there is none.
struct FullScreenArea;
struct FullScreenAreaOps {
  FullScreenArea* (*create)(int32_t width, int32_t height);
  void (*release)(FullScreenArea* area);
};
// Null restores "absent".
void SetFullScreenAreaOps(const FullScreenAreaOps* ops);

struct ResolutionRecord {
  int32_t width, height, refreshRate;
};

class DisplayManager {
 public:
  DisplayManager() = default;
  virtual ~DisplayManager();
  DisplayManager(const DisplayManager&) = delete;
  DisplayManager& operator=(const DisplayManager&) = delete;

  // Stores the request; ApplyPendingChanges carries it out.
  virtual void RequestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
  // The end-of-frame step: true when a request was carried out.
  virtual bool ApplyPendingChanges();
  virtual bool SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) = 0;
  virtual void SetRenderDisplay(int32_t) {}
  virtual void GetResolutions(std::vector<ResolutionRecord>& out, int32_t requestedRefresh) { (void)requestedRefresh, out.clear(); }
  virtual ResolutionRecord GetCurrentResolution() { return {GetWidth(), GetHeight(), 0}; }
  virtual bool IsCursorVisible() const { return cursorVisible; }
  virtual void SetCursorVisible(bool visible) { cursorVisible = visible; }
  virtual int32_t GetCursorLockMode() const { return 0; }
  virtual void SetCursorLockMode(int32_t) {}
  virtual int32_t GetSleepTimeout() const { return kSleepNever; }
  virtual void SetSleepTimeout(int32_t) {}
  virtual bool HasFocus() const { return true; }
  virtual bool IsCursorInsideWindow() const { return cursorInside_; }
  virtual void SetCursorInsideWindow(bool inside) { cursorInside_ = inside; }
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual bool IsFullScreen() const = 0;
  virtual bool IsStereo() const { return false; }
  virtual void OnActivated() {}
  // Where the game's picture lies in the window and how window pixels scale into it.
  virtual LetterboxViewport GetPictureViewport() const { return {0, 0, GetWidth(), GetHeight(), 1.0f, 1.0f}; }

  static void CreateGlobal();
  static void DestroyGlobal();
  virtual bool EnterMultiDisplayMode() { return false; }
  virtual bool IsMultiDisplay() const { return false; }
  virtual bool AttachWindow(OsWindow) { return true; }
  void SetFullScreen(bool fullScreen);
  void RequestFullScreen(bool fullScreen) { pendingFullScreen = fullScreen ? 1 : 0; }
  void SetCursorLockAllowed(bool allowed);
  // Entry point for callers outside the engine: nothing in game calls it.
  void SetHideCursorInWindow(bool hide);
  virtual bool ResizeWindow(int32_t, int32_t) { return false; }
  // The nearest by |dw| + |dh|, the first of equal distances; -1 with outputs 0 for an empty list.
  static int32_t FindNearestResolution(const std::vector<ResolutionRecord>& list, int32_t width, int32_t height,
                                       int32_t* outWidth, int32_t* outHeight);
  int32_t GetPendingOrCurrentRefresh();
  virtual float GetDpi() const;
  // Made on first use at the current screen size; null while the render layer offers none.
  // Entry point for callers outside the engine: nothing in game calls it.
  FullScreenArea* GetFullScreenArea();

  int32_t pendingWidth = -1, pendingHeight = -1, pendingFullScreen = -1, pendingRefresh = -1;
  bool cursorVisible = true;
  bool cursorHidingAllowed = true;
  bool cursorLockAllowed = true;
  bool hideCursorInWindow = false;
  bool scriptByte = false;
  uint32_t flags = 0;
  int32_t scriptWord = 1;

 private:
  bool cursorInside_ = false;
  FullScreenArea* fullScreenArea_ = nullptr;
  const FullScreenAreaOps* fullScreenAreaOps_ = nullptr;  // the operations that made it
};

// Called (no arguments) right before the display manager changes the screen mode: what is tied to the
// old mode, such as the surfaces of every render target, is let go and made again on its next use.
CallbackList& GetScreenModeChangeCallbacks();

// Installs a display manager as the global (tests; null forgets it without destroying it).
void SetDisplayManager(DisplayManager* manager);
DisplayManager* GetDisplayManager();

// What the desktop display manager needs of parts that live elsewhere. Every entry may be null:
// the renderer kind is the main device's (null when there is none), no back end switches modes,
// stereo is never wanted, no window context is rebuilt, the back buffer is cleared through the
// main device, and the device hears nothing of the new size.
struct DisplayManagerServices {
  int32_t (*rendererKind)();
  ScreenModeBackend backend;
  bool (*stereoWanted)();
  // The OpenGL window context rebuilt for the window; *stereo gets what the context gives.
  bool (*rebuildGLContext)(OsWindow window, int32_t width, int32_t height, int32_t samples, bool* stereo);
  void (*clearBackBuffer)();
  // The device and cameras react to a new screen size; four -1 words when there is no description.
  void (*resolutionChanged)(int32_t width, int32_t height, bool fullScreen, const int32_t description[4]);
  bool (*resizeSwapChain)(int32_t width, int32_t height);
  // The end of the program after a failed mode change; FatalError when absent.
  void (*fatalError)(const char* message);
};

// The services the global display manager is made with (the program's; null: none). Takes effect
// at the next CreateGlobal; the record must outlive the manager.
void SetGlobalDisplayManagerServices(const DisplayManagerServices* services);

// Where cursors are shown and held. Null entries: the window and cursor layers.
struct CursorLockOps {
  void (*showCursor)(bool show);
  bool (*confine)(OsWindow window);  // keeps the pointer inside the window
  void (*release)();
  bool (*warp)(OsWindow window, int32_t x, int32_t y);
  bool (*suspendScreenSaver)(bool suspend);
};

class DesktopDisplayManager : public DisplayManager {
 public:
  DesktopDisplayManager(const DisplayManagerServices* services = nullptr, const WindowSystemOps* windowOps = nullptr,
                        const WindowOptions& options = WindowOptions());
  ~DesktopDisplayManager() override;

  bool ApplyPendingChanges() override;
  bool SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) override;
  void GetResolutions(std::vector<ResolutionRecord>& out, int32_t requestedRefresh) override;
  ResolutionRecord GetCurrentResolution() override;
  void SetCursorVisible(bool visible) override;
  int32_t GetCursorLockMode() const override { return cursorLockMode; }
  void SetCursorLockMode(int32_t mode) override;
  int32_t GetSleepTimeout() const override { return sleepTimeout; }
  // -1 keeps the screen awake; any other value follows the system setting (-2).
  void SetSleepTimeout(int32_t value) override;
  bool HasFocus() const override { return focused; }
  int32_t GetWidth() const override { return screen.screenWidth; }
  int32_t GetHeight() const override { return screen.screenHeight; }
  bool IsFullScreen() const override { return screen.fullScreen; }
  bool IsStereo() const override { return screen.stereo; }
  LetterboxViewport GetPictureViewport() const override {
    return {screen.viewportX, screen.viewportY, screen.viewportWidth, screen.viewportHeight, screen.viewportScaleX,
            screen.viewportScaleY};
  }
  bool EnterMultiDisplayMode() override;
  bool IsMultiDisplay() const override { return screen.multiDisplay; }
  bool AttachWindow(OsWindow window) override;
  bool ResizeWindow(int32_t width, int32_t height) override;

  // Tests replace the cursor-lock operations here; `game` uses the window layer's.
  void SetCursorLockOps(const CursorLockOps* ops);
  void SetDisplayModeSource(const DisplayModeSource* source) { modes.SetSource(source); }
  // Called by the window input after each pointer motion: a centred lock pulls the pointer back.
  void OnPointerMoved(int32_t x, int32_t y);

  WindowScreenState screen;
  DisplayModeList modes;
  bool changingResolution = false;
  bool cursorShown = true;
  int32_t cursorLockMode = kCursorLockNone;
  int32_t sleepTimeout = kSleepNever;
  bool focused = true;

 private:
  int32_t RendererKind() const;
  void NotifyResolutionChanged(int32_t width, int32_t height, bool fullScreen, const int32_t description[4]);
  bool multiDisplayEntered_ = false;
  int32_t fullScreenRefreshRate_ = 0;  // of the mode set last; 0 = the desktop's
  const DisplayManagerServices* services_;
  const CursorLockOps* cursorOps_;
};
