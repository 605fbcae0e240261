#include "streams/tree/PathIntf.h"

namespace qb {

Ref<IPath> TPath::ClonePath() {
  Ref<IPath> copy(New<TPath>());
  copy->Assign(static_cast<IPath*>(this));
  return copy;
}

Ref<IPath> NewPath(std::initializer_list<int32_t> Indices) {
  Ref<IPath> path(New<TPath>());
  for (int32_t i : Indices) path->Add(i);
  return path;
}

Ref<IPathList> NewPathList() { return Ref<IPathList>(New<TPathList>()); }

}  // namespace qb
