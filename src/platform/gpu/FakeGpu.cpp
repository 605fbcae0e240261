/*
 * Plays a GPU system in memory, so that code above it can run and be checked without a graphics
 * card. Surfaces are arrays of 32-bit pixels; fills, copies and texture updates change them, while
 * draw calls are only noted as text. A TFakeGpuScript shared by the system and its devices works
 * both ways: its queues decide how coming calls end, and Record collects what was called. The
 * system answers questions about capabilities from its Adapters table and makes the TFakeDevice
 * that does the rest.
 */
#include "platform/gpu/FakeGpu.h"

#include <algorithm>
#include <map>
#include <utility>
#include <cstdio>

namespace qb::gpu {

namespace {

// Eight upper-case digits with leading zeros, so recorded lines can be compared as text: 255 gives
// "000000FF".
std::string Hex(uint32_t V) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", V);
  return buf;
}

// Uses up one scripted result per call, oldest first; an empty queue means success. With a single
// failure queued, the first call fails and the second succeeds.
HResult Take(std::deque<HResult>& Queue) {
  if (Queue.empty()) return D3D_OK;
  const HResult r = Queue.front();
  Queue.pop_front();
  return r;
}

// Pixels lie row by row without padding, (x, y) at y * Width + x, and take four bytes each
// whatever Format says.
class TFakeSurface : public Implements<TInterfacedObject, IGpuSurface> {
  QB_CLASS(TFakeSurface, TInterfacedObject)
 public:
  TFakeSurface() = default;
  explicit TFakeSurface(const D3DSURFACE_DESC& Desc)
      : FDesc(Desc), Pixels(static_cast<size_t>(Desc.Width) * Desc.Height, 0) {}
  HResult GetDesc(D3DSURFACE_DESC& Desc) override {
    Desc = FDesc;
    return D3D_OK;
  }
  HResult LockRect(D3DLOCKED_RECT& Locked) override {
    // Only system memory and scratch surfaces can be locked. The caller writes straight into
    // Pixels, so UnlockRect has nothing to copy back, and Pixels must not be resized while a
    // pointer is in use.
    if (FDesc.Pool != D3DPOOL_SYSTEMMEM && FDesc.Pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    Locked.pBits = Pixels.data();
    Locked.Pitch = static_cast<int32_t>(FDesc.Width * 4);
    return D3D_OK;
  }
  HResult UnlockRect() override { return D3D_OK; }

  void Fill(const D3DRECT* R, uint32_t Color) {
    const D3DRECT all{0, 0, int32_t(FDesc.Width), int32_t(FDesc.Height)};
    const D3DRECT r = R ? *R : all;
    // Clips to the surface, with Right and Bottom exclusive: Left -5 and Right 10 on a surface 8
    // wide fill columns 0 to 7. An empty rectangle fills nothing.
    for (int32_t y = std::max(r.Top, 0); y < std::min(r.Bottom, all.Bottom); ++y)
      for (int32_t x = std::max(r.Left, 0); x < std::min(r.Right, all.Right); ++x)
        Pixels[size_t(y) * FDesc.Width + size_t(x)] = Color;
  }

  D3DSURFACE_DESC FDesc;
  std::vector<uint32_t> Pixels;
};

// A mipmapped texture with one TFakeSurface per level: level 0 in FLevel, level n in FMore[n - 1].
class TFakeTexture : public Implements<TInterfacedObject, IGpuTexture> {
  QB_CLASS(TFakeTexture, TInterfacedObject)
 public:
  TFakeTexture() = default;
  TFakeTexture(const D3DSURFACE_DESC& Desc, uint32_t Levels, TFakeGpuScript* Script)
      : FLevel(New<TFakeSurface>(Desc)), FScript(Script) {
    for (uint32_t l = 1; l < Levels; ++l) {
      D3DSURFACE_DESC d = Desc;
      d.Width = LevelSize(Desc.Width, l);
      d.Height = LevelSize(Desc.Height, l);
      FMore.push_back(Ref<TFakeSurface>(New<TFakeSurface>(d)));
    }
  }
  // Null for a level past the last. With three levels FMore holds two, so Level(3) tests 2 < 2 and
  // gives null.
  TFakeSurface* Level(uint32_t L) const { return L == 0 ? FLevel.get() : L - 1 < FMore.size() ? FMore[L - 1].get() : nullptr; }
  HResult GetLevelDesc(uint32_t L, D3DSURFACE_DESC& Desc) override {
    TFakeSurface* s = Level(L);
    return s ? s->GetDesc(Desc) : D3DERR_INVALIDCALL;
  }
  HResult GetSurfaceLevel(uint32_t L, Ref<IGpuSurface>& Surface) override {
    // Only the top level is handed out as a surface; the smaller ones are reached through
    // GetLevelDesc and UpdateLevelRect.
    if (L != 0) return D3DERR_INVALIDCALL;
    Surface = FLevel.get();
    return D3D_OK;
  }
  // Unlike UpdateLevelRect, this leaves no line in the script.
  HResult UpdateRect(const D3DRECT* Rect, const void* Bits, int32_t Pitch) override { return Write(0, Rect, Bits, Pitch); }
  uint32_t GetLevelCount() override { return uint32_t(FMore.size()) + 1; }
  HResult UpdateLevelRect(uint32_t L, const D3DRECT* Rect, const void* Bits, int32_t Pitch) override {
    // Recorded before Write checks the rectangle, so a refused update appears in the script as
    // well. A 32x32 update of level 1 reads "UpdateLevelRect 1 32x32".
    if (FScript) {
      D3DSURFACE_DESC d;
      if (Level(L)) Level(L)->GetDesc(d);
      const D3DRECT r = Rect ? *Rect : D3DRECT{0, 0, int32_t(d.Width), int32_t(d.Height)};
      FScript->Record("UpdateLevelRect " + std::to_string(L) + " " + std::to_string(r.Right - r.Left) + "x" +
                      std::to_string(r.Bottom - r.Top));
    }
    return Write(L, Rect, Bits, Pitch);
  }
  // Bits starts at the rectangle's upper left corner, not at the level's. A rectangle that reaches
  // outside the level is refused whole, where Fill would clip it.
  HResult Write(uint32_t L, const D3DRECT* Rect, const void* Bits, int32_t Pitch) {
    TFakeSurface* s = Level(L);
    if (!s) return D3DERR_INVALIDCALL;
    const auto& d = s->FDesc;
    const D3DRECT r = Rect ? *Rect : D3DRECT{0, 0, int32_t(d.Width), int32_t(d.Height)};
    if (r.Left < 0 || r.Top < 0 || r.Right > int32_t(d.Width) || r.Bottom > int32_t(d.Height)) return D3DERR_INVALIDCALL;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      // Pitch counts bytes, so the step is made on a byte pointer before the cast to pixels. With
      // Top 10 and Pitch 256, row 12 is read from byte 512.
      const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(Bits) + size_t(y - r.Top) * Pitch);
      std::copy(src, src + (r.Right - r.Left), s->Pixels.begin() + ptrdiff_t(size_t(y) * d.Width + size_t(r.Left)));
    }
    return D3D_OK;
  }
  Ref<TFakeSurface> FLevel;
  std::vector<Ref<TFakeSurface>> FMore;  // levels 1 and up
  // Not owned: the script has to live as long as levels are updated. Null in a default-made
  // texture, which then records nothing.
  TFakeGpuScript* FScript = nullptr;
};

