/*
 * Lists, reads, switches and restores the mode of one X output through RandR, and at program start
 * registers that backend and replays a restore record. The methods that talk to the server take
 * FLock, connect on first use and fetch fresh resources into a TPrimary, which frees them on
 * return. Switch and Restore both end in Apply, which changes crtc and screen size together under
 * a server grab and an error trap. DesktopRecord and Restore are the two ends of one text format
 * kept by TCrtcLayout; a record describes the desktop only when it is taken before Switch.
 */
#include "platform/display/XRandRDisplayModes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

namespace qb::platform {

namespace {

// X errors of our requests (a refused mode, a crtc that vanished) are counted instead of ending
// the process, which Xlib's default handler would do.
int gXErrors = 0;
extern "C" int CountXError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

// Counts the X errors of the requests made during its lifetime. Requests are sent asynchronously
// and their errors arrive later, so the XSync calls mark off this trap's errors from those before
// and after. Handler and counter are process-wide, so traps must not be nested: an inner one would
// reset the outer one's count.
class TXErrorTrap {
 public:
  explicit TXErrorTrap(Display* D) : FDisplay(D) {
    XSync(FDisplay, False);
    gXErrors = 0;
    FPrevious = XSetErrorHandler(&CountXError);
  }
  ~TXErrorTrap() {
    // Late errors have to arrive while the counting handler is still installed; afterwards they
    // would go to the previous one.
    XSync(FDisplay, False);
    XSetErrorHandler(FPrevious);
  }
  bool Failed() {
    XSync(FDisplay, False);
    return gXErrors != 0;
  }

 private:
  Display* FDisplay;
  int (*FPrevious)(Display*, XErrorEvent*) = nullptr;
};

// Refresh rate in whole hertz: the pixel clock divided by the pixels of a full frame, blanking
// included. A clock of 148500000 with totals of 2200 x 1125 gives 148500000 / 2475000 = 60.
// Rounding makes 59.94 a 60 too. Zero totals give 0, for an unknown rate.
int32_t RefreshOf(const XRRModeInfo& M) {
  if (!M.hTotal || !M.vTotal) return 0;
  double v = double(M.vTotal);
  if (M.modeFlags & RR_DoubleScan) v *= 2;
  if (M.modeFlags & RR_Interlace) v /= 2;
  return int32_t(std::lround(double(M.dotClock) / (double(M.hTotal) * v)));
}

// The result points into R and dies with it. Null when no entry has that id.
const XRRModeInfo* ModeInfo(XRRScreenResources* R, RRMode Id) {
  for (int i = 0; i < R->nmode; ++i)
    if (R->modes[i].id == Id) return &R->modes[i];
  return nullptr;
}

// The desktop's layout of the primary output's crtc, as the restore record holds it.
struct TCrtcLayout {
  unsigned long Crtc = 0, Mode = 0;
  int X = 0, Y = 0;
  int Rotation = RR_Rotate_0;
  int ModeWidth = 0, ModeHeight = 0;
  int ScreenWidth = 0, ScreenHeight = 0, ScreenMmWidth = 0, ScreenMmHeight = 0;
  std::vector<unsigned long> Outputs;

  // One line such as "crtc 63 mode 70 1920x1080 at 0 0 rotation 1 screen 1920x1080 508x286 outputs
  // 66". Parse expects exactly this order, so the two must change together.
  std::string Text() const {
    std::ostringstream s;
    s << "crtc " << Crtc << " mode " << Mode << ' ' << ModeWidth << 'x' << ModeHeight << " at " << X << ' ' << Y
      << " rotation " << Rotation << " screen " << ScreenWidth << 'x' << ScreenHeight << ' ' << ScreenMmWidth << 'x'
      << ScreenMmHeight << " outputs";
    for (unsigned long o : Outputs) s << ' ' << o;
    return s.str();
  }

