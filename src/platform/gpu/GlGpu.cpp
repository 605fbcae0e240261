#include "platform/gpu/GlGpu.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qb::gpu {

namespace {

// GL_NVX_gpu_memory_info and GL_ATI_meminfo (both answer kibibytes).
constexpr GLenum kNvxCurrentAvailableVidMem = 0x9049;
constexpr GLenum kNvxTotalAvailableMemory = 0x9048;
constexpr GLenum kAtiTextureFreeMemory = 0x87FC;

// State shared by a device and every object it made: the context, whether it still exists,
// and the bytes the objects hold (for the memory budget).
//
// Textures given up keep their GL storage in a small list of spares, so that the next texture of
// the same size, levels and format takes it over instead of having the driver allocate and clear
// the storage again: a slideshow replaces its pictures by pictures of the same size, and a
// software renderer (llvmpipe) clears every new texture in full and faults its pages in on the
// drawing thread, a two-digit number of milliseconds for a photograph of a frame's size. Spares
// hold no content: a texture's content is undefined until written, as with a new one.
struct TGlSpareTexture {
  GLuint Tex = 0, Fbo = 0;
  uint32_t Width = 0, Height = 0;
  GLint Levels = 1;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  uint64_t Bytes = 0;
};

// Makes the storage of the plain texture bound to GL_TEXTURE_2D: immutable storage in one
// allocation where the context offers it (level by level the software renderer allocates and
// clears the chain more than once), else each level; a texture without alpha of its own samples
// opaque, whatever its storage holds.
void MakeTextureStorage(bool Immutable, GLsizei Width, GLsizei Height, GLint Levels, D3DFORMAT Format) {
  if (Immutable) {
    glTexStorage2D(GL_TEXTURE_2D, Levels, GL_RGBA8, Width, Height);
  } else {
    GLsizei w = Width, h = Height;
    for (GLint l = 0; l < Levels; ++l) {
      glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    }
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, Levels - 1);
  if (Format == D3DFMT_X8R8G8B8) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
}

// The levels a texture of that size gets for a requested count (0: the whole chain).
GLint TextureLevels(uint32_t Width, uint32_t Height, uint32_t Levels) {
  GLint full = 1;
  for (uint32_t s = std::max(Width, Height); s > 1; s /= 2) ++full;
  return Levels == 0 ? full : std::min<GLint>(GLint(Levels), full);
}

bool SameKind(const TGlSpareTexture& A, const TGlSpareTexture& B) {
  return A.Width == B.Width && A.Height == B.Height && A.Levels == B.Levels && A.Format == B.Format;
}

// Makes textures ahead on a thread of its own, in a context that shares objects with the
// device's: the drawing thread asks for a texture of a kind and takes it as a spare once it is
// made, so the software renderer's allocation and clearing of the storage (tens of milliseconds
// for a photograph) no longer holds up a frame. Each texture is finished (glFinish) before it is
// handed over, so the drawing thread's context sees all of it.
class TGlTextureLoader {
 public:
  TGlTextureLoader(std::unique_ptr<IGpuContext> Ctx, bool Immutable)
      : FCtx(std::move(Ctx)), FImmutable(Immutable), FThread([this] { Run(); }) {}
  ~TGlTextureLoader() {
    {
      std::lock_guard g(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  // False once the loader could not make its context current: nothing more is made.
  bool Usable() {
    std::lock_guard g(FMutex);
    return !FFailed;
  }
  // Asks for textures of Kind until Count of them are asked for and not yet made.
  void Request(const TGlSpareTexture& Kind, size_t Count) {
    {
      std::lock_guard g(FMutex);
      size_t asked = FBusy && SameKind(FMaking, Kind) ? 1 : 0;
      for (const TGlSpareTexture& q : FQueue)
        if (SameKind(q, Kind)) ++asked;
      for (; asked < Count; ++asked) FQueue.push_back(Kind);
    }
    FWake.notify_all();
  }
  // Waits until a texture of Kind is made, while one is being made (that takes less than making
  // another one here would); returns at once when none is.
  void WaitFor(const TGlSpareTexture& Kind) {
    std::unique_lock lock(FMutex);
    FMadeOne.wait(lock, [&] {
      if (FStop || FFailed || !FBusy || !SameKind(FMaking, Kind)) return true;
      for (const TGlSpareTexture& t : FMade)
        if (SameKind(t, Kind)) return true;
      return false;
    });
  }
  // Hands the textures made so far to the caller.
  void TakeMade(std::vector<TGlSpareTexture>& Into) {
    std::lock_guard g(FMutex);
    for (const TGlSpareTexture& t : FMade) Into.push_back(t);
    FMade.clear();
  }

 private:
  void Run() {
    const bool current = FCtx->MakeCurrent();
    std::unique_lock lock(FMutex);
    FFailed = !current;
    FMadeOne.notify_all();
    while (current && !FStop) {
      if (FQueue.empty()) {
        FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
        continue;
      }
      FMaking = FQueue.front();
      FQueue.pop_front();
      FBusy = true;
      lock.unlock();
      TGlSpareTexture t = FMaking;
      glGenTextures(1, &t.Tex);
      glBindTexture(GL_TEXTURE_2D, t.Tex);
      MakeTextureStorage(FImmutable, GLsizei(t.Width), GLsizei(t.Height), t.Levels, t.Format);
      glBindTexture(GL_TEXTURE_2D, 0);
      const bool ok = glGetError() == GL_NO_ERROR;
      glFinish();
      lock.lock();
      FBusy = false;
      if (ok)
        FMade.push_back(t);
      else
        glDeleteTextures(1, &t.Tex);
      FMadeOne.notify_all();
    }
    // Textures nobody took go with the loader; its context goes on its own thread.
    if (current) {
      for (const TGlSpareTexture& t : FMade) glDeleteTextures(1, &t.Tex);
      FMade.clear();
      glFinish();
      FCtx->DoneCurrent();
    }
    FCtx.reset();
  }

  std::unique_ptr<IGpuContext> FCtx;
  const bool FImmutable;
  std::mutex FMutex;
  std::condition_variable FWake, FMadeOne;
  std::deque<TGlSpareTexture> FQueue;
  std::vector<TGlSpareTexture> FMade;
  TGlSpareTexture FMaking;
  bool FBusy = false, FStop = false, FFailed = false;
  std::thread FThread;
};

struct TGlShared {
  std::unique_ptr<IGpuContext> Ctx;
  uint64_t Allocated = 0;
  std::vector<TGlSpareTexture> Spares;  // oldest first
  uint64_t SpareBytes = 0;
  static constexpr size_t kMaxSpares = 4;
  static constexpr uint64_t kMaxSpareBytes = 128ull << 20;
  // Whether the context makes immutable texture storage (OpenGL 4.2 or ARB_texture_storage).
  bool ImmutableStorage = false;
  std::unique_ptr<TGlTextureLoader> Loader;
  bool LoaderTried = false;
  // A copy between surfaces that the device has taken but not yet made (see
  // TGlDevice::StretchRect): whatever uses the context next makes it first, unless it is a draw
  // that writes every pixel the copy would write.
  std::function<void()> PendingCopy;

  bool Current() { return Ctx && Ctx->MakeCurrent(); }
  void RunPendingCopy() {
    if (!PendingCopy) return;
    std::function<void()> copy = std::move(PendingCopy);
    PendingCopy = nullptr;
    copy();
  }
  ~TGlShared() {
    // The loader's context goes before the one it shares with.
    Loader.reset();
    if (!Spares.empty() && Current())
      for (const TGlSpareTexture& t : Spares) DeleteSpare(t);
  }
  static void DeleteSpare(const TGlSpareTexture& T) {
    if (T.Fbo) glDeleteFramebuffers(1, &T.Fbo);
    if (T.Tex) glDeleteTextures(1, &T.Tex);
  }
  // Keeps a texture's storage for reuse (the context is current); the oldest spares go when the
  // list is full or holds too many bytes.
  void KeepSpare(const TGlSpareTexture& T) {
    if (T.Bytes > kMaxSpareBytes) {
      DeleteSpare(T);
      return;
    }
    Spares.push_back(T);
    SpareBytes += T.Bytes;
    while (Spares.size() > kMaxSpares || SpareBytes > kMaxSpareBytes) {
      DeleteSpare(Spares.front());
      SpareBytes -= Spares.front().Bytes;
      Spares.erase(Spares.begin());
    }
  }
  // The textures the loader made join the spares (the context is current).
  void CollectMade() {
    if (!Loader) return;
    std::vector<TGlSpareTexture> made;
    Loader->TakeMade(made);
    for (const TGlSpareTexture& t : made) KeepSpare(t);
  }
  // Takes the newest spare of that size, levels and format (waiting for the loader when it makes
  // one); false when there is none.
  bool TakeSpare(uint32_t Width, uint32_t Height, GLint Levels, D3DFORMAT Format, TGlSpareTexture& Out) {
    if (Loader) {
      TGlSpareTexture kind;
      kind.Width = Width;
      kind.Height = Height;
      kind.Levels = Levels;
      kind.Format = Format;
      Loader->WaitFor(kind);
    }
    CollectMade();
    for (size_t i = Spares.size(); i-- > 0;) {
      const TGlSpareTexture& t = Spares[i];
      if (t.Width != Width || t.Height != Height || t.Levels != Levels || t.Format != Format) continue;
      Out = t;
      SpareBytes -= t.Bytes;
      Spares.erase(Spares.begin() + std::ptrdiff_t(i));
      return true;
    }
    return false;
  }
  // Whether a spare of Kind is there (the context is current); when not, the loader (started on
  // first need) is asked for one and the answer is false until it is made. The first time a kind
  // is asked for, the loader makes kSparesAhead of it: a show that starts keeps a few pictures of
  // one size on the card (going, coming, next), and each would otherwise find the loader busy
  // with the one before when it is first drawn. True where no loader can run: the texture is
  // then made where it is needed.
  static constexpr size_t kSparesAhead = 3;
  std::vector<TGlSpareTexture> KindsAsked;
  bool PrepareSpare(const TGlSpareTexture& Kind) {
    CollectMade();
    for (const TGlSpareTexture& t : Spares)
      if (SameKind(t, Kind)) return true;
    if (!Loader && !LoaderTried) {
      LoaderTried = true;
      if (std::unique_ptr<IGpuContext> c = Ctx->CreateSharedContext())
        Loader = std::make_unique<TGlTextureLoader>(std::move(c), ImmutableStorage);
    }
    if (!Loader || !Loader->Usable() || Kind.Bytes > kMaxSpareBytes) return true;
    const bool known = std::any_of(KindsAsked.begin(), KindsAsked.end(),
                                   [&](const TGlSpareTexture& k) { return SameKind(k, Kind); });
    if (!known) KindsAsked.push_back(Kind);
    const size_t fit = size_t(kMaxSpareBytes / std::max<uint64_t>(Kind.Bytes, 1));
    Loader->Request(Kind, known ? 1 : std::min(kSparesAhead, fit));
    return false;
  }
};

bool IsColorFormat(D3DFORMAT F) { return F == D3DFMT_A8R8G8B8 || F == D3DFMT_X8R8G8B8; }
bool IsDepthFormat(D3DFORMAT F) {
  return F == D3DFMT_D16 || F == D3DFMT_D24S8 || F == D3DFMT_D24X8 || F == D3DFMT_D32;
}

// Sets the alpha of a rectangle of a framebuffer (0: the window's) to opaque and leaves the
// colours.
//
// An X8R8G8B8 surface has no alpha of its own, but its GL storage does, and what a copy leaves
// there is not cleaned up after every copy (a full-screen pass per frame on a software
// renderer): every reader of such a surface takes its alpha as opaque instead. Sampling gets 1
// through the texture's alpha swizzle, a blend into it reads its alpha as 1 (DestAlphaFactor),
// read-back sets the alpha byte, the window gets opaque alpha from the presenting pass, and a
// copy out of it into a surface with alpha makes the copied rectangle opaque with this.
void MakeAlphaOpaque(GLuint Fbo, GLint X, GLint Y, GLsizei W, GLsizei H) {
  if (W <= 0 || H <= 0) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Fbo);
  glEnable(GL_SCISSOR_TEST);
  glScissor(X, Y, W, H);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
}

// Sample counts OpenGL is asked for: powers of two up to the device's maximum.
bool SampleCountOffered(uint32_t Samples, uint32_t Max) {
  return Samples >= 2 && Samples <= Max && (Samples & (Samples - 1)) == 0;
}
uint32_t NonMaskableLevels(uint32_t Max) {
  uint32_t n = 0;
  for (uint32_t s = 2; s <= Max; s *= 2) ++n;
  return n;
}
// Samples behind a multisample type and quality (non-maskable: quality q gives 2^(q+1)).
uint32_t SamplesOf(D3DMULTISAMPLE_TYPE Type, uint32_t Quality) {
  if (Type == D3DMULTISAMPLE_NONMASKABLE) return 2u << std::min<uint32_t>(Quality, 4);
  return Type >= 2 ? Type : 0;
}

class TGlSurface : public Implements<TInterfacedObject, IGpuSurface> {
  QB_CLASS(TGlSurface, TInterfacedObject)
 public:
  TGlSurface() = default;
  TGlSurface(std::shared_ptr<TGlShared> Sh, const D3DSURFACE_DESC& Desc) : S(std::move(Sh)), FDesc(Desc) {}
  ~TGlSurface() override {
    if (S) S->Allocated -= std::min(S->Allocated, FBytes);
    if (Reusable() && Tex && S->Current()) {
      S->KeepSpare(TGlSpareTexture{Tex, Fbo, FDesc.Width, FDesc.Height, Levels, FDesc.Format, FBytes});
      return;
    }
    if ((Tex || Rbo || Fbo) && S && S->Current()) {
      if (Fbo) glDeleteFramebuffers(1, &Fbo);
      if (Tex) glDeleteTextures(1, &Tex);
      if (Rbo) glDeleteRenderbuffers(1, &Rbo);
    }
  }
  HResult GetDesc(D3DSURFACE_DESC& Desc) override {
    Desc = FDesc;
    return D3D_OK;
  }
  HResult LockRect(D3DLOCKED_RECT& Locked) override {
    if (!IsSystem()) return D3DERR_INVALIDCALL;
    Locked.pBits = Pixels.data();
    Locked.Pitch = static_cast<int32_t>(FDesc.Width * 4);
    return D3D_OK;
  }
  HResult UnlockRect() override { return IsSystem() ? D3D_OK : D3DERR_INVALIDCALL; }

  bool IsSystem() const { return FDesc.Pool == D3DPOOL_SYSTEMMEM || FDesc.Pool == D3DPOOL_SCRATCH; }
  // A plain texture (no render target, no multisampling): its storage may go to a later texture.
  bool Reusable() const {
    return S && FDesc.Type == D3DRTYPE_TEXTURE && !IsSystem() && Samples() == 0 &&
           (FDesc.Usage & D3DUSAGE_RENDERTARGET) == 0;
  }
  uint32_t Samples() const { return SamplesOf(FDesc.MultiSampleType, FDesc.MultiSampleQuality); }

  // Makes the GL storage: a texture, or a multisampled renderbuffer. Answers a Direct3D result.
  HResult Allocate(bool AsTexture, GLint MipLevels) {
    FBytes = uint64_t(FDesc.Width) * FDesc.Height * 4 * std::max<uint32_t>(Samples(), 1);
    if (IsSystem()) {
      Pixels.assign(size_t(FDesc.Width) * FDesc.Height, 0);
      FBytes = 0;
      return D3D_OK;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    if (AsTexture && Reusable()) {
      TGlSpareTexture spare;
      if (S->TakeSpare(FDesc.Width, FDesc.Height, MipLevels, FDesc.Format, spare)) {
        Tex = spare.Tex;
        Fbo = spare.Fbo;
        Levels = MipLevels;
        if (!Framebuffer()) return D3DERR_NOTAVAILABLE;
        if (FDesc.Format == D3DFMT_X8R8G8B8) {
          MakeAlphaOpaque(Fbo, 0, 0, GLsizei(FDesc.Width), GLsizei(FDesc.Height));
          glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        }
        S->Allocated += FBytes;
        return D3D_OK;
      }
    }
    if (AsTexture && Samples() == 0) {
      glGenTextures(1, &Tex);
      glBindTexture(GL_TEXTURE_2D, Tex);
      MakeTextureStorage(S->ImmutableStorage, GLsizei(FDesc.Width), GLsizei(FDesc.Height), MipLevels, FDesc.Format);
      glBindTexture(GL_TEXTURE_2D, 0);
      Levels = MipLevels;
    } else {
      glGenRenderbuffers(1, &Rbo);
      glBindRenderbuffer(GL_RENDERBUFFER, Rbo);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(Samples()), GL_RGBA8, GLsizei(FDesc.Width),
                                       GLsizei(FDesc.Height));
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (glGetError() == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
    if (!Framebuffer()) return D3DERR_NOTAVAILABLE;
    if (FDesc.Format == D3DFMT_X8R8G8B8) {
      MakeAlphaOpaque(Fbo, 0, 0, GLsizei(FDesc.Width), GLsizei(FDesc.Height));
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    S->Allocated += FBytes;
    return D3D_OK;
  }

  // The framebuffer object drawing into this surface (made on first use); 0 when incomplete.
  GLuint Framebuffer() {
    if (Fbo) return Fbo;
    glGenFramebuffers(1, &Fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, Fbo);
    if (Tex)
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Tex, 0);
    else
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Rbo);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) {
      glDeleteFramebuffers(1, &Fbo);
      Fbo = 0;
    }
    return Fbo;
  }

  std::shared_ptr<TGlShared> S;
  D3DSURFACE_DESC FDesc;
  std::vector<uint32_t> Pixels;  // system-memory surfaces
  GLuint Tex = 0, Rbo = 0, Fbo = 0;
  GLint Levels = 1;
  uint64_t FBytes = 0;
};

TGlSurface* AsGl(IGpuSurface* S) { return static_cast<TGlSurface*>(S); }

class TGlTexture : public Implements<TInterfacedObject, IGpuTexture> {
  QB_CLASS(TGlTexture, TInterfacedObject)
 public:
  TGlTexture() = default;
  explicit TGlTexture(Ref<TGlSurface> Level) : FLevel(std::move(Level)) {}
  HResult GetLevelDesc(uint32_t Level, D3DSURFACE_DESC& Desc) override {
    if (Level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    const HResult r = FLevel->GetDesc(Desc);
    Desc.Width = LevelSize(Desc.Width, Level);
    Desc.Height = LevelSize(Desc.Height, Level);
    return r;
  }
  HResult GetSurfaceLevel(uint32_t Level, Ref<IGpuSurface>& Surface) override {
    if (Level != 0) return D3DERR_INVALIDCALL;
    Surface = FLevel.get();
    return D3D_OK;
  }
  HResult UpdateRect(const D3DRECT* Rect, const void* Bits, int32_t Pitch) override {
    const HResult r = Write(0, Rect, Bits, Pitch);
    if (r == D3D_OK && FLevel->Levels > 1) {
      glBindTexture(GL_TEXTURE_2D, FLevel->Tex);
      glGenerateMipmap(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    return r;
  }
  uint32_t GetLevelCount() override { return uint32_t(std::max<GLint>(FLevel->Levels, 1)); }
  HResult UpdateLevelRect(uint32_t Level, const D3DRECT* Rect, const void* Bits, int32_t Pitch) override {
    return Write(Level, Rect, Bits, Pitch);
  }
  HResult Write(uint32_t Level, const D3DRECT* Rect, const void* Bits, int32_t Pitch) {
    if (Level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    const int32_t lw = int32_t(LevelSize(FLevel->FDesc.Width, Level)), lh = int32_t(LevelSize(FLevel->FDesc.Height, Level));
    const D3DRECT r = Rect ? *Rect : D3DRECT{0, 0, lw, lh};
    if (!Bits || Pitch <= 0 || Pitch % 4 != 0 || r.Left < 0 || r.Top < 0 || r.Right > lw || r.Bottom > lh ||
        r.Right <= r.Left || r.Bottom <= r.Top)
      return D3DERR_INVALIDCALL;
    if (!FLevel->S->Current()) return D3DERR_DEVICELOST;
    FLevel->S->RunPendingCopy();
    glBindTexture(GL_TEXTURE_2D, FLevel->Tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, Pitch / 4);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(Level), r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, Bits);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return D3D_OK;
  }
  Ref<TGlSurface> FLevel;
};

class TGlProgram : public Implements<TInterfacedObject, IGpuProgram> {
  QB_CLASS(TGlProgram, TInterfacedObject)
 public:
  TGlProgram() = default;
  TGlProgram(std::shared_ptr<TGlShared> Sh, GLuint P) : S(std::move(Sh)), Prog(P) {
    TargetSize = glGetUniformLocation(P, "uTargetSize");
    Tex0 = glGetUniformLocation(P, "uTex0");
    HasTex = glGetUniformLocation(P, "uHasTex");
    Tex1 = glGetUniformLocation(P, "uTex1");
  }
  ~TGlProgram() override {
    if (Prog && S && S->Current()) glDeleteProgram(Prog);
  }
  std::shared_ptr<TGlShared> S;
  GLuint Prog = 0;
  GLint TargetSize = -1, Tex0 = -1, HasTex = -1, Tex1 = -1;
  // Whether its fragments may be discarded (then a draw need not write every pixel it covers).
  bool MayDiscard = false;
};

GLuint Compile(GLenum Type, const std::string& Source) {
  GLuint sh = glCreateShader(Type);
  const char* src = Source.c_str();
  glShaderSource(sh, 1, &src, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

GLuint Link(const std::string& Vs, const std::string& Fs) {
  GLuint v = Compile(GL_VERTEX_SHADER, Vs);
  GLuint f = Compile(GL_FRAGMENT_SHADER, Fs);
  GLuint p = 0;
  if (v && f) {
    p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glBindAttribLocation(p, 0, "aPos");
    glBindAttribLocation(p, 1, "aColor");
    glBindAttribLocation(p, 2, "aTex");
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(p);
      p = 0;
    }
  }
  if (v) glDeleteShader(v);
  if (f) glDeleteShader(f);
  return p;
}

const char* const kDefaultVs = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTex;
uniform vec2 uTargetSize;
out vec4 vColor;
out vec2 vTex;
void main() {
  vec2 p = (aPos.xy + 0.5) / uTargetSize * 2.0 - 1.0;
  gl_Position = vec4(p, clamp(aPos.z, 0.0, 1.0) * 2.0 - 1.0, 1.0);
  vColor = aColor;
  vTex = aTex;
}
)";

const char* const kDefaultFs = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTex0;
uniform int uHasTex;
out vec4 oColor;
void main() {
  oColor = uHasTex != 0 ? texture(uTex0, vTex) * vColor : vColor;
}
)";

// The pass that shows a frame: a texture drawn over the whole viewport, rows turned upside
// down (the surfaces keep rows top-down, a window counts from the bottom), with opaque alpha, so
// that a window framebuffer that has an alpha channel shows the frame opaque without a second
// full-screen operation. Each output pixel fetches its own texel: the copy is exact.
const char* const kPresentVs = R"(#version 330 core
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kPresentFs = R"(#version 330 core
uniform sampler2D uFrame;
out vec4 oColor;
void main() {
  ivec2 size = textureSize(uFrame, 0);
  ivec2 p = ivec2(gl_FragCoord.xy);
  oColor = vec4(texelFetch(uFrame, ivec2(p.x, size.y - 1 - p.y), 0).rgb, 1.0);
}
)";

GLenum BlendFactor(uint32_t B) {
  switch (B) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

// A blend factor for a target without alpha of its own, whose alpha counts as 1 (its storage's
// alpha is not kept opaque, see MakeAlphaOpaque).
GLenum OpaqueTargetBlendFactor(uint32_t B) {
  if (B == D3DBLEND_DESTALPHA) return GL_ONE;
  if (B == D3DBLEND_INVDESTALPHA) return GL_ZERO;
  return BlendFactor(B);
}

GLenum FilterOf(uint32_t F) { return F == D3DTEXF_POINT || F == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR; }

// Whether squares (four vertices each, drawn as the triangles 0-1-2 and 0-2-3) that are
// rectangles with sides along the axes, their corners in order around them, together hold every
// pixel centre of R at least a quarter pixel inside the outline of their union (pixel (x, y) has
// its centre at (x, y) in vertex coordinates, see kDefaultVs). Squares that share an edge leave
// no pixel between them: the rasteriser gives a pixel on the edge to one of them.
bool SquaresCoverRect(const TTriVertex* V, uint32_t Count, const D3DRECT& R) {
  struct TSpan {
    float X0, Y0, X1, Y1;
  };
  std::vector<TSpan> spans;
  std::vector<float> xs, ys;
  for (uint32_t q = 0; q < Count; ++q) {
    const TTriVertex* c = V + size_t(q) * 4;
    TSpan b{c[0].x, c[0].y, c[0].x, c[0].y};
    for (int k = 1; k < 4; ++k) {
      b.X0 = std::min(b.X0, c[k].x);
      b.X1 = std::max(b.X1, c[k].x);
      b.Y0 = std::min(b.Y0, c[k].y);
      b.Y1 = std::max(b.Y1, c[k].y);
    }
    if (!(b.X0 < b.X1 && b.Y0 < b.Y1)) continue;  // covers nothing
    for (int k = 0; k < 4; ++k) {
      const TTriVertex &a = c[k], &n = c[(k + 1) % 4];
      // Each corner of the rectangle, each next one along one of its sides.
      if ((a.x != b.X0 && a.x != b.X1) || (a.y != b.Y0 && a.y != b.Y1) || ((a.x == n.x) == (a.y == n.y))) return false;
    }
    spans.push_back(b);
    xs.insert(xs.end(), {b.X0, b.X1});
    ys.insert(ys.end(), {b.Y0, b.Y1});
  }
  const float x0 = float(R.Left) - 0.25f, x1 = float(R.Right - 1) + 0.25f;
  const float y0 = float(R.Top) - 0.25f, y1 = float(R.Bottom - 1) + 0.25f;
  if (spans.empty()) return false;
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  if (xs.front() > x0 || xs.back() < x1 || ys.front() > y0 || ys.back() < y1) return false;
  // The edges cut the plane into cells, each inside a square or outside all: every cell that
  // reaches into R (with its margin) must be inside one.
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (xs[i + 1] <= x0 || xs[i] >= x1) continue;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      if (ys[j + 1] <= y0 || ys[j] >= y1) continue;
      const bool inside = std::any_of(spans.begin(), spans.end(), [&](const TSpan& b) {
        return b.X0 <= xs[i] && xs[i + 1] <= b.X1 && b.Y0 <= ys[j] && ys[j + 1] <= b.Y1;
      });
      if (!inside) return false;
    }
  }
  return true;
}

class TGlDevice : public Implements<TInterfacedObject, IGpuDevice> {
  QB_CLASS(TGlDevice, TInterfacedObject)
 public:
  TGlDevice() = default;
  TGlDevice(std::shared_ptr<TGlShared> Sh, const D3DCAPS9& Caps, IGpuWindow* Window, uint64_t Budget, bool MemInfo)
      : S(std::move(Sh)), FCaps(Caps), FWindow(Window), FBudget(Budget), FMemInfo(MemInfo) {}

  ~TGlDevice() override {
    // A copy still waiting refers to this device.
    if (S->Current())
      S->RunPendingCopy();
    else
      S->PendingCopy = nullptr;
    FTarget = nullptr;
    FTexture0 = nullptr;
    FTexture1 = nullptr;
    FProgram = nullptr;
    FBack = nullptr;
    FFront = nullptr;
    FDefault = nullptr;
    if (S->Current()) {
      if (FVao) glDeleteVertexArrays(1, &FVao);
      GLuint bufs[2] = {FVbo, FEbo};
      glDeleteBuffers(2, bufs);
      if (FSampler) glDeleteSamplers(1, &FSampler);
      if (FPresentVao) glDeleteVertexArrays(1, &FPresentVao);
      if (FPresentProgram) glDeleteProgram(FPresentProgram);
    }
  }

  // Makes the pipeline objects and the back buffers; answers a Direct3D result.
  HResult Init(D3DPRESENT_PARAMETERS& Params) {
    if (!S->Current()) return D3DERR_NOTAVAILABLE;
    S->ImmutableStorage = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
    const GLuint p = Link(kDefaultVs, kDefaultFs);
    if (!p) return D3DERR_DRIVERINTERNALERROR;
    FDefault = New<TGlProgram>(S, p);
    glGenVertexArrays(1, &FVao);
    glGenBuffers(1, &FVbo);
    glGenBuffers(1, &FEbo);
    glBindVertexArray(FVao);
    glBindBuffer(GL_ARRAY_BUFFER, FVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FEbo);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TTriVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TTriVertex), reinterpret_cast<void*>(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TTriVertex), reinterpret_cast<void*>(20));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    glBindVertexArray(0);
    glGenSamplers(1, &FSampler);
    FSamplerStates[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    FSamplerStates[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    FSamplerStates[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    FSamplerStates[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    FSamplerStates[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    FStates[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    FStates[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    FStates[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    return MakeBuffers(Params);
  }

  HResult TestCooperativeLevel() override { return S->Current() ? D3D_OK : D3DERR_DEVICELOST; }

  uint64_t GetAvailableTextureMem() override {
    if (FMemInfo && S->Current()) {
      GLint kib[4] = {0, 0, 0, 0};
      while (glGetError() != GL_NO_ERROR) {
      }
      glGetIntegerv(FMemInfoEnum, kib);
      if (glGetError() == GL_NO_ERROR) return uint64_t(std::max(kib[0], 0)) * 1024;
    }
    return FBudget > S->Allocated ? FBudget - S->Allocated : 0;
  }
  void SetMemInfoEnum(GLenum E) { FMemInfoEnum = E; }

  uint64_t GetTotalVideoMem() override {
    if (FMemInfo && FMemInfoEnum == kNvxCurrentAvailableVidMem && S->Current()) {
      GLint kib = 0;
      while (glGetError() != GL_NO_ERROR) {
      }
      glGetIntegerv(kNvxTotalAvailableMemory, &kib);
      if (glGetError() == GL_NO_ERROR && kib > 0) return uint64_t(kib) * 1024;
    }
    return std::max(FBudget, GetAvailableTextureMem());
  }

  HResult GetDeviceCaps(D3DCAPS9& Caps) override {
    Caps = FCaps;
    return D3D_OK;
  }

  HResult Reset(D3DPRESENT_PARAMETERS& Params) override {
    if (!S->Current()) return D3DERR_DEVICELOST;
    S->RunPendingCopy();
    return MakeBuffers(Params);
  }

  // The back buffer becomes the front buffer. A single-sampled back buffer trades its storage
  // with the front buffer's (the surface objects stay, as a swap chain's buffers do), so the
  // frame is not copied; a multisampled one is resolved into the front buffer. A window then
  // gets the front buffer in one pass (PresentToWindow). The new back buffer holds an older
  // frame: its content after a present is undefined, as with a discarding swap chain.
  HResult Present(const D3DRECT*, const D3DRECT*, IGpuWindow*, uint32_t) override {
    if (!S->Current()) return D3DERR_DEVICELOST;
    S->RunPendingCopy();
    if (FBack->Samples() == 0 && FBack->Tex && FFront->Tex) {
      std::swap(FBack->Tex, FFront->Tex);
      std::swap(FBack->Fbo, FFront->Fbo);
    } else {
      Blit(FBack.get(), nullptr, FFront.get(), nullptr, GL_NEAREST);
    }
    if (S->Ctx->HasWindowSurface()) {
      PresentToWindow();
      S->Ctx->SwapBuffers();
    } else {
      glFlush();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return D3D_OK;
  }

  HResult GetBackBuffer(uint32_t Index, Ref<IGpuSurface>& Surface) override {
    if (Index >= std::max<uint32_t>(FParams.BackBufferCount, 1)) return D3DERR_INVALIDCALL;
    Surface = FBack.get();
    return D3D_OK;
  }

  HResult GetFrontBufferData(IGpuSurface* Dest) override { return ReadInto(FFront.get(), Dest); }

  // On llvmpipe the first frame that wrote each back buffer after the show's preparation took a
  // page fault per page of it (about 2,000 for 1080p, 30-100 ms of that frame, although the
  // buffers had been cleared when they were made). Here both buffers are written once: the back
  // buffer gets a copy of the front buffer, which gets its own pixels back.
  void PrepareFirstFrames() override {
    if (!FBack || !FFront || FBack->Samples() != 0 || !S->Current()) return;
    Blit(FFront.get(), nullptr, FBack.get(), nullptr, GL_NEAREST);
    Blit(FBack.get(), nullptr, FFront.get(), nullptr, GL_NEAREST);
    glFinish();
  }

  HResult GetRenderTargetData(IGpuSurface* RenderTarget, IGpuSurface* Dest) override {
    if (!RenderTarget) return D3DERR_INVALIDCALL;
    auto* src = AsGl(RenderTarget);
    if (src->Samples() == 0) return ReadInto(src, Dest);
    // A multisampled target is resolved first.
    D3DSURFACE_DESC d = src->FDesc;
    d.MultiSampleType = D3DMULTISAMPLE_NONE;
    d.MultiSampleQuality = 0;
    Ref<TGlSurface> tmp(New<TGlSurface>(S, d));
    if (const HResult r = tmp->Allocate(true, 1); r != D3D_OK) return r;
    Blit(src, nullptr, tmp.get(), nullptr, GL_NEAREST);
    return ReadInto(tmp.get(), Dest);
  }

  HResult CreateTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage, D3DFORMAT Format, D3DPOOL Pool,
                        Ref<IGpuTexture>& Texture) override {
    Texture = nullptr;
    if (!IsColorFormat(Format) || Width == 0 || Height == 0 || Width > FCaps.MaxTextureWidth ||
        Height > FCaps.MaxTextureHeight)
      return D3DERR_INVALIDCALL;
    if (!S->Current()) return D3DERR_DEVICELOST;
    D3DSURFACE_DESC d;
    d.Format = Format;
    d.Type = D3DRTYPE_TEXTURE;
    d.Usage = Usage;
    d.Pool = Pool == D3DPOOL_SYSTEMMEM || Pool == D3DPOOL_SCRATCH ? D3DPOOL_MANAGED : Pool;
    d.Width = Width;
    d.Height = Height;
    const GLint levels = TextureLevels(Width, Height, Levels);
    if (const HResult r = CheckBudget(uint64_t(Width) * Height * 4); r != D3D_OK) return r;
    Ref<TGlSurface> level(New<TGlSurface>(S, d));
    if (const HResult r = level->Allocate(true, levels); r != D3D_OK) return r;
    Texture = New<TGlTexture>(level);
    return D3D_OK;
  }

  // Plain textures (those whose storage is kept for reuse) are made ahead by the loader; anything
  // CreateTexture would refuse or make otherwise answers true and is left to it.
  bool PrepareTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage, D3DFORMAT Format,
                      D3DPOOL Pool) override {
    if (!IsColorFormat(Format) || Width == 0 || Height == 0 || Width > FCaps.MaxTextureWidth ||
        Height > FCaps.MaxTextureHeight || Pool == D3DPOOL_SYSTEMMEM || Pool == D3DPOOL_SCRATCH ||
        (Usage & D3DUSAGE_RENDERTARGET) != 0 || !S->Current())
      return true;
    TGlSpareTexture kind;
    kind.Width = Width;
    kind.Height = Height;
    kind.Levels = TextureLevels(Width, Height, Levels);
    kind.Format = Format;
    kind.Bytes = uint64_t(Width) * Height * 4;
    return S->PrepareSpare(kind);
  }

  HResult CreateRenderTarget(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                             uint32_t Quality, bool, Ref<IGpuSurface>& Surface) override {
    Surface = nullptr;
    if (!IsColorFormat(Format) || Width == 0 || Height == 0) return D3DERR_INVALIDCALL;
    const uint32_t samples = SamplesOf(MultiSample, Quality);
    if (samples && !SampleCountOffered(samples, FCaps.MaxSamples)) return D3DERR_INVALIDCALL;
    if (!S->Current()) return D3DERR_DEVICELOST;
    D3DSURFACE_DESC d;
    d.Format = Format;
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.MultiSampleType = MultiSample;
    d.MultiSampleQuality = Quality;
    d.Width = Width;
    d.Height = Height;
    if (const HResult r = CheckBudget(uint64_t(Width) * Height * 4 * std::max<uint32_t>(samples, 1)); r != D3D_OK)
      return r;
    Ref<TGlSurface> s(New<TGlSurface>(S, d));
    if (const HResult r = s->Allocate(true, 1); r != D3D_OK) return r;
    Surface = s.get();
    return D3D_OK;
  }

  HResult CreateOffscreenPlainSurface(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DPOOL Pool,
                                      Ref<IGpuSurface>& Surface) override {
    Surface = nullptr;
    if (!IsColorFormat(Format) || Width == 0 || Height == 0) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    d.Format = Format;
    d.Pool = Pool;
    d.Width = Width;
    d.Height = Height;
    Ref<TGlSurface> s(New<TGlSurface>(S, d));
    if (!s->IsSystem()) {
      if (!S->Current()) return D3DERR_DEVICELOST;
      if (const HResult r = CheckBudget(uint64_t(Width) * Height * 4); r != D3D_OK) return r;
    }
    if (const HResult r = s->Allocate(true, 1); r != D3D_OK) return r;
    Surface = s.get();
    return D3D_OK;
  }

  HResult CreateProgram(const std::string& VertexSource, const std::string& FragmentSource,
                        Ref<IGpuProgram>& Program) override {
    Program = nullptr;
    if (!S->Current()) return D3DERR_DEVICELOST;
    const GLuint p = Link(VertexSource, FragmentSource);
    if (!p) return D3DERR_INVALIDCALL;
    Ref<TGlProgram> program(New<TGlProgram>(S, p));
    program->MayDiscard = FragmentSource.find("discard") != std::string::npos;
    Program = program.get();
    return D3D_OK;
  }

  HResult SetRenderTarget(uint32_t Index, IGpuSurface* Surface) override {
    if (Index != 0 || !Surface || AsGl(Surface)->IsSystem()) return D3DERR_INVALIDCALL;
    FTarget = Surface;
    const auto& d = AsGl(Surface)->FDesc;
    FViewport = D3DVIEWPORT9{0, 0, d.Width, d.Height, 0, 1};
    return D3D_OK;
  }
  HResult GetRenderTarget(uint32_t Index, Ref<IGpuSurface>& Surface) override {
    if (Index != 0) return D3DERR_INVALIDCALL;
    Surface = FTarget;
    return D3D_OK;
  }
  HResult SetViewport(const D3DVIEWPORT9& Viewport) override {
    FViewport = Viewport;
    return D3D_OK;
  }
  HResult GetViewport(D3DVIEWPORT9& Viewport) override {
    Viewport = FViewport;
    return D3D_OK;
  }

  HResult ColorFill(IGpuSurface* Surface, const D3DRECT* Rect, D3DCOLOR Color) override {
    if (!Surface) return D3DERR_INVALIDCALL;
    auto* s = AsGl(Surface);
    const D3DRECT all{0, 0, int32_t(s->FDesc.Width), int32_t(s->FDesc.Height)};
    const D3DRECT r = Rect ? *Rect : all;
    if (s->IsSystem()) {
      for (int32_t y = std::max(r.Top, 0); y < std::min(r.Bottom, all.Bottom); ++y)
        for (int32_t x = std::max(r.Left, 0); x < std::min(r.Right, all.Right); ++x)
          s->Pixels[size_t(y) * s->FDesc.Width + size_t(x)] = Color;
      return D3D_OK;
    }
    if (!S->Current()) return D3DERR_DEVICELOST;
    S->RunPendingCopy();
    const GLuint fbo = s->Framebuffer();
    if (!fbo) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    const float a = s->FDesc.Format == D3DFMT_X8R8G8B8 ? 1.0f : float(Color >> 24) / 255.0f;
    glClearColor(float((Color >> 16) & 0xFF) / 255.0f, float((Color >> 8) & 0xFF) / 255.0f,
                 float(Color & 0xFF) / 255.0f, a);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return D3D_OK;
  }

  // A copy between single-sampled surfaces waits until the device is used next, and a draw that
  // writes every pixel of its rectangle without reading the target drops it (see
  // SettlePendingCopy): a player copies the background into its frame first and then mostly
  // draws a picture over all of it, a full-frame copy for nothing.
  HResult StretchRect(IGpuSurface* Src, const D3DRECT* SrcRect, IGpuSurface* Dst, const D3DRECT* DstRect,
                      D3DTEXTUREFILTERTYPE Filter) override {
    if (!Src || !Dst || AsGl(Src)->IsSystem() || AsGl(Dst)->IsSystem()) return D3DERR_INVALIDCALL;
    if (!S->Current()) return D3DERR_DEVICELOST;
    TGlSurface *src = AsGl(Src), *dst = AsGl(Dst);
    const D3DRECT dr = DstRect ? *DstRect : D3DRECT{0, 0, int32_t(dst->FDesc.Width), int32_t(dst->FDesc.Height)};
    if (src->Samples() || dst->Samples() || !src->Framebuffer() || !dst->Framebuffer() || dr.Right <= dr.Left ||
        dr.Bottom <= dr.Top)
      return Blit(src, SrcRect, dst, DstRect, FilterOf(Filter));
    S->RunPendingCopy();
    const D3DRECT sr = SrcRect ? *SrcRect : D3DRECT{0, 0, int32_t(src->FDesc.Width), int32_t(src->FDesc.Height)};
    const GLenum filter = FilterOf(Filter);
    S->PendingCopy = [this, from = Ref<TGlSurface>(src), to = Ref<TGlSurface>(dst), sr, dr, filter] {
      Blit(from.get(), &sr, to.get(), &dr, filter);
    };
    FPendingTarget = dst;
    FPendingRect = dr;
    return D3D_OK;
  }

  HResult BeginScene() override {
    if (FInScene) return D3DERR_INVALIDCALL;
    FInScene = true;
    return D3D_OK;
  }
  HResult EndScene() override {
    if (!FInScene) return D3DERR_INVALIDCALL;
    FInScene = false;
    return D3D_OK;
  }
  HResult SetRenderState(D3DRENDERSTATETYPE State, uint32_t Value) override {
    FStates[State] = Value;
    return D3D_OK;
  }
  HResult GetRenderState(D3DRENDERSTATETYPE State, uint32_t& Value) override {
    auto it = FStates.find(State);
    Value = it == FStates.end() ? 0 : it->second;
    return D3D_OK;
  }
  HResult SetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t Value) override {
    if (Sampler != 0) return D3DERR_INVALIDCALL;
    FSamplerStates[Type] = Value;
    return D3D_OK;
  }
  HResult GetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t& Value) override {
    if (Sampler != 0) return D3DERR_INVALIDCALL;
    auto it = FSamplerStates.find(Type);
    Value = it == FSamplerStates.end() ? 0 : it->second;
    return D3D_OK;
  }
  HResult SetTexture(uint32_t Stage, IGpuTexture* Texture) override {
    if (Stage > 1) return D3DERR_INVALIDCALL;
    (Stage == 0 ? FTexture0 : FTexture1) = Texture;
    return D3D_OK;
  }
  HResult SetProgram(IGpuProgram* Program) override {
    FProgram = static_cast<TGlProgram*>(Program);
    return D3D_OK;
  }
  HResult SetProgramConstant(const char* Name, const float Value[4]) override {
    if (!S->Current()) return D3DERR_DEVICELOST;
    TGlProgram* p = FProgram ? FProgram.get() : FDefault.get();
    const GLint loc = glGetUniformLocation(p->Prog, Name);
    if (loc < 0) return D3D_OK;
    glUseProgram(p->Prog);
    glUniform4fv(loc, 1, Value);
    return D3D_OK;
  }

  HResult DrawQuads(const TTriVertex* Vertices, uint32_t Count) override {
    if (Count == 0) return D3D_OK;
    if (Vertices && FTarget && S->Current()) SettlePendingCopy(Vertices, Count);
    return Draw(Vertices, Count, [&] {
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(TTriVertex) * 4 * Count), Vertices, GL_STREAM_DRAW);
      EnsureIndices(Count);
      glDrawElements(GL_TRIANGLES, GLsizei(Count * 6), GL_UNSIGNED_INT, nullptr);
    });
  }

  HResult DrawLineStrip(const TTriVertex* Vertices, uint32_t Count) override {
    if (Count < 2) return D3D_OK;
    return Draw(Vertices, Count, [&] {
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(TTriVertex) * Count), Vertices, GL_STREAM_DRAW);
      glDrawArrays(GL_LINE_STRIP, 0, GLsizei(Count));
    });
  }

  // Binds the target, states, program and textures, runs Emit with the vertex array bound, and
  // unbinds again.
  template <class F>
  HResult Draw(const TTriVertex* Vertices, uint32_t, F&& Emit) {
    if (!Vertices || !FTarget) return D3DERR_INVALIDCALL;
    if (!S->Current()) return D3DERR_DEVICELOST;
    S->RunPendingCopy();
    auto* t = AsGl(FTarget.get());
    const GLuint fbo = t->Framebuffer();
    if (!fbo) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    const GLint tw = GLint(t->FDesc.Width), th = GLint(t->FDesc.Height);
    glViewport(0, 0, tw, th);
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(FViewport.X), GLint(FViewport.Y), GLsizei(FViewport.Width), GLsizei(FViewport.Height));
    // A blend into a surface without alpha leaves its alpha as it is, as Direct3D does, and
    // reads it as 1.
    const bool noAlpha = t->FDesc.Format == D3DFMT_X8R8G8B8;
    if (State(D3DRS_ALPHABLENDENABLE)) {
      glEnable(GL_BLEND);
      const auto factor = noAlpha ? OpaqueTargetBlendFactor : BlendFactor;
      glBlendFunc(factor(State(D3DRS_SRCBLEND)), factor(State(D3DRS_DESTBLEND)));
    } else {
      glDisable(GL_BLEND);
    }
    if (State(D3DRS_MULTISAMPLEANTIALIAS))
      glEnable(GL_MULTISAMPLE);
    else
      glDisable(GL_MULTISAMPLE);
    if (noAlpha) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    TGlProgram* p = FProgram ? FProgram.get() : FDefault.get();
    glUseProgram(p->Prog);
    if (p->TargetSize >= 0) glUniform2f(p->TargetSize, float(tw), float(th));
    if (p->Tex0 >= 0) glUniform1i(p->Tex0, 0);
    if (p->HasTex >= 0) glUniform1i(p->HasTex, FTexture0 ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, FTexture0 ? static_cast<TGlTexture*>(FTexture0.get())->FLevel->Tex : 0);
    if (p->Tex1 >= 0) {
      glUniform1i(p->Tex1, 1);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, FTexture1 ? static_cast<TGlTexture*>(FTexture1.get())->FLevel->Tex : 0);
      glBindSampler(1, FSampler);
      glActiveTexture(GL_TEXTURE0);
    }
    ApplySampler();
    glBindSampler(0, FSampler);
    glBindVertexArray(FVao);
    glBindBuffer(GL_ARRAY_BUFFER, FVbo);
    Emit();
    glBindVertexArray(0);
    if (noAlpha) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return glGetError() == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
  }

