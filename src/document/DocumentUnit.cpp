#include "document/DocumentUnit.h"

#include "core/ObjectModel.h"
#include "streams/SlideShowInfoProperties.h"

namespace qb {

namespace {

void InitDocument() { ClassRegistry::RegisterClass(TSlideShowInfoProperties::StaticClass()); }

void FinalDocument() { ClassRegistry::UnRegisterClass(TSlideShowInfoProperties::StaticClass()); }

}  // namespace

Unit DocumentUnit{"DocumentUnit", InitDocument, FinalDocument};

}  // namespace qb