  // Fields may already be overwritten when this returns false, so the object is not to be used
  // then.
  bool Parse(const std::string& Line) {
    std::istringstream s(Line);
    std::string w;
    char x1 = 0, x2 = 0, x3 = 0;
    if (!(s >> w) || w != "crtc" || !(s >> Crtc >> w) || w != "mode") return false;
    if (!(s >> Mode >> ModeWidth >> x1 >> ModeHeight >> w) || x1 != 'x' || w != "at") return false;
    if (!(s >> X >> Y >> w) || w != "rotation" || !(s >> Rotation >> w) || w != "screen") return false;
    if (!(s >> ScreenWidth >> x2 >> ScreenHeight >> ScreenMmWidth >> x3 >> ScreenMmHeight >> w) || x2 != 'x' ||
        x3 != 'x' || w != "outputs")
      return false;
    Outputs.clear();
    // The outputs carry no count and are read until no number follows. The eof test below then
    // tells the end of the line from stray text: "66 67" passes, "66 x" stops early and is
    // refused.
    for (unsigned long o; s >> o;) Outputs.push_back(o);
    const bool sane = ModeWidth > 0 && ModeHeight > 0 && ScreenWidth > 0 && ScreenHeight > 0 && ModeWidth <= 65535 &&
                      ModeHeight <= 65535 && ScreenWidth <= 65535 && ScreenHeight <= 65535 && !Outputs.empty() &&
                      Outputs.size() <= 64;
    return sane && s.eof();
  }
};

class TXRandRDisplayModes final : public IDisplayModeBackend {
 public:
  explicit TXRandRDisplayModes(std::string Name) : FName(std::move(Name)) {}
  ~TXRandRDisplayModes() override {
    if (FDisplay) XCloseDisplay(FDisplay);
  }

  std::string DisplayName() override { return FName; }

  // Modes that differ only in timing details can round to the same size and rate; the first one is
  // kept, in the server's order.
  std::vector<TScreenMode> Modes() override {
    std::lock_guard lock(FLock);
    std::vector<TScreenMode> out;
    TPrimary p;
    if (!Primary(p)) return out;
    for (int i = 0; i < p.Output->nmode; ++i)
      if (const XRRModeInfo* m = ModeInfo(p.Res, p.Output->modes[i])) {
        const TScreenMode mode{int32_t(m->width), int32_t(m->height), RefreshOf(*m)};
        if (std::find(out.begin(), out.end(), mode) == out.end()) out.push_back(mode);
      }
    return out;
  }

  bool Current(TScreenMode& Mode) override {
    std::lock_guard lock(FLock);
    TPrimary p;
    if (!Primary(p)) return false;
    const XRRModeInfo* m = ModeInfo(p.Res, p.CrtcInfo->mode);
    Mode = TScreenMode{int32_t(p.CrtcInfo->width), int32_t(p.CrtcInfo->height), m ? RefreshOf(*m) : 0};
    return true;
  }

  std::string DesktopRecord() override {
    std::lock_guard lock(FLock);
    TPrimary p;
    if (!Primary(p)) return {};
    TCrtcLayout l;
    l.Crtc = p.Crtc;
    l.Mode = p.CrtcInfo->mode;
    const XRRModeInfo* m = ModeInfo(p.Res, l.Mode);
    // Without the mode's size the record could not pass Parse, so none is made.
    if (!m) return {};
    l.ModeWidth = int(m->width);
    l.ModeHeight = int(m->height);
    l.X = p.CrtcInfo->x;
    l.Y = p.CrtcInfo->y;
    l.Rotation = p.CrtcInfo->rotation;
    ScreenSize(l.ScreenWidth, l.ScreenHeight);
    l.ScreenMmWidth = DisplayWidthMM(FDisplay, DefaultScreen(FDisplay));
    l.ScreenMmHeight = DisplayHeightMM(FDisplay, DefaultScreen(FDisplay));
    for (int i = 0; i < p.CrtcInfo->noutput; ++i) l.Outputs.push_back(p.CrtcInfo->outputs[i]);
    return l.Text();
  }

  bool Switch(const TScreenMode& Mode) override {
    std::lock_guard lock(FLock);
    TPrimary p;
    if (!Primary(p)) return false;
    // The offered mode of that size, at the wanted refresh rate where there is one.
    const XRRModeInfo* chosen = nullptr;
    for (int i = 0; i < p.Output->nmode; ++i) {
      const XRRModeInfo* m = ModeInfo(p.Res, p.Output->modes[i]);
      if (!m || int32_t(m->width) != Mode.Width || int32_t(m->height) != Mode.Height) continue;
      // The first mode of the right size holds the place until one with the wanted rate turns up.
      // With 50, 60 and 60 Hz on offer, a wish for 60 takes the second, a wish for 75 the first.
      if (!chosen || (RefreshOf(*m) == Mode.RefreshRate && RefreshOf(*chosen) != Mode.RefreshRate)) chosen = m;
    }
    if (!chosen) return false;
    int sw = 0, sh = 0;
    ScreenSize(sw, sh);
    // The screen becomes just large enough for the crtc at its place (a full-screen window then
    // covers exactly the new mode); physical size scaled with it, so the dots per inch stay.
    const bool swapped = p.CrtcInfo->rotation & (RR_Rotate_90 | RR_Rotate_270);
    // A quarter turn swaps the sides: a 1920x1080 mode turned by 90 degrees covers 1080x1920 of
    // the screen.
    const int w = int(swapped ? chosen->height : chosen->width), h = int(swapped ? chosen->width : chosen->height);
    const int newW = p.CrtcInfo->x + w, newH = p.CrtcInfo->y + h;
    std::vector<RROutput> outputs(p.CrtcInfo->outputs, p.CrtcInfo->outputs + p.CrtcInfo->noutput);
    // The screen may shrink only if the other lit crtcs still fit. A single 1920x1080 picture
    // going to 1280x720 leaves a 1280x720 screen; with a second monitor at x 1920 the screen stays
    // 3840x1080.
    return Apply(p, chosen->id, p.CrtcInfo->x, p.CrtcInfo->y, Rotation(p.CrtcInfo->rotation), outputs, sw, sh,
                 OtherCrtcsFit(p, newW, newH) ? newW : std::max(sw, newW),
                 OtherCrtcsFit(p, newW, newH) ? newH : std::max(sh, newH));
  }

