#include "streams/tree/TreeStream.h"

#include "streams/settings/PropertyObjects.h"

namespace qb {

namespace {

bool SaveLevel(ITreeItemList* List, IKVFStream* Stream) {
  bool result = true;
  Stream->BeginSubChunk(0);
  try {
    const int32_t n = List ? List->Count() : 0;
    Stream->WriteInteger(n);
    for (int32_t i = 0; i < n; ++i) {
      Ref<ITreeItem> node = List->GetItem(i);
      Stream->BeginSubChunk(0);
      try {
        if (!WriteIdentifiedObject(Stream, node.get())) result = false;
      } catch (...) {
        Stream->EndSubChunk();
        throw;
      }
      Stream->EndSubChunk();
      const bool hasChildren = node && node->HasChildren();
      Stream->WriteBool(hasChildren);
      if (hasChildren && !SaveLevel(node->GetItems().get(), Stream)) result = false;
    }
  } catch (...) {
    Stream->EndSubChunk();
    throw;
  }
  Stream->EndSubChunk();
  return result;
}

// Closes the innermost open read sub-chunk while an exception is on its way.
void SkipQuietly(IKVFStream* Stream) noexcept {
  try {
    Stream->SkipSubChunk();
  } catch (...) {
  }
}

void LoadLevel(ITreeItemList* List, IKVFStream* Stream) {
  Stream->BeginReadSubChunk();
  try {
    const int32_t n = Stream->ReadInteger();
    for (int32_t i = 0; i < n; ++i) {
      Ref<ITreeItem> node;
      Stream->BeginReadSubChunk();
      try {
        Ref<IInterface> obj;
        ReadIdentifiedObject(Stream, obj);
        node = Query<ITreeItem>(obj);
        if (node) List->Add(node.get());
      } catch (...) {
        SkipQuietly(Stream);
        throw;
      }
      Stream->SkipSubChunk();
      if (Stream->ReadBool()) {
        if (node) {
          LoadLevel(node->CreateItems().get(), Stream);
        } else {
          // No node to hold them: the children's level is passed over unread.
          Stream->BeginReadSubChunk();
          Stream->SkipSubChunk();
        }
      }
    }
  } catch (...) {
    SkipQuietly(Stream);
    throw;
  }
  Stream->SkipSubChunk();
}

}  // namespace

bool SaveTreeItemList(ITreeItemList* List, IKVFStream* Stream) {
  Stream->BeginSubChunk(0);
  bool result;
  try {
    result = SaveLevel(List, Stream);
  } catch (...) {
    Stream->EndSubChunk();
    throw;
  }
  Stream->EndSubChunk();
  return result;
}

bool LoadTreeItemList(ITreeItemList* List, IKVFStream* Stream) {
  const int32_t before = List->Count();
  Stream->BeginReadSubChunk();
  try {
    LoadLevel(List, Stream);
  } catch (...) {
    SkipQuietly(Stream);
    // Nothing half-read stays behind: the nodes appended here go again, with their subtrees.
    try {
      while (List->Count() > before) List->Delete(List->Count() - 1);
    } catch (...) {
    }
    throw;
  }
  Stream->SkipSubChunk();
  return true;
}

}  // namespace qb