  HResult SetCursorProperties(uint32_t HotX, uint32_t HotY, IGpuSurface* Bitmap) override {
    if (!Bitmap || !AsGl(Bitmap)->IsSystem()) return D3DERR_INVALIDCALL;
    auto* b = AsGl(Bitmap);
    if (FWindow)
      FWindow->SetCursorImage(b->Pixels.data(), int32_t(b->FDesc.Width), int32_t(b->FDesc.Height), int32_t(HotX),
                              int32_t(HotY));
    return D3D_OK;
  }
  bool ShowCursor(bool Show) override {
    if (FWindow) FWindow->ShowCursor(Show);
    return std::exchange(FCursorShown, Show);
  }

 private:
  uint32_t State(D3DRENDERSTATETYPE S_) const {
    auto it = FStates.find(S_);
    return it == FStates.end() ? 0 : it->second;
  }

  // Drops the waiting copy when this draw of squares writes every pixel of the copy's rectangle
  // with what does not depend on the target: no blending, a program that writes every fragment,
  // the copy's destination as the target, a scissor holding the rectangle, squares that cover
  // it. Otherwise the copy is made first.
  void SettlePendingCopy(const TTriVertex* Vertices, uint32_t Count) {
    if (!S->PendingCopy) return;
    const TGlProgram* p = FProgram ? FProgram.get() : FDefault.get();
    const D3DRECT& r = FPendingRect;
    const int64_t vx = FViewport.X, vy = FViewport.Y, vr = vx + FViewport.Width, vb = vy + FViewport.Height;
    const bool hidden = AsGl(FTarget.get()) == FPendingTarget && !State(D3DRS_ALPHABLENDENABLE) && !p->MayDiscard &&
                        vx <= r.Left && vy <= r.Top && vr >= r.Right && vb >= r.Bottom &&
                        SquaresCoverRect(Vertices, Count, r);
    if (hidden)
      S->PendingCopy = nullptr;
    else
      S->RunPendingCopy();
  }