class TFakeProgram : public Implements<TInterfacedObject, IGpuProgram> {
  QB_CLASS(TFakeProgram, TInterfacedObject)
};

// An unchecked cast, so surfaces given to the fake device must be TFakeSurface objects. Null stays
// null, and some callers test for it only after the cast.
TFakeSurface* AsFake(IGpuSurface* S) { return static_cast<TFakeSurface*>(S); }

// Calls with a scripted result take it first, record it, and change state only on success, so
// failed calls show in the script and leave the device as it was. Other settings are kept just far
// enough to be read back.
class TFakeDevice : public Implements<TInterfacedObject, IGpuDevice> {
  QB_CLASS(TFakeDevice, TInterfacedObject)
 public:
  TFakeDevice() = default;
  TFakeDevice(std::shared_ptr<TFakeGpuScript> Script, const D3DCAPS9& Caps, const D3DPRESENT_PARAMETERS& Params,
              IGpuWindow* Window)
      : S(std::move(Script)), FCaps(Caps), FWindow(Window) {
    MakeBuffers(Params);
  }

  HResult TestCooperativeLevel() override {
    const HResult r = Take(S->CooperativeLevel);
    S->Record("TestCooperativeLevel " + Hex(uint32_t(r)));
    return r;
  }
  // Read from the script at each call, so a test can change the amount while the device is in use.
  uint64_t GetAvailableTextureMem() override { return S->AvailableTextureMem; }
  uint64_t GetTotalVideoMem() override { return S->TotalVideoMem; }
  HResult GetDeviceCaps(D3DCAPS9& Caps) override {
    Caps = FCaps;
    return D3D_OK;
  }
  HResult Reset(D3DPRESENT_PARAMETERS& Params) override {
    const HResult r = Take(S->ResetResults);
    S->Record("Reset " + std::to_string(Params.BackBufferWidth) + "x" +
                       std::to_string(Params.BackBufferHeight) + " " + Hex(uint32_t(r)));
    // A failed reset keeps the old buffers, render target and viewport.
    if (r == D3D_OK) MakeBuffers(Params);
    return r;
  }
  HResult Present(const D3DRECT*, const D3DRECT*, IGpuWindow*, uint32_t Flags) override {
    const HResult r = Take(S->PresentResults);
    S->Record("Present " + std::to_string(Flags) + " " + Hex(uint32_t(r)));
    // A copy, so later drawing into the back buffer does not show in the front picture until the
    // next Present. After a failed one the previous picture stays.
    if (r == D3D_OK) FFront = FBack->Pixels;
    return r;
  }
  HResult GetBackBuffer(uint32_t Index, Ref<IGpuSurface>& Surface) override {
    // There is a single back buffer surface, and every index below the count returns it.
    if (Index >= FBackCount) return D3DERR_INVALIDCALL;
    Surface = FBack.get();
    return D3D_OK;
  }
  // The destination must have exactly the back buffer's size. Until the first successful Present
  // after creation or Reset, FFront is empty and the destination is filled with zeros.
  HResult GetFrontBufferData(IGpuSurface* Dest) override {
    S->Record("GetFrontBufferData");
    auto* d = AsFake(Dest);
    if (!d || d->FDesc.Width != FBack->FDesc.Width || d->FDesc.Height != FBack->FDesc.Height)
      return D3DERR_INVALIDCALL;
    // Copied into the surface's own memory: a pointer from LockRect stays valid.
    if (FFront.empty())
      std::fill(d->Pixels.begin(), d->Pixels.end(), 0u);
    else
      std::copy(FFront.begin(), FFront.end(), d->Pixels.begin());
    return D3D_OK;
  }
  HResult GetRenderTargetData(IGpuSurface* RenderTarget, IGpuSurface* Dest) override {
    auto* s = AsFake(RenderTarget);
    auto* d = AsFake(Dest);
    if (!s || !d || s->Pixels.size() != d->Pixels.size()) return D3DERR_INVALIDCALL;
    std::copy(s->Pixels.begin(), s->Pixels.end(), d->Pixels.begin());
    return D3D_OK;
  }
  HResult CreateTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage, D3DFORMAT Format, D3DPOOL Pool,
                        Ref<IGpuTexture>& Texture) override {
    const HResult r = Take(S->ResourceResults);
    S->Record("CreateTexture " + std::to_string(Width) + "x" + std::to_string(Height) + " " + Hex(uint32_t(r)));
    if (r != D3D_OK) return r;
    D3DSURFACE_DESC d;
    d.Format = Format;
    d.Type = D3DRTYPE_TEXTURE;
    d.Usage = Usage;
    d.Pool = Pool;
    d.Width = Width;
    d.Height = Height;
    // Length of the full mipmap chain, counted by halving the longer side down to 1: 256x64 gives
    // 9 levels. A request for 0 levels means all of them, and a larger request is cut to this
    // number.
    uint32_t full = 1;
    for (uint32_t n = std::max(Width, Height); n > 1; n /= 2) ++full;
    Texture = New<TFakeTexture>(d, Levels == 0 ? full : std::min(Levels, full), S.get());
    return D3D_OK;
  }
  HResult CreateRenderTarget(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                             uint32_t Quality, bool, Ref<IGpuSurface>& Surface) override {
    const HResult r = Take(S->ResourceResults);
    S->Record("CreateRenderTarget " + std::to_string(Width) + "x" + std::to_string(Height) + " " +
                       Hex(uint32_t(r)));
    if (r != D3D_OK) return r;
    D3DSURFACE_DESC d;
    d.Format = Format;
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.MultiSampleType = MultiSample;
    d.MultiSampleQuality = Quality;
    d.Width = Width;
    d.Height = Height;
    Surface = New<TFakeSurface>(d);
    return D3D_OK;
  }
  HResult CreateOffscreenPlainSurface(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DPOOL Pool,
                                      Ref<IGpuSurface>& Surface) override {
    const HResult r = Take(S->ResourceResults);
    S->Record("CreateOffscreenPlainSurface " + std::to_string(Width) + "x" + std::to_string(Height) + " " +
                       Hex(uint32_t(r)));
    if (r != D3D_OK) return r;
    D3DSURFACE_DESC d;
    d.Format = Format;
    // Decides whether LockRect will accept the surface.
    d.Pool = Pool;
    d.Width = Width;
    d.Height = Height;
    Surface = New<TFakeSurface>(d);
    return D3D_OK;
  }
  // The sources are ignored and no scripted result is taken, so this succeeds each time.
  HResult CreateProgram(const std::string&, const std::string&, Ref<IGpuProgram>& Program) override {
    S->Record("CreateProgram");
    Program = New<TFakeProgram>();
    return D3D_OK;
  }
  HResult SetRenderTarget(uint32_t Index, IGpuSurface* Surface) override {
    // Refused before anything is recorded, so the script shows only accepted targets.
    if (Index != 0 || !Surface) return D3DERR_INVALIDCALL;
    S->Record("SetRenderTarget");
    FTarget = Surface;
    return D3D_OK;
  }
  HResult GetRenderTarget(uint32_t Index, Ref<IGpuSurface>& Surface) override {
    if (Index != 0) return D3DERR_INVALIDCALL;
    Surface = FTarget;
    return D3D_OK;
  }
  HResult SetViewport(const D3DVIEWPORT9& Viewport) override {
    S->Record("SetViewport " + std::to_string(Viewport.X) + "," + std::to_string(Viewport.Y) + "," +
                       std::to_string(Viewport.Width) + "," + std::to_string(Viewport.Height));
    FViewport = Viewport;
    return D3D_OK;
  }
  HResult GetViewport(D3DVIEWPORT9& Viewport) override {
    Viewport = FViewport;
    return D3D_OK;
  }
  HResult ColorFill(IGpuSurface* Surface, const D3DRECT* Rect, D3DCOLOR Color) override {
    if (!Surface) return D3DERR_INVALIDCALL;
    S->Record("ColorFill " + Hex(Color));
    AsFake(Surface)->Fill(Rect, Color);
    return D3D_OK;
  }
  HResult StretchRect(IGpuSurface* Src, const D3DRECT*, IGpuSurface* Dst, const D3DRECT*, D3DTEXTUREFILTERTYPE) override {
    if (!Src || !Dst) return D3DERR_INVALIDCALL;
    S->Record("StretchRect");
    // Nothing is scaled and the rectangles are ignored: surfaces with equally many pixels are
    // copied whole. Otherwise the destination keeps its pixels and the call still succeeds.
    if (AsFake(Src)->Pixels.size() == AsFake(Dst)->Pixels.size())
      std::copy(AsFake(Src)->Pixels.begin(), AsFake(Src)->Pixels.end(), AsFake(Dst)->Pixels.begin());
    return D3D_OK;
  }
  HResult BeginScene() override {
    S->Record("BeginScene");
    return D3D_OK;
  }
  HResult EndScene() override {
    S->Record("EndScene");
    return D3D_OK;
  }
  HResult SetRenderState(D3DRENDERSTATETYPE State, uint32_t Value) override {
    S->Record("SetRenderState " + std::to_string(State) + " " + Hex(Value));
    FStates[State] = Value;
    return D3D_OK;
  }
  HResult GetRenderState(D3DRENDERSTATETYPE State, uint32_t& Value) override {
    auto it = FStates.find(State);
    // A state that was never set reads as 0, not as Direct3D's default for it.
    Value = it == FStates.end() ? 0 : it->second;
    return D3D_OK;
  }
  HResult SetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t Value) override {
    S->Record("SetSamplerState " + std::to_string(Sampler) + " " + std::to_string(Type) + " " + Hex(Value));
    // Values are remembered for sampler 0 alone; for others the recorded line is the only trace,
    // and GetSamplerState refuses them.
    if (Sampler == 0) FSamplerStates[Type] = Value;
    return D3D_OK;
  }
  HResult GetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t& Value) override {
    auto it = FSamplerStates.find(Type);
    Value = Sampler == 0 && it != FSamplerStates.end() ? it->second : 0;
    return Sampler == 0 ? D3D_OK : D3DERR_INVALIDCALL;
  }
  HResult SetTexture(uint32_t Stage, IGpuTexture*) override {
    S->Record("SetTexture " + std::to_string(Stage));
    return D3D_OK;
  }
  HResult SetProgram(IGpuProgram*) override {
    S->Record("SetProgram");
    return D3D_OK;
  }
  HResult SetProgramConstant(const char* Name, const float*) override {
    // The values are not recorded, only the constant's name.
    S->Record(std::string("SetProgramConstant ") + Name);
    return D3D_OK;
  }
  HResult DrawQuads(const TTriVertex*, uint32_t Count) override {
    S->Record("DrawQuads " + std::to_string(Count));
    return D3D_OK;
  }
  // Recorded with its points: "DrawLineStrip n x,y x,y ...".
  HResult DrawLineStrip(const TTriVertex* Vertices, uint32_t Count) override {
    std::string c = "DrawLineStrip " + std::to_string(Count);
    // Without vertices just the count is recorded. %g drops trailing zeros, so a point (3, 10.5)
    // reads " 3,10.5".
    for (uint32_t i = 0; Vertices && i < Count; ++i) {
      char b[48];
      std::snprintf(b, sizeof b, " %g,%g", double(Vertices[i].x), double(Vertices[i].y));
      c += b;
    }
    S->Record(c);
    return D3D_OK;
  }
  // Recorded even when the bitmap is null and the call is refused. The pixels go to the window in
  // the surface's own layout, without padding between rows.
  HResult SetCursorProperties(uint32_t HotX, uint32_t HotY, IGpuSurface* Bitmap) override {
    S->Record("SetCursorProperties " + std::to_string(HotX) + "," + std::to_string(HotY));
    auto* b = AsFake(Bitmap);
    if (!b) return D3DERR_INVALIDCALL;
    if (FWindow)
      FWindow->SetCursorImage(b->Pixels.data(), int32_t(b->FDesc.Width), int32_t(b->FDesc.Height), int32_t(HotX),
                              int32_t(HotY));
    return D3D_OK;
  }
  bool ShowCursor(bool Show) override {
    S->Record(std::string("ShowCursor ") + (Show ? "1" : "0"));
    if (FWindow) FWindow->ShowCursor(Show);
    // Answers the previous visibility, as Direct3D does; the first call gives false because the
    // cursor starts hidden.
    return std::exchange(FCursorShown, Show);
  }

 private:
  // Used by the constructor and by a successful Reset. The render target and viewport go back to
  // the whole new back buffer, and the front picture is dropped because its size may no longer
  // match.
  void MakeBuffers(const D3DPRESENT_PARAMETERS& P) {
    D3DSURFACE_DESC d;
    d.Format = P.BackBufferFormat;
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.MultiSampleType = P.MultiSampleType;
    d.Width = P.BackBufferWidth;
    d.Height = P.BackBufferHeight;
    FBack = New<TFakeSurface>(d);
    // A count of 0 is taken as 1, so GetBackBuffer(0) works.
    FBackCount = std::max<uint32_t>(P.BackBufferCount, 1);
    FFront.clear();
    FTarget = FBack.get();
    FViewport = D3DVIEWPORT9{0, 0, P.BackBufferWidth, P.BackBufferHeight, 0, 1};
  }

  // Shared with the system, so the script lives at least as long as the device.
  std::shared_ptr<TFakeGpuScript> S;
  D3DCAPS9 FCaps;
  Ref<TFakeSurface> FBack;
  uint32_t FBackCount = 1;
  std::vector<uint32_t> FFront;
  Ref<IGpuSurface> FTarget;
  D3DVIEWPORT9 FViewport;
  std::map<uint32_t, uint32_t> FStates;
  std::map<uint32_t, uint32_t> FSamplerStates;
  bool FCursorShown = false;
  // Not owned and possibly null; the cursor calls are then recorded without reaching a window.
  IGpuWindow* FWindow = nullptr;
};

}  // namespace

