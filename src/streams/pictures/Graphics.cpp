#include "streams/pictures/Graphics.h"

#include "core/InterfaceFactory.h"

namespace qb {

void TPicture::AssignTo(IBitmap32* Dest) {
  if (FGraphic) FGraphic->AssignTo(Dest);
  else Dest->SetSize(0, 0);
}

Ref<IBitmap32> GraphicToIBitmap32(TGraphic& Graphic) {
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  Graphic.AssignTo(result.get());
  return result;
}

}  // namespace qb
