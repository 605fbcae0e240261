#pragma once
// TFontImp: a bitmap's font (TBitmapFont) as the IFont interface. The wrapper does not own the
// font and must not outlive it (a bitmap keeps its wrapper as long as itself).
#include "bitmap/Bitmap32.h"
#include "core/CountedObjects.h"

namespace qb {

class TFontImp : public Implements<TInterfacedObject, IFont> {
  QB_CLASS(TFontImp, TInterfacedObject)
 public:
  explicit TFontImp(TBitmapFont* BaseFont = nullptr) : FFont(BaseFont) {}
  // Replaces the wrapped font.
  void ChangeFont(TBitmapFont* NewFont) noexcept { FFont = NewFont; }

  std::string GetFontName() override { return FFont->Name; }
  void SetFontName(const std::string& Value) override { Set(FFont->Name, Value); }
  int32_t GetFontSize() override { return FFont->GetSize(); }
  void SetFontSize(int32_t Value) override { FFont->SetSize(Value); }
  int32_t GetFontHeight() override { return FFont->Height; }
  void SetFontHeight(int32_t Value) override { Set(FFont->Height, Value); }
  // Stored directly, without a change notification.
  int32_t GetFontPixelsPerInch() override { return FFont->PixelsPerInch; }
  void SetFontPixelsPerInch(int32_t Value) override { FFont->PixelsPerInch = Value; }
  uint8_t GetFontCharset() override { return FFont->Charset; }
  void SetFontCharset(uint8_t Value) override { Set(FFont->Charset, Value); }
  TColor GetFontColor() override { return FFont->Color; }
  void SetFontColor(TColor Value) override { Set(FFont->Color, Value); }
  uint8_t GetFontPitch() override { return FFont->Pitch; }
  void SetFontPitch(uint8_t Value) override { Set(FFont->Pitch, Value); }
  TFontStyles GetFontStyle() override { return FFont->Style; }
  void SetFontStyle(TFontStyles Value) override { Set(FFont->Style, Value); }
  void Assign(IFont* Source) override;

 private:
  template <class T>
  void Set(T& Field, const T& Value) {
    if (Field == Value) return;
    Field = Value;
    FFont->Changed();
  }
  TBitmapFont* FFont;
};

}  // namespace qb