// A search backwards from position 0 can match only at the start, which makes this a prefix test.
// "SetRender" therefore counts SetRenderTarget and SetRenderState alike, and an empty prefix
// counts all calls.
int32_t TFakeGpuScript::Count(const std::string& Prefix) const {
  return static_cast<int32_t>(
      std::count_if(Calls.begin(), Calls.end(), [&](const std::string& c) { return c.rfind(Prefix, 0) == 0; }));
}

TFakeGpuAdapter::TFakeGpuAdapter() {
  Identifier.Driver = "fake";
  Identifier.Description = "Fake GPU";
  Caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  Caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  Caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
  Caps.MaxTextureWidth = Caps.MaxTextureHeight = 4096;
  Caps.MaxSamples = 8;
  Caps.PixelShaderVersion = 0xFFFF0300u;
}

// Starts with one default adapter and a script of its own, so it can be used without further
// setup.
TFakeGpuSystem::TFakeGpuSystem() : Adapters(1), Script(std::make_shared<TFakeGpuScript>()) {}

Ref<TFakeGpuSystem> NewFakeGpuSystem(std::shared_ptr<TFakeGpuScript> Script) {
  Ref<TFakeGpuSystem> s(New<TFakeGpuSystem>());
  // A null argument keeps the system's own script. The exchange comes before any device exists,
  // since a device holds on to the script it was created with.
  if (Script) s->Script = std::move(Script);
  return s;
}