  HResult CheckBudget(uint64_t Bytes) {
    if (FMemInfo) return D3D_OK;  // the driver says itself when memory runs out
    return S->Allocated + Bytes > FBudget ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
  }

  void ApplySampler() {
    auto st = [&](D3DSAMPLERSTATETYPE T) { return FSamplerStates[T]; };
    const GLenum mag = FilterOf(st(D3DSAMP_MAGFILTER));
    GLenum min = FilterOf(st(D3DSAMP_MINFILTER));
    const uint32_t mip = st(D3DSAMP_MIPFILTER);
    if (mip != D3DTEXF_NONE) {
      const bool lin = min == GL_LINEAR;
      min = mip == D3DTEXF_POINT ? (lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                 : (lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
    }
    glSamplerParameteri(FSampler, GL_TEXTURE_MAG_FILTER, GLint(mag));
    glSamplerParameteri(FSampler, GL_TEXTURE_MIN_FILTER, GLint(min));
    auto wrap = [](uint32_t A) { return A == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT; };
    glSamplerParameteri(FSampler, GL_TEXTURE_WRAP_S, wrap(st(D3DSAMP_ADDRESSU)));
    glSamplerParameteri(FSampler, GL_TEXTURE_WRAP_T, wrap(st(D3DSAMP_ADDRESSV)));
    float bias = 0;
    const uint32_t bits = st(D3DSAMP_MIPMAPLODBIAS);
    std::memcpy(&bias, &bits, sizeof bias);
    glSamplerParameterf(FSampler, GL_TEXTURE_LOD_BIAS, bias);
  }

  void EnsureIndices(uint32_t Quads) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FEbo);
    if (Quads <= FIndexQuads) return;
    std::vector<uint32_t> idx(size_t(Quads) * 6);
    for (uint32_t q = 0; q < Quads; ++q) {
      const uint32_t b = q * 4;
      const uint32_t six[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
      std::copy(six, six + 6, idx.begin() + ptrdiff_t(q) * 6);
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
    FIndexQuads = Quads;
  }

  // Draws the front buffer into the window's framebuffer (see kPresentFs); a plain flipped copy
  // and an alpha fill where the pass cannot be made.
  void PresentToWindow() {
    const GLint w = GLint(FFront->FDesc.Width), h = GLint(FFront->FDesc.Height);
    if (!FPresentProgram && !FPresentFailed) {
      FPresentProgram = Link(kPresentVs, kPresentFs);
      FPresentFailed = FPresentProgram == 0;
      if (FPresentProgram) {
        glGenVertexArrays(1, &FPresentVao);
        glUseProgram(FPresentProgram);
        glUniform1i(glGetUniformLocation(FPresentProgram, "uFrame"), 0);
      }
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (FPresentProgram) {
      glDisable(GL_SCISSOR_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_MULTISAMPLE);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glViewport(0, 0, w, h);
      glUseProgram(FPresentProgram);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, FFront->Tex);
      glBindSampler(0, 0);
      glBindVertexArray(FPresentVao);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glBindVertexArray(0);
      glBindTexture(GL_TEXTURE_2D, 0);
      return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, FFront->Framebuffer());
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    MakeAlphaOpaque(0, 0, 0, w, h);
  }

  HResult Blit(TGlSurface* Src, const D3DRECT* SrcRect, TGlSurface* Dst, const D3DRECT* DstRect, GLenum Filter) {
    S->RunPendingCopy();
    const D3DRECT sr = SrcRect ? *SrcRect : D3DRECT{0, 0, int32_t(Src->FDesc.Width), int32_t(Src->FDesc.Height)};
    const D3DRECT dr = DstRect ? *DstRect : D3DRECT{0, 0, int32_t(Dst->FDesc.Width), int32_t(Dst->FDesc.Height)};
    const GLuint sf = Src->Framebuffer(), df = Dst->Framebuffer();
    if (!sf || !df) return D3DERR_INVALIDCALL;
    // A multisampled source resolves only at its own size and without filtering.
    if (Src->Samples() && (sr.Right - sr.Left != dr.Right - dr.Left || sr.Bottom - sr.Top != dr.Bottom - dr.Top))
      return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sf);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, df);
    glBlitFramebuffer(sr.Left, sr.Top, sr.Right, sr.Bottom, dr.Left, dr.Top, dr.Right, dr.Bottom, GL_COLOR_BUFFER_BIT,
                      Src->Samples() ? GL_NEAREST : Filter);
    // A copy into a surface without alpha takes the colours only (its alpha counts as 1, see
    // MakeAlphaOpaque); a copy out of one into a surface with alpha is opaque.
    if (Src->FDesc.Format == D3DFMT_X8R8G8B8 && Dst->FDesc.Format != D3DFMT_X8R8G8B8)
      MakeAlphaOpaque(df, std::min(dr.Left, dr.Right), std::min(dr.Top, dr.Bottom), std::abs(dr.Right - dr.Left),
                      std::abs(dr.Bottom - dr.Top));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return D3D_OK;
  }