  // Works on the recorded crtc, not on today's primary output, so it fills the TPrimary by hand;
  // Output stays null, which Apply does not need. True also when the recorded layout is already in
  // place.
  bool Restore(const std::string& Record) override {
    TCrtcLayout l;
    if (!l.Parse(Record)) return false;
    std::lock_guard lock(FLock);
    TPrimary p;
    if (!Open()) return false;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(FDisplay, DefaultRootWindow(FDisplay));
    if (!res) return false;
    p.Res = res;
    // The crtc and mode must still be this server's: a new server reuses numbers for other things.
    bool crtcKnown = false;
    for (int i = 0; i < res->ncrtc; ++i) crtcKnown = crtcKnown || res->crtcs[i] == l.Crtc;
    const XRRModeInfo* mode = ModeInfo(res, l.Mode);
    if (!crtcKnown || !mode || int(mode->width) != l.ModeWidth || int(mode->height) != l.ModeHeight) return false;
    p.Crtc = l.Crtc;
    p.CrtcInfo = XRRGetCrtcInfo(FDisplay, res, l.Crtc);
    if (!p.CrtcInfo) return false;
    int sw = 0, sh = 0;
    ScreenSize(sw, sh);
    if (p.CrtcInfo->mode == l.Mode && p.CrtcInfo->x == l.X && p.CrtcInfo->y == l.Y && sw == l.ScreenWidth &&
        sh == l.ScreenHeight)
      return true;
    std::vector<RROutput> outputs(l.Outputs.begin(), l.Outputs.end());
    return Apply(p, l.Mode, l.X, l.Y, Rotation(l.Rotation), outputs, sw, sh, l.ScreenWidth, l.ScreenHeight,
                 l.ScreenMmWidth, l.ScreenMmHeight);
  }

 private:
  // The primary output, its crtc and their information; freed with the object.
  struct TPrimary {
    XRRScreenResources* Res = nullptr;
    XRROutputInfo* Output = nullptr;
    RRCrtc Crtc = 0;
    XRRCrtcInfo* CrtcInfo = nullptr;
    ~TPrimary() {
      if (CrtcInfo) XRRFreeCrtcInfo(CrtcInfo);
      if (Output) XRRFreeOutputInfo(Output);
      if (Res) XRRFreeScreenResources(Res);
    }
  };

  // Tries once and remembers a failure. The connection can be open while RandR is unusable, so
  // callers go by the result and not by FDisplay.
  Display* Open() {
    if (!FTried) {
      FTried = true;
      FDisplay = XOpenDisplay(FName.c_str());
      if (FDisplay) {
        int event = 0, error = 0, major = 0, minor = 0;
        FRandR = XRRQueryExtension(FDisplay, &event, &error) && XRRQueryVersion(FDisplay, &major, &minor) &&
                 (major > 1 || (major == 1 && minor >= 2));
      }
    }
    return FRandR ? FDisplay : nullptr;
  }

  // On false P may still hold the resources, which its destructor frees.
  bool Primary(TPrimary& P) {
    if (!Open()) return false;
    const Window root = DefaultRootWindow(FDisplay);
    P.Res = XRRGetScreenResourcesCurrent(FDisplay, root);
    if (!P.Res) return false;
    const RROutput primary = XRRGetOutputPrimary(FDisplay, root);
    // Hands its information over to P only for a connected output whose crtc has a mode; on the
    // other paths it is freed here, so a rejected candidate leaves nothing in P.
    const auto take = [&](RROutput O) {
      XRROutputInfo* info = XRRGetOutputInfo(FDisplay, P.Res, O);
      if (info && info->connection == RR_Connected && info->crtc) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(FDisplay, P.Res, info->crtc);
        if (crtc && crtc->mode) {
          P.Output = info;
          P.Crtc = info->crtc;
          P.CrtcInfo = crtc;
          return true;
        }
        if (crtc) XRRFreeCrtcInfo(crtc);
      }
      if (info) XRRFreeOutputInfo(info);
      return false;
    };
    if (primary && take(primary)) return true;
    for (int i = 0; i < P.Res->noutput; ++i)
      if (take(P.Res->outputs[i])) return true;
    return false;
  }