// Null both for an adapter number out of range and for a device type the adapter does not list.
// The result points into Adapters and is not to be kept across changes to that list.
const TFakeGpuAdapter* TFakeGpuSystem::Find(uint32_t Adapter, D3DDEVTYPE DeviceType) const {
  if (Adapter >= Adapters.size()) return nullptr;
  const auto& a = Adapters[Adapter];
  if (std::find(a.DeviceTypes.begin(), a.DeviceTypes.end(), DeviceType) == a.DeviceTypes.end()) return nullptr;
  return &a;
}

uint32_t TFakeGpuSystem::GetAdapterCount() { return static_cast<uint32_t>(Adapters.size()); }

HResult TFakeGpuSystem::GetAdapterIdentifier(uint32_t Adapter, uint32_t, D3DADAPTER_IDENTIFIER9& Identifier) {
  if (Adapter >= Adapters.size()) return D3DERR_INVALIDCALL;
  Identifier = Adapters[Adapter].Identifier;
  return D3D_OK;
}

namespace {
// An empty mode list stands for the desktop mode alone. Counting and enumeration both go through
// here, so their indices agree.
std::vector<D3DDISPLAYMODE> ModesOf(const TFakeGpuAdapter& A, D3DFORMAT Format) {
  std::vector<D3DDISPLAYMODE> out;
  if (A.Modes.empty()) {
    if (A.Desktop.Format == Format) out.push_back(A.Desktop);
  } else {
    for (const auto& m : A.Modes)
      if (m.Format == Format) out.push_back(m);
  }
  return out;
}
}  // namespace

