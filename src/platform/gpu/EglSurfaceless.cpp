/*
 * Makes OpenGL 3.3 core contexts without a window or surface, on Mesa's surfaceless platform or on
 * a software device. The provider keeps one Display object for each kind, built on first demand,
 * whose Ok says whether contexts can be made on it. A context shares ownership of its Display,
 * which therefore outlives the provider while contexts remain. With no surface there is nothing to
 * swap, and drawing has to go to framebuffer objects.
 */
#include <epoxy/egl.h>

#include <cstring>
#include <mutex>

#include "platform/gpu/GpuContext.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace qb::gpu {

// The EGL display, initialised once per provider and terminated when the last context and the
// provider have let go of it.
struct TEglSurfacelessProvider::Display {
  EGLDisplay Dpy = EGL_NO_DISPLAY;
  EGLConfig Config = nullptr;
  bool Ok = false;

  explicit Display(bool Software) {
    // Extensions asked for without a display are those of the EGL library itself, known before any
    // display exists; the platform call below depends on this one.
    if (!epoxy_has_egl() || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return;
    if (Software) {
      Dpy = SoftwareDeviceDisplay();
    } else if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
      Dpy = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (Dpy == EGL_NO_DISPLAY) return;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(Dpy, &major, &minor)) {
      Dpy = EGL_NO_DISPLAY;
      return;
    }
    // MakeCurrent binds a context with no surface at all, which EGL permits only with this
    // extension.
    if (!epoxy_has_egl_extension(Dpy, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_API)) return;
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(Dpy, attribs, &Config, 1, &n) || n < 1) {
      // A missing config is no obstacle where contexts may be made without one: the null Config
      // then goes to eglCreateContext as "no config".
      Config = nullptr;
      if (!epoxy_has_egl_extension(Dpy, "EGL_KHR_no_config_context")) return;
    }
    Ok = true;
  }
  // Takes the first of at most 16 devices that carries Mesa's software marker; no display when
  // none does.
  static EGLDisplay SoftwareDeviceDisplay() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device"))
      return EGL_NO_DISPLAY;
    EGLDeviceEXT devices[16];
    EGLint n = 0;
    if (!eglQueryDevicesEXT(16, devices, &n)) return EGL_NO_DISPLAY;
    for (EGLint i = 0; i < n; ++i) {
      const char* ext = eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS);
      if (ext && std::strstr(ext, "EGL_MESA_device_software"))
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
    return EGL_NO_DISPLAY;
  }

  // The display is not terminated: EGL hands the same display to every provider of the
  // process, and terminating it would pull the driver out from under other providers' contexts
  // (and unload the driver before leak reports can name it).
  ~Display() = default;
};

namespace {

const EGLint kCoreContextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};

class TEglContext final : public IGpuContext {
 public:
  TEglContext(std::shared_ptr<TEglSurfacelessProvider::Display> D, EGLContext Ctx) : FD(std::move(D)), FCtx(Ctx) {}
  ~TEglContext() override {
    // EGL puts off destroying a context that is still current, so it is released from this thread
    // first.
    if (IsCurrent()) eglMakeCurrent(FD->Dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(FD->Dpy, FCtx);
  }
  bool MakeCurrent() override {
    if (IsCurrent()) return true;
    return eglMakeCurrent(FD->Dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, FCtx) == EGL_TRUE;
  }
  // The current context is a property of the calling thread, so this may be false while another
  // thread has the context current.
  bool IsCurrent() const override { return eglGetCurrentContext() == FCtx; }
  void DoneCurrent() override {
    if (IsCurrent()) eglMakeCurrent(FD->Dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  bool HasWindowSurface() const override { return false; }
  void SwapBuffers() override {}
  // Without a surface nothing waits for a vertical blank; every interval is accepted.
  bool SetSwapInterval(int32_t) override { return true; }
  // EGL contexts may be made current on any thread (on one at a time).
  std::unique_ptr<IGpuContext> CreateSharedContext() override {
    // The bound API is kept per thread and starts out as OpenGL ES. The binding made in Display's
    // constructor therefore does not cover a call from another thread.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext ctx = eglCreateContext(FD->Dpy, FD->Config, FCtx, kCoreContextAttribs);
    if (ctx == EGL_NO_CONTEXT) return nullptr;
    return std::make_unique<TEglContext>(FD, ctx);
  }

 private:
  std::shared_ptr<TEglSurfacelessProvider::Display> FD;
  EGLContext FCtx;
};

}  // namespace

TEglSurfacelessProvider::TEglSurfacelessProvider(const D3DDISPLAYMODE& Screen) : FScreen(Screen) {}
TEglSurfacelessProvider::~TEglSurfacelessProvider() = default;

bool TEglSurfacelessProvider::Available() {
  // Built once, and a failure is kept too: later calls answer from the same object without asking
  // EGL again.
  if (!FDisplay) FDisplay = std::make_shared<Display>(false);
  return FDisplay->Ok;
}

bool TEglSurfacelessProvider::CanMakeSoftware() {
  if (!FSoftware) FSoftware = std::make_shared<Display>(true);
  return FSoftware->Ok;
}

std::unique_ptr<IGpuContext> TEglSurfacelessProvider::CreateContext(uint32_t Screen, IGpuWindow*, bool Software) {
  if (Screen != 0 || !Available()) return nullptr;
  if (Software && !CanMakeSoftware()) return nullptr;
  const std::shared_ptr<Display>& display = Software ? FSoftware : FDisplay;
  eglBindAPI(EGL_OPENGL_API);
  EGLContext ctx = eglCreateContext(display->Dpy, display->Config, EGL_NO_CONTEXT, kCoreContextAttribs);
  if (ctx == EGL_NO_CONTEXT) return nullptr;
  return std::make_unique<TEglContext>(display, ctx);
}

}  // namespace qb::gpu