  HResult ReadInto(TGlSurface* Src, IGpuSurface* Dest) {
    if (!Src || !Dest) return D3DERR_INVALIDCALL;
    auto* d = AsGl(Dest);
    if (!d->IsSystem() || d->FDesc.Width != Src->FDesc.Width || d->FDesc.Height != Src->FDesc.Height)
      return D3DERR_INVALIDCALL;
    if (!S->Current()) return D3DERR_DEVICELOST;
    S->RunPendingCopy();
    const GLuint fbo = Src->Framebuffer();
    if (!fbo) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, GLsizei(d->FDesc.Width), GLsizei(d->FDesc.Height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 d->Pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (Src->FDesc.Format == D3DFMT_X8R8G8B8)
      for (auto& px : d->Pixels) px |= 0xFF000000u;
    return D3D_OK;
  }

  HResult MakeBuffers(D3DPRESENT_PARAMETERS& P) {
    if (P.Windowed && P.hDeviceWindow && (P.BackBufferWidth == 0 || P.BackBufferHeight == 0)) {
      P.BackBufferWidth = uint32_t(std::max(P.hDeviceWindow->ClientWidth(), 1));
      P.BackBufferHeight = uint32_t(std::max(P.hDeviceWindow->ClientHeight(), 1));
    }
    if (P.BackBufferWidth == 0 || P.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    if (P.BackBufferFormat == D3DFMT_UNKNOWN) P.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!IsColorFormat(P.BackBufferFormat)) return D3DERR_INVALIDCALL;
    const uint32_t samples = SamplesOf(P.MultiSampleType, P.MultiSampleQuality);
    if (samples && !SampleCountOffered(samples, FCaps.MaxSamples)) return D3DERR_INVALIDCALL;
    FTarget = nullptr;
    FBack = nullptr;
    FFront = nullptr;
    D3DSURFACE_DESC d;
    d.Format = P.BackBufferFormat;
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.MultiSampleType = P.MultiSampleType;
    d.MultiSampleQuality = P.MultiSampleQuality;
    d.Width = P.BackBufferWidth;
    d.Height = P.BackBufferHeight;
    Ref<TGlSurface> back(New<TGlSurface>(S, d));
    if (const HResult r = back->Allocate(samples == 0, 1); r != D3D_OK) return r;
    d.MultiSampleType = D3DMULTISAMPLE_NONE;
    d.MultiSampleQuality = 0;
    Ref<TGlSurface> front(New<TGlSurface>(S, d));
    if (const HResult r = front->Allocate(true, 1); r != D3D_OK) return r;
    FBack = back;
    FFront = front;
    FParams = P;
    FTarget = FBack.get();
    FViewport = D3DVIEWPORT9{0, 0, P.BackBufferWidth, P.BackBufferHeight, 0, 1};
    uint32_t interval = 1;
    if (P.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE) interval = 0;
    else if (P.PresentationInterval == D3DPRESENT_INTERVAL_TWO) interval = 2;
    else if (P.PresentationInterval == D3DPRESENT_INTERVAL_THREE) interval = 3;
    else if (P.PresentationInterval == D3DPRESENT_INTERVAL_FOUR) interval = 4;
    S->Ctx->SetSwapInterval(int32_t(interval));
    return D3D_OK;
  }

  std::shared_ptr<TGlShared> S;
  D3DCAPS9 FCaps;
  IGpuWindow* FWindow = nullptr;
  uint64_t FBudget = DefaultVideoMemoryBudget;
  bool FMemInfo = false;
  GLenum FMemInfoEnum = kNvxCurrentAvailableVidMem;
  D3DPRESENT_PARAMETERS FParams;
  Ref<TGlSurface> FBack, FFront;
  // The destination and rectangle of the copy waiting in S->PendingCopy.
  const TGlSurface* FPendingTarget = nullptr;
  D3DRECT FPendingRect{};
  Ref<IGpuSurface> FTarget;
  Ref<IGpuTexture> FTexture0;
  Ref<IGpuTexture> FTexture1;
  Ref<TGlProgram> FDefault, FProgram;
  D3DVIEWPORT9 FViewport;
  std::map<uint32_t, uint32_t> FStates;
  std::map<uint32_t, uint32_t> FSamplerStates;
  GLuint FVao = 0, FVbo = 0, FEbo = 0, FSampler = 0;
  uint32_t FIndexQuads = 0;
  GLuint FPresentProgram = 0, FPresentVao = 0;
  bool FPresentFailed = false;
  bool FInScene = false;
  bool FCursorShown = false;
};

class TGlSystem : public Implements<TInterfacedObject, IGpuSystem> {
  QB_CLASS(TGlSystem, TInterfacedObject)
 public:
  TGlSystem() = default;
  TGlSystem(std::shared_ptr<IGpuContextProvider> P, uint64_t Budget) : FProvider(std::move(P)), FBudget(Budget) {}