uint32_t TFakeGpuSystem::GetAdapterModeCount(uint32_t Adapter, D3DFORMAT Format) {
  if (Adapter >= Adapters.size()) return 0;
  return static_cast<uint32_t>(ModesOf(Adapters[Adapter], Format).size());
}

HResult TFakeGpuSystem::EnumAdapterModes(uint32_t Adapter, D3DFORMAT Format, uint32_t Mode, D3DDISPLAYMODE& DisplayMode) {
  if (Adapter >= Adapters.size()) return D3DERR_INVALIDCALL;
  const auto modes = ModesOf(Adapters[Adapter], Format);
  // Mode counts within the list for Format, not within the adapter's whole list: if the first and
  // third modes have that format, index 1 is the third mode.
  if (Mode >= modes.size()) return D3DERR_INVALIDCALL;
  DisplayMode = modes[Mode];
  return D3D_OK;
}

HResult TFakeGpuSystem::GetAdapterDisplayMode(uint32_t Adapter, D3DDISPLAYMODE& DisplayMode) {
  if (Adapter >= Adapters.size()) return D3DERR_INVALIDCALL;
  DisplayMode = Adapters[Adapter].Desktop;
  return D3D_OK;
}

HResult TFakeGpuSystem::GetDeviceCaps(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DCAPS9& Caps) {
  const auto* a = Find(Adapter, DeviceType);
  if (!a) return D3DERR_NOTAVAILABLE;
  // Stands for hardware acceleration that is really done in software: only the HAL type is
  // refused, and other listed types still get their capabilities.
  if (a->SoftwareRasterizer && DeviceType == D3DDEVTYPE_HAL) return GPUERR_SOFTWARERASTERIZER;
  Caps = a->Caps;
  // The stored capabilities serve all device types of the adapter, so type and number are filled
  // in for each question.
  Caps.DeviceType = DeviceType;
  Caps.AdapterOrdinal = Adapter;
  return D3D_OK;
}

