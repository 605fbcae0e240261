/*
 * Makes the document's settings classes known to the class registry and registers the JPEG
 * metadata support when the unit starts. At shutdown the four settings classes are taken out again
 * in the reverse order, so a class added to one function needs its counterpart in the other.
 */
#include "document/DocumentUnit.h"

#include "core/ObjectModel.h"
#include "document/MetaDataJPEG.h"
#include "document/SlideShowProperties.h"
#include "streams/settings/SlideShowInfoProperties.h"

namespace qb {

namespace {

void InitDocument() {
  ClassRegistry::RegisterClass(TSlideShowProperties::StaticClass());
  ClassRegistry::RegisterClass(TSlideShowInfoProperties::StaticClass());
  ClassRegistry::RegisterClass(TSlideShowLogoProperties::StaticClass());
  ClassRegistry::RegisterClass(TWatermarkProperties::StaticClass());
  RegisterJPEGMetaData();
}

void FinalDocument() {
  ClassRegistry::UnRegisterClass(TWatermarkProperties::StaticClass());
  ClassRegistry::UnRegisterClass(TSlideShowLogoProperties::StaticClass());
  ClassRegistry::UnRegisterClass(TSlideShowInfoProperties::StaticClass());
  ClassRegistry::UnRegisterClass(TSlideShowProperties::StaticClass());
}

}  // namespace

Unit DocumentUnit{"DocumentUnit", InitDocument, FinalDocument};

}  // namespace qb
