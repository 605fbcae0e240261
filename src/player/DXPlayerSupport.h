#pragma once
// What the GPU player window decides before and around its device: whether this machine can run
// it (the support test, cached for the process once it completed), the texture limits the test
// read, the texts of device error codes, and the window, frame and slideshow rectangles.
//
// Window sizes of 0 or less (damaged settings) count as 800 x 600 where they are used; the
// stored settings keep their values.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/GpuTypes.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/RectTools.h"
#include "streams/services/ErrorCounter.h"

namespace qb {

QB_RESOURCESTRING(SDXOldSystem, "Veraltetes Betriebssystem.")
QB_RESOURCESTRING(SDXNoOpenGL,
                  "OpenGL 3.3 konnte nicht gestartet werden. Bitte installieren Sie einen aktuellen Grafiktreiber.")
QB_RESOURCESTRING(SDXNoCaps, "Geräteeigenschaften konnten nicht gelesen werden.")
QB_RESOURCESTRING(SDXSoftwareRasterizer,
                  "Ohne Grafikkarte zeichnet ein Software-Rasterisierer die OpenGL-Grafik: Die Show spielt im "
                  "Softwareplayer.")
QB_RESOURCESTRING(SDXNotSupported,
                  "Ihre Grafikkarte unterstützt einige der benötigten Funktionen nicht. Verwenden Sie den Softwareplayer!")
QB_RESOURCESTRING(SDXOnlyPow2, "- Es sind nur 2er-Potenzen als Textur-Höhe und -Breite erlaubt")
QB_RESOURCESTRING(SDXNoAlpha, "- Keine Verrechnung des Alphakanals in Ihrer Grafikkarte möglich")
QB_RESOURCESTRING(SDXSquareOnly, "- Nur quadratische Texturen werden von Ihrer Hardware unterstützt")
QB_RESOURCESTRING(SDXSmallTextures, "- Die Grafikkarte kann nur Texturen kleiner als 2048x2048 verarbeiten")
QB_RESOURCESTRING(SDXErrOutOfMemory, "Nicht genügend Speicher.")
QB_RESOURCESTRING(SDXErrNoDirect3D,
                  "OpenGL konnte nicht initialisiert werden.\r\nStellen Sie sicher, dass OpenGL 3.3 korrekt auf Ihrem "
                  "System installiert ist.")
QB_RESOURCESTRING(SDXErrNoMode,
                  "OpenGL kann nicht initialisiert werden.\r\nEs kann kein passender Grafikmodus für die Wiedergabe der "
                  "Show gefunden werden.")
QB_RESOURCESTRING(SDXErrOutOfVideoMemory, "Nicht genügend Videospeicher.")
QB_RESOURCESTRING(SDXErrDriverInternal, "Interner Treiberfehler.")
QB_RESOURCESTRING(SDXErrGeneral, "Allgemeiner Fehler.")
QB_RESOURCESTRING(SDXErrCode, "Code %.08x")
QB_RESOURCESTRING(SDXLowVideoMemory,
                  "- Für das Abspielen der Show stand nicht genügend Videospeicher zur Verfügung. Das Problem kann durch "
                  "Verringern der Player-Auflösung, Deaktivieren von Antialiasing, Verkleinern der verwendeten Grafiken "
                  "und Senken des Prelodix-Wertes beseitigt werden.")
QB_RESOURCESTRING(SDXVideoMemoryFull, "Videospeicher voll!")

// Error codes and kinds of the support test and the closing warnings.
inline constexpr int32_t DXErrOldSystem = -4, DXErrNoDevice = -1, DXErrNoCaps = -2, DXErrNotSupported = -3,
                         DXErrClosingWarning = -5, DXErrSoftwareRasterizer = -6;

// Capability flags of the support test; all of them (31) are needed.
inline constexpr uint32_t DXCapNonPow2 = 1, DXCapAlpha = 2, DXCapNonSquare = 4, DXCapTextureSize = 8,
                          DXCapAlways = 16, DXCapAll = 31;

// The support test of the GPU player window. A completed test is cached for the process (no
// messages the next time); a failure to make the device system (-1) or to read its
// capabilities (-2) is tried again next time. Messages go to ErrorCounter when given. A machine
// whose renderer is a software rasteriser (no graphics card) is not supported either, which is
// no fault: it gets a hint (-6) that the software player plays, not an error.
bool IsDXPlayerSupported(IErrorCounter* ErrorCounter);
// The messages of the completed test, in its order (empty while none completed or where it
// found support): what a later caller of the cached answer can still say.
std::vector<std::string> DXPlayerSupportFindings();
// Forgets the cached result (tests; a changed device system).
void ResetDXPlayerSupport();
// The capability flags of the capabilities read by the test.
uint32_t DXCapabilityFlags(const gpu::D3DCAPS9& Caps);
// The capabilities of adapter 0 as the last test read them (zero before).
const gpu::D3DCAPS9& DXPlayerDeviceCaps();
// The largest texture sides the window and player sizes are bound to (the caps' values; 0 before
// a test read them counts as no limit).
uint32_t DXMaxTextureWidth();
uint32_t DXMaxTextureHeight();

// The text of a device result code: the known codes by name, then a line break and "Code %.08x".
std::string DXErrorText(HResult Code);

// ---- sizes and rectangles -------------------------------------------------------------------

// The window settings the sizes come from.
struct TDXWindowSettings {
  int32_t WindowWidth = 800, WindowHeight = 600;
  int32_t ScreenWidth = 800, ScreenHeight = 600;
  bool FullScreen = true;
  bool ChangeResolution = false;
};

// The window's width made even (a size of 0 or less counts as 800, resp. 600 for the height).
int32_t EvenWindowWidth(const TDXWindowSettings& S);
int32_t EvenWindowHeight(const TDXWindowSettings& S);
// The full-screen size: the settings' screen size with ChangeResolution (the frame is rendered
// at that size and stretched to the display), else the desktop's.
int32_t FullScreenWidth(const TDXWindowSettings& S, int32_t DesktopWidth);
int32_t FullScreenHeight(const TDXWindowSettings& S, int32_t DesktopHeight);
// Value limited to Max (a limit of 0 is none; negative values pass unchanged).
int32_t LimitToTextureSize(int32_t Value, uint32_t Max);

// The size of the frame the player renders: the even window size, or the full-screen size,
// limited to the maximum texture size.
struct TDXFrameSize {
  int32_t Width = 0, Height = 0;
};
TDXFrameSize DXPlayerFrameSize(const TDXWindowSettings& S, int32_t DesktopWidth, int32_t DesktopHeight,
                               uint32_t MaxTextureWidth, uint32_t MaxTextureHeight);

// The slideshow's rectangle in a frame of Width x Height: its aspect RatioX : RatioY fitted
// centred, or the whole frame for an aspect of 0.
TRect DXSlideShowRect(int32_t RatioX, int32_t RatioY, int32_t Width, int32_t Height);

// The black bars around the slideshow rectangle in a client area of Width x Height.
struct TDXFuneralRects {
  bool Visible = false;
  TRect Bars[2];
};
TDXFuneralRects DXFuneralRects(const TRect& SlideShowRect, int32_t Width, int32_t Height);

// ---- the statistics overlay's texture list and surface previews

// A texture's line: its index, ": ", its name, "(", width, ",", height, "), ", "Levels:" and the
// level count when it has mip levels, " (RT)" for a render target or a blank, the load time,
// "ms ", the load count and "Times loaded".
std::string DXStatisticsTextureText(int32_t Index, const std::string& Name, int32_t Width, int32_t Height,
                                    int32_t Levels, bool RenderTarget, int32_t LoadMs, int32_t LoadCount);
// The list's rows are 24 pixels high, one per texture, and the list ends at the bottom of a
// client of ClientHeight: the top of row Index of Count (negative: above the client, not drawn).
inline constexpr int32_t DXStatisticsRowHeight = 24;
int32_t DXStatisticsTextureRowTop(int32_t Index, int32_t Count, int32_t ClientHeight);
// The 160 x 120 surface previews, stacked upwards every 130 pixels from (Width - 170,
// Height - 130) of the back buffer; none when the back buffer is smaller than 171 x 131, and
// only those that start inside it.
std::vector<TRect> DXStatisticsPreviewRects(int32_t Width, int32_t Height, int32_t Count);
// The zoom preview's source: a Size x Size square of the back buffer centred on the cursor,
// moved inside the back buffer (Size limited to it).
TRect DXZoomSourceRect(const TPoint& Cursor, int32_t Size, int32_t Width, int32_t Height);
// The zoom square's size after a mouse wheel turn: Size + WheelDelta div 100, kept in 2..128.
int32_t DXZoomSizeAfterWheel(int32_t Size, int32_t WheelDelta);

}  // namespace qb