  uint32_t GetAdapterCount() override { return FProvider->Available() ? FProvider->ScreenCount() : 0; }
  HResult GetAdapterIdentifier(uint32_t Adapter, uint32_t, D3DADAPTER_IDENTIFIER9& Identifier) override {
    const TProbe* p = Probe(Adapter, D3DDEVTYPE_HAL);
    if (!p) return D3DERR_INVALIDCALL;
    Identifier = p->Ident;
    Identifier.DeviceName = "screen" + std::to_string(Adapter);
    return D3D_OK;
  }
  uint32_t GetAdapterModeCount(uint32_t Adapter, D3DFORMAT Format) override {
    return uint32_t(ModesOf(Adapter, Format).size());
  }
  HResult EnumAdapterModes(uint32_t Adapter, D3DFORMAT Format, uint32_t Mode, D3DDISPLAYMODE& DisplayMode) override {
    const std::vector<D3DDISPLAYMODE> modes = ModesOf(Adapter, Format);
    if (Mode >= modes.size()) return D3DERR_INVALIDCALL;
    DisplayMode = modes[Mode];
    return D3D_OK;
  }
  HResult GetAdapterDisplayMode(uint32_t Adapter, D3DDISPLAYMODE& DisplayMode) override {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    DisplayMode = FProvider->ScreenMode(Adapter);
    return D3D_OK;
  }
  HResult GetDeviceCaps(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DCAPS9& Caps) override {
    const TProbe* p = Probe(Adapter, DeviceType);
    if (!p && DeviceType == D3DDEVTYPE_HAL && Adapter < GetAdapterCount() && FProbes[0].SoftwareRasterizer)
      return GPUERR_SOFTWARERASTERIZER;
    if (!p) return D3DERR_NOTAVAILABLE;
    Caps = p->Caps;
    Caps.AdapterOrdinal = Adapter;
    return D3D_OK;
  }
  HResult CheckDeviceType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                          bool) override {
    if (!Probe(Adapter, DeviceType)) return D3DERR_NOTAVAILABLE;
    if (AdapterFormat != FProvider->ScreenMode(Adapter).Format || !IsColorFormat(BackBufferFormat))
      return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }
  HResult CheckDeviceFormat(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, uint32_t Usage, D3DRESOURCETYPE,
                            D3DFORMAT CheckFormat) override {
    if (!Probe(Adapter, DeviceType)) return D3DERR_NOTAVAILABLE;
    const bool ok = (Usage & D3DUSAGE_DEPTHSTENCIL) ? IsDepthFormat(CheckFormat) : IsColorFormat(CheckFormat);
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HResult CheckDepthStencilMatch(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, D3DFORMAT RenderTargetFormat,
                                 D3DFORMAT DepthStencilFormat) override {
    if (!Probe(Adapter, DeviceType)) return D3DERR_NOTAVAILABLE;
    return IsColorFormat(RenderTargetFormat) && IsDepthFormat(DepthStencilFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HResult CheckDeviceMultiSampleType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, bool,
                                     D3DMULTISAMPLE_TYPE MultiSampleType, uint32_t* QualityLevels) override {
    if (QualityLevels) *QualityLevels = 0;
    const TProbe* p = Probe(Adapter, DeviceType);
    if (!p) return D3DERR_NOTAVAILABLE;
    // Depth formats share the colour buffer's sample counts.
    if (!IsColorFormat(SurfaceFormat) && !IsDepthFormat(SurfaceFormat)) return D3DERR_NOTAVAILABLE;
    uint32_t levels = 0;
    if (MultiSampleType == D3DMULTISAMPLE_NONE) levels = 1;
    else if (MultiSampleType == D3DMULTISAMPLE_NONMASKABLE) levels = NonMaskableLevels(p->Caps.MaxSamples);
    else if (SampleCountOffered(MultiSampleType, p->Caps.MaxSamples)) levels = 1;
    if (levels == 0) return D3DERR_NOTAVAILABLE;
    if (QualityLevels) *QualityLevels = levels;
    return D3D_OK;
  }
  HResult CreateDevice(uint32_t Adapter, D3DDEVTYPE DeviceType, IGpuWindow* FocusWindow, uint32_t,
                       D3DPRESENT_PARAMETERS& Params, Ref<IGpuDevice>& Device) override {
    Device = nullptr;
    const TProbe* p = Probe(Adapter, DeviceType);
    if (!p) return D3DERR_NOTAVAILABLE;
    IGpuWindow* window = Params.hDeviceWindow ? Params.hDeviceWindow : FocusWindow;
    auto sh = std::make_shared<TGlShared>();
    sh->Ctx = FProvider->CreateContext(Adapter, window, DeviceType == D3DDEVTYPE_REF);
    if (!sh->Ctx) return D3DERR_NOTAVAILABLE;
    Ref<TGlDevice> dev(New<TGlDevice>(sh, p->Caps, window, FBudget, p->MemInfo != 0));
    if (p->MemInfo) dev->SetMemInfoEnum(p->MemInfo);
    if (const HResult r = dev->Init(Params); r != D3D_OK) return r;
    Device = dev.get();
    return D3D_OK;
  }

 private:
  // The screen's modes of one format: the provider's list, the current mode always among them.
  std::vector<D3DDISPLAYMODE> ModesOf(uint32_t Adapter, D3DFORMAT Format) {
    std::vector<D3DDISPLAYMODE> out;
    if (Adapter >= GetAdapterCount()) return out;
    std::vector<D3DDISPLAYMODE> listed = FProvider->ScreenModes(Adapter);
    const D3DDISPLAYMODE current = FProvider->ScreenMode(Adapter);
    if (std::find(listed.begin(), listed.end(), current) == listed.end()) listed.insert(listed.begin(), current);
    for (const D3DDISPLAYMODE& m : listed)
      if (m.Format == Format && m.Width && m.Height && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    return out;
  }
  struct TProbe {
    bool Done = false;
    bool Ok = false;
    // The renderer is a software rasteriser that does not count as hardware.
    bool SoftwareRasterizer = false;
    D3DCAPS9 Caps;
    D3DADAPTER_IDENTIFIER9 Ident;
    GLenum MemInfo = 0;
  };

  // The renderer's limits for a device type (HAL; REF where the provider makes software
  // contexts), read once on a context of its own. Null when the type is not offered.
  const TProbe* Probe(uint32_t Adapter, D3DDEVTYPE DeviceType) {
    if (Adapter >= GetAdapterCount()) return nullptr;
    if (DeviceType != D3DDEVTYPE_HAL && DeviceType != D3DDEVTYPE_REF) return nullptr;
    const bool software = DeviceType == D3DDEVTYPE_REF;
    TProbe& p = FProbes[software ? 1 : 0];
    if (p.Done) return p.Ok ? &p : nullptr;
    p.Done = true;
    if (software && !FProvider->CanMakeSoftware()) return nullptr;
    auto ctx = FProvider->CreateContext(Adapter, nullptr, software);
    if (!ctx || !ctx->MakeCurrent()) return nullptr;
    GLint maxTex = 0, maxSamples = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The hardware device is hardware: a rasteriser on the processor is the reference device.
    if (!software && IsSoftwareRasterizer(renderer ? renderer : "") && !FProvider->SoftwareRendererCountsAsHardware()) {
      p.SoftwareRasterizer = true;
      ctx->DoneCurrent();
      return nullptr;
    }
    p.Ident.Description = renderer ? renderer : "OpenGL";
    p.Ident.Driver = std::string(vendor ? vendor : "") + (version ? std::string(" ") + version : "");
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) p.MemInfo = kNvxCurrentAvailableVidMem;
    else if (epoxy_has_gl_extension("GL_ATI_meminfo")) p.MemInfo = kAtiTextureFreeMemory;
    p.Caps.DeviceType = DeviceType;
    p.Caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    p.Caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
    p.Caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
    p.Caps.PresentationIntervals = FProvider->PresentIntervals();
    p.Caps.MaxTextureWidth = p.Caps.MaxTextureHeight = uint32_t(std::max(maxTex, 0));
    p.Caps.MaxSamples = uint32_t(std::max(maxSamples, 0));
    // GLSL 3.30 fragment programs do what pixel shader model 3.0 does.
    p.Caps.PixelShaderVersion = 0xFFFF0300u;
    ctx->DoneCurrent();
    p.Ok = true;
    return &p;
  }

  std::shared_ptr<IGpuContextProvider> FProvider;
  uint64_t FBudget = DefaultVideoMemoryBudget;
  TProbe FProbes[2];
};

}  // namespace

bool IsSoftwareRasterizer(std::string_view Renderer) {
  std::string lower(Renderer);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* name : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "lavapipe"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

bool SoftwareRasterizerForcedAsHardware() {
  const char* value = std::getenv(SoftwareAsHardwareVariable);
  return value && std::string_view(value) == "1";
}

bool IGpuContextProvider::SoftwareRendererCountsAsHardware() { return SoftwareRasterizerForcedAsHardware(); }

Ref<IGpuSystem> NewGlGpuSystem(std::shared_ptr<IGpuContextProvider> Provider, uint64_t VideoMemoryBudget) {
  return Ref<IGpuSystem>(New<TGlSystem>(std::move(Provider), VideoMemoryBudget));
}

}  // namespace qb::gpu
