#pragma once
// The mark of the composite picture object (a picture with text and sound parts). The player and
// its workers ask whether an object answers it: such an object is represented by its expanded
// parts and is never waited for as a dependency. The objects library implements it.
#include "core/Interfaces.h"

namespace qb {

class TSlideShowObjectList;

struct IPictureObject : IInterface {
  QB_INTERFACE(IPictureObject, IInterface, "{34908203-08C8-4F3B-8F8B-116C7562F0C3}")
  // The play expansion: a list (kept by the object) holding one chapter with the object's parts.
  // The same list until the object drops its expansion; the object keeps the chapter alive
  // while it holds the expansion, also when the player moves the chapter into a list of its own.
  virtual TSlideShowObjectList* CreateChildren() = 0;
};

}  // namespace qb