HResult TFakeGpuSystem::CheckDeviceType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, D3DFORMAT BackBufferFormat,
                                        bool Windowed) {
  const auto* a = Find(Adapter, DeviceType);
  if (!a) return D3DERR_NOTAVAILABLE;
  if (Windowed ? !a->AllowWindowed : !a->AllowFullscreen) return D3DERR_NOTAVAILABLE;
  if (std::find(a->BackBufferFormats.begin(), a->BackBufferFormats.end(), BackBufferFormat) == a->BackBufferFormats.end())
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HResult TFakeGpuSystem::CheckDeviceFormat(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, uint32_t Usage,
                                          D3DRESOURCETYPE, D3DFORMAT CheckFormat) {
  const auto* a = Find(Adapter, DeviceType);
  if (!a) return D3DERR_NOTAVAILABLE;
  // Only depth formats are checked against a list; for other uses each format is accepted.
  if (Usage & D3DUSAGE_DEPTHSTENCIL)
    return std::find(a->DepthFormats.begin(), a->DepthFormats.end(), CheckFormat) != a->DepthFormats.end()
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HResult TFakeGpuSystem::CheckDepthStencilMatch(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, D3DFORMAT,
                                               D3DFORMAT DepthStencilFormat) {
  const auto* a = Find(Adapter, DeviceType);
  if (!a) return D3DERR_NOTAVAILABLE;
  return std::find(a->DepthFormats.begin(), a->DepthFormats.end(), DepthStencilFormat) != a->DepthFormats.end()
             ? D3D_OK
             : D3DERR_NOTAVAILABLE;
}

HResult TFakeGpuSystem::CheckDeviceMultiSampleType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, bool,
                                                   D3DMULTISAMPLE_TYPE MultiSampleType, uint32_t* QualityLevels) {
  const auto* a = Find(Adapter, DeviceType);
  if (!a) return D3DERR_NOTAVAILABLE;
  // The values 0 and 1 pass on every adapter; higher ones must be in the adapter's set.
  const bool ok = MultiSampleType <= 1 || a->MultiSampleTypes.count(MultiSampleType) != 0;
  if (QualityLevels) *QualityLevels = ok ? 1 : 0;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HResult TFakeGpuSystem::CreateDevice(uint32_t Adapter, D3DDEVTYPE DeviceType, IGpuWindow* FocusWindow,
                                     uint32_t BehaviorFlags,
                                     D3DPRESENT_PARAMETERS& Params, Ref<IGpuDevice>& Device) {
  // The scripted result is taken and recorded before the checks below, so each attempt uses up one
  // entry and leaves one line. That line shows the scripted code, even if a later check refuses
  // the device with another.
  const HResult r = Take(Script->CreateResults);
  Script->Record("CreateDevice " + std::to_string(Adapter) + " " + std::to_string(DeviceType) + " " +
                          Hex(BehaviorFlags) + " " + std::to_string(Params.BackBufferWidth) + "x" +
                          std::to_string(Params.BackBufferHeight) + " ms" + std::to_string(Params.MultiSampleType) +
                          " " + Hex(uint32_t(r)));
  // Cleared ahead of the first return, so a failed call does not leave an earlier device in the
  // caller's hands.
  Device = nullptr;
  if (r != D3D_OK) return r;
  if (!Find(Adapter, DeviceType)) return D3DERR_NOTAVAILABLE;
  if (CheckDeviceMultiSampleType(Adapter, DeviceType, Params.BackBufferFormat, Params.Windowed, Params.MultiSampleType,
                                 nullptr) != D3D_OK)
    return D3DERR_INVALIDCALL;
  D3DCAPS9 caps;
  // Also carries the software rasterizer refusal over to device creation.
  if (const HResult c = GetDeviceCaps(Adapter, DeviceType, caps); c != D3D_OK) return c;
  // The window named in the parameters goes before the focus window, which serves only when none
  // is named.
  Device = New<TFakeDevice>(Script, caps, Params, Params.hDeviceWindow ? Params.hDeviceWindow : FocusWindow);
  LastDevice = Device;
  return D3D_OK;
}

}  // namespace qb::gpu