  // Asks the server, because Xlib's DisplayWidth and DisplayHeight do not follow a later size
  // change by themselves.
  void ScreenSize(int& W, int& H) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(FDisplay, DefaultRootWindow(FDisplay), &root, &x, &y, &w, &h, &border, &depth);
    W = int(w);
    H = int(h);
  }

  // Whether every other lit crtc lies inside a screen of W x H.
  bool OtherCrtcsFit(TPrimary& P, int W, int H) {
    for (int i = 0; i < P.Res->ncrtc; ++i) {
      if (P.Res->crtcs[i] == P.Crtc) continue;
      XRRCrtcInfo* c = XRRGetCrtcInfo(FDisplay, P.Res, P.Res->crtcs[i]);
      if (!c) continue;
      const bool fits = !c->mode || (c->x + int(c->width) <= W && c->y + int(c->height) <= H);
      XRRFreeCrtcInfo(c);
      if (!fits) return false;
    }
    return true;
  }

  // Sets the crtc to Mode at (X, Y) and the screen to NewW x NewH: a growing screen grows before
  // the crtc changes, a shrinking one shrinks after, so the crtc always fits the screen.
  bool Apply(TPrimary& P, RRMode Mode, int X, int Y, Rotation Rot, std::vector<RROutput>& Outputs, int OldW, int OldH,
             int NewW, int NewH, int MmW = 0, int MmH = 0) {
    const int screen = DefaultScreen(FDisplay);
    if (MmW <= 0 || MmH <= 0) {
      const int oldMmW = DisplayWidthMM(FDisplay, screen), oldMmH = DisplayHeightMM(FDisplay, screen);
      // Scales with the pixels: 508 mm across 1920 pixels become 339 mm across 1280. The result is
      // kept at 1 or more.
      MmW = OldW > 0 ? std::max(1, int(std::lround(double(oldMmW) * NewW / OldW))) : oldMmW;
      MmH = OldH > 0 ? std::max(1, int(std::lround(double(oldMmH) * NewH / OldH))) : oldMmH;
    }
    const Window root = DefaultRootWindow(FDisplay);
    TXErrorTrap trap(FDisplay);
    // Holds back other clients' requests until crtc and screen agree again.
    XGrabServer(FDisplay);
    // The larger of old and new on each side holds both layouts: 1920x1080 to 1280x1440 passes
    // through 1920x1440.
    const int growW = std::max(NewW, OldW), growH = std::max(NewH, OldH);
    if (growW != OldW || growH != OldH) XRRSetScreenSize(FDisplay, root, growW, growH, MmW, MmH);
    const Status s = XRRSetCrtcConfig(FDisplay, P.Res, P.Crtc, CurrentTime, X, Y, Mode, Rot, Outputs.data(),
                                      int(Outputs.size()));
    // Skipped after a failure, because the crtc may then still need the larger screen.
    if (s == RRSetConfigSuccess && (NewW != growW || NewH != growH)) XRRSetScreenSize(FDisplay, root, NewW, NewH, MmW, MmH);
    XUngrabServer(FDisplay);
    // XRRSetScreenSize returns no status, so its errors show only through the trap.
    const bool failed = trap.Failed();
    return s == RRSetConfigSuccess && !failed;
  }

  std::mutex FLock;
  std::string FName;
  Display* FDisplay = nullptr;
  bool FTried = false;
  bool FRandR = false;
};

}  // namespace

std::shared_ptr<IDisplayModeBackend> MakeXRandRDisplayModes(const std::string& DisplayName) {
  std::string name = DisplayName;
  if (name.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) return nullptr;
    name = env;
  }
  return std::make_shared<TXRandRDisplayModes>(name);
}

bool StartDisplayModes(int argc, char** argv) {
  if (!DisplayModeBackend())
    if (auto backend = MakeXRandRDisplayModes()) SetDisplayModeBackend(std::move(backend));
  bool onlyRestore = false;
  // The number after the owner argument counts only together with the restore argument; an
  // ordinary start passes 0.
  long ended = 0;
  const std::string_view owner = RestoreDisplayModeOwnerArgument;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string_view a = argv[i];
    if (a == RestoreDisplayModeArgument) onlyRestore = true;
    if (a.substr(0, owner.size()) == owner) ended = std::strtol(argv[i] + owner.size(), nullptr, 10);
  }
  (void)RestoreDisplayModeFromRecord(onlyRestore ? ended : 0);
  return onlyRestore;
}

}  // namespace qb::platform
