/*
 * Implements tree paths on top of the integer list: copying, streaming, ordering, ancestry tests
 * and display text. The free functions work through the interface alone, and IsPathBelow builds on
 * IsPathPrefix.
 */
#include "streams/tree/PathIntf.h"

namespace qb {

Ref<IPath> TPath::ClonePath() {
  // Makes a plain TPath whatever the class of this object, whereas Clone keeps the class.
  Ref<IPath> copy(New<TPath>());
  copy->Assign(static_cast<IPath*>(this));
  return copy;
}

bool TPath::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->WriteInteger(static_cast<int32_t>(FList.size()));
    for (int32_t v : FList) Stream->WriteInteger(v);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPath::LoadFromStream(IKVFStream* Stream) {
  try {
    FList.clear();
    const int32_t n = Stream->ReadInteger();
    // Every index is read before it is stored, so a count beyond the data fails at the end of
    // the data without reserving room for it.
    for (int32_t i = 0; i < n; ++i) FList.push_back(Stream->ReadInteger());
    return true;
  } catch (const Exception&) {
    return false;
  }
}

int32_t ComparePaths(IPath* A, IPath* B) {
  if (A == B) return 0;
  const int32_t na = A ? A->Count() : 0;
  const int32_t nb = B ? B->Count() : 0;
  const int32_t n = na < nb ? na : nb;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = A->GetItem(i), b = B->GetItem(i);
    if (a != b) return a > b ? 1 : -1;
  }
  // With the shared indices equal, length decides: {0,1} against {0,1,3} gives -1, so a parent
  // sorts before its children.
  if (na == nb) return 0;
  return na > nb ? 1 : -1;
}

bool IsPathPrefix(IPath* Path, IPath* Other, int32_t Count) {
  if (!Path) return false;
  const int32_t pc = Path->Count();
  const int32_t n = Count < 1 || Count > pc ? pc : Count;
  if (!Other) return true;
  if (Other->Count() < n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (Path->GetItem(i) != Other->GetItem(i)) return false;
  return true;
}

bool IsPathBelow(IPath* Path, IPath* Other, int32_t Count) {
  const int32_t pc = Path->Count();
  const int32_t n = Count < 1 || Count > pc ? pc : Count;
  // Other is tested again because the prefix test answers true for nil. With Path {0,2,5} and
  // Count 2, {0,2,1} lies below but {0,2} does not.
  return IsPathPrefix(Path, Other, n) && Other && Other->Count() > n;
}

std::string PathToString(IPath* Path) {
  std::string s;
  if (!Path) return s;
  for (int32_t i = 0; i < Path->Count(); ++i) {
    if (i) s += '.';
    // Widened before adding 1, so the largest 32-bit index does not overflow.
    s += std::to_string(static_cast<int64_t>(Path->GetItem(i)) + 1);
  }
  return s;
}

Ref<IPath> NewPath(std::initializer_list<int32_t> Indices) {
  Ref<IPath> path(New<TPath>());
  for (int32_t i : Indices) path->Add(i);
  return path;
}

Ref<IPathList> NewPathList() { return Ref<IPathList>(New<TPathList>()); }

}  // namespace qb
