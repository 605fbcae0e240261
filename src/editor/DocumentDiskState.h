#pragma once
#include <string>

#include "core/Interfaces.h"

namespace qb {

// Whether the document's file changed on disk since the document read it or last wrote it
// (another program, or a second copy of this one, saved over it meanwhile).
struct IDocumentDiskState : IInterface {
  QB_INTERFACE(IDocumentDiskState, IInterface, "{E1EE2BEE-0B6F-4D0D-8247-73F148C9EA93}")
  // True when Filename is the file the document was read from or last written to and the file
  // there now is another one or was changed; false for any other name, a document never read
  // or written, and a file that is gone (saving it again loses nothing).
  virtual bool FileChangedOnDisk(const std::string& Filename) = 0;
};

}  // namespace qb
