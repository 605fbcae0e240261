#pragma once
// The units and services the effects need in a fuzz target: the picture decoders and cache,
// the file access with packages, the folder variables, the effect classes, the bitmap
// transformer and the GUID lists of the property sheets.
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/StringLists.h"
#include "core/Units.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/DirManager.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/SimpleTranslation.h"

namespace qb::fuzz {

inline void StartEffectUnits() {
  InitializeUnits({&InterfaceFactoryUnit, &StreamsUnit, &BlendUnit, &BitmapUnit, &DirManagerUnit,
                   &AfterInitializationUnit, &PackagerUnit, &FileAccessUnit, &Bitmap32CacheUnit, &FileFormatListUnit,
                   &PictureDecodersUnit, &BitmapFXUnit, &ApplicationInfoUnit, &SimpleTranslationUnit,
                   &LanguageAccessUnit});
  GetInterfaceFactory()->RegisterSingleton(
      IBitmap32Transformer::IID, static_cast<IBitmap32Transformer*>(New<TBitmap32Transformer>()), HInstance());
  GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  GetAfterInitialization()->RunList(false);
}

}  // namespace qb::fuzz
