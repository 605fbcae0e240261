/*
 * Lists the effect classes for registration and for finding a class by its stored identity, tying
 * a name and a GUID to the metaclass that each effect class supplies through StaticClass(). The
 * effect headers are included because the rows take the addresses of those metaclasses, so a new
 * effect needs both its header and a row here. Nothing is created or registered by reading the
 * table; callers walk the rows in sequence. An effect reports its GUID through its own metaclass
 * and not through these rows, so the two must agree.
 */
#include "effects/BitmapFX.h"
#include "effects/BlurFX.h"
#include "effects/ColorFX.h"
#include "effects/ContourFX.h"
#include "effects/FrameFX.h"
#include "effects/GeometricFX.h"
#include "effects/HistogramFX.h"
#include "effects/MaskFX.h"
#include "effects/OverlayFX.h"
#include "effects/ShadowBorderFX.h"

namespace qb {

// The effect classes in registration order. Classes that are not built yet stand with a nil
// class: their rows keep the order and the stored identities, and they are not registered.
const std::vector<TBitmapFXClassEntry>& BitmapFXClassTable() {
  // Built on the first call, not at program start, so the StaticClass() calls run only when a
  // caller first asks for the table; the language makes that first construction thread-safe. A
  // GUID must stay with its class, since streams identify an effect by it.
  static const std::vector<TBitmapFXClassEntry> table{
      {"TFXTransparency", "{42C59B53-2B34-4D88-BD87-A984E4E34A54}"_guid, &TFXTransparency::StaticClass()},
      {"TFXTransformation", "{5D69A182-F5EA-4FE3-9287-C4957DDC3CB0}"_guid, &TFXTransformation::StaticClass()},
      {"TFXShadow", "{C32F6BAC-6485-4BA3-8ADA-05CC7AA5469B}"_guid, &TFXShadow::StaticClass()},
      {"TFXCollage", "{0DC04F91-8A92-4626-A423-1208A8B0EB29}"_guid, &TFXCollage::StaticClass()},
      {"TFXColorFill", "{B8CE0C38-AD41-406B-AAA0-57D735405CA6}"_guid, &TFXColorFill::StaticClass()},
      {"TFXColorize", "{17ECD36A-C31E-45E5-8A44-87339D5713F4}"_guid, &TFXColorize::StaticClass()},
      {"TFXBorder", "{02953A6A-2F6C-4151-946A-168A7E345FB1}"_guid, &TFXBorder::StaticClass()},
      {"TFXMask", "{C65973AA-3B4D-4841-827E-03B82B5E2EC9}"_guid, &TFXMask::StaticClass()},
      {"TFXFrame", "{9AAAADED-A435-4CC6-A495-214D1F05DD5D}"_guid, &TFXFrame::StaticClass()},
      {"TFXColorCorrection", "{4F60F5AA-8F5E-4889-9A25-9E67E8EF2B41}"_guid, &TFXColorCorrection::StaticClass()},
      {"TFXBlur", "{2C48D8D6-C81B-4E4D-A796-3E75E7DD4565}"_guid, &TFXBlur::StaticClass()},
      {"TFXSharpen", "{21532581-69C9-40EA-B706-24FD99CF147D}"_guid, &TFXSharpen::StaticClass()},
      {"TFXCrop", "{FE922B55-6282-48FA-9B9F-6E43BE733996}"_guid, &TFXCrop::StaticClass()},
      {"TFXOverlay", "{DFD00FFE-C5AC-4277-A839-7733B7CB55A3}"_guid, &TFXOverlay::StaticClass()},
      {"TFXMirror", "{226EFAF1-E75F-469E-8464-C2FB4515B155}"_guid, &TFXMirror::StaticClass()},
      {"TFXMirrorV", "{BB9E0390-4603-4DB5-9A10-1A7F968B7900}"_guid, &TFXMirrorV::StaticClass()},
      {"TFXMirrorH", "{067AF836-FF6E-4A99-8AC4-257D50672B9C}"_guid, &TFXMirrorH::StaticClass()},
      {"TFXRotation", "{503637C4-26DC-4B7C-9681-8AF27694A0BF}"_guid, &TFXRotation::StaticClass()},
      {"TFXContour", "{0126FF7D-BFC4-4A6B-B381-58A62C9417E8}"_guid, &TFXContour::StaticClass()},
      {"TFXGlow", "{B1D17421-C654-48CC-8F48-2D21BD2986D8}"_guid, &TFXGlow::StaticClass()},
      {"TFXGammaCorrection", "{C9942C5B-DF85-47BD-9FCC-2D445CE459A3}"_guid, &TFXGammaCorrection::StaticClass()},
      {"TFXBrightnessContrast", "{420038DF-7B1B-4E8A-B896-2EE224B85472}"_guid, &TFXBrightnessContrast::StaticClass()},
      {"TFXHistogramCorrection", "{FDFB1754-B8F5-47AF-8900-C214EE43DE16}"_guid, &TFXHistogramCorrection::StaticClass()},
      {"TFXAutoLightCorrection", "{6523681F-AC68-4DAA-A1D9-E24402C0C8C9}"_guid, &TFXAutoLightCorrection::StaticClass()},
  };
  // The reference stays valid until static destruction, so callers may keep it or pointers to its
  // rows.
  return table;
}

}  // namespace qb
