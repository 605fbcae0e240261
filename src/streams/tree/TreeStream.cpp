#include "streams/tree/TreeStream.h"

#include <vector>

#include "core/ScopeGuard.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

namespace {

// One level of the tree being walked: the list, its node count and the next node. The walks
// keep their levels in a vector instead of recursing, so a tree of any depth is read and written
// without exhausting the thread's stack.
struct TLevel {
  Ref<ITreeItemList> Holder;  // keeps a children list alive while it is walked
  ITreeItemList* List;
  int32_t Count;
  int32_t Next;
};

// Closes the innermost open read sub-chunk while an exception is on its way.
void SkipQuietly(IKVFStream* Stream) noexcept {
  try {
    Stream->SkipSubChunk();
  } catch (...) {
    // The error on its way is the one to report; this one would only hide it.
  }
}

// Closes the innermost open write sub-chunk while an exception is on its way.
void EndQuietly(IKVFStream* Stream) noexcept {
  try {
    Stream->EndSubChunk();
  } catch (...) {
    // The error on its way is the one to report; this one would only hide it.
  }
}

// Each level: a sub-chunk holding the node count, then per node a sub-chunk with the node's
// record, a flag for children and, when set, the children's level.
bool SaveLevel(ITreeItemList* List, IKVFStream* Stream) {
  bool result = true;
  std::vector<TLevel> levels;
  std::size_t open = 0;  // write sub-chunks opened here and not yet closed
  auto enter = [&](Ref<ITreeItemList> Holder, ITreeItemList* L) {
    Stream->BeginSubChunk(0);
    ++open;
    const int32_t n = L ? L->Count() : 0;
    Stream->WriteInteger(n);
    levels.push_back({std::move(Holder), L, n, 0});
  };
  auto closeOpen = OnFailure([&] {
    while (open > 0) {
      --open;
      EndQuietly(Stream);
    }
  });
  enter(nullptr, List);
  while (!levels.empty()) {
    TLevel& top = levels.back();
    if (top.Next >= top.Count) {
      levels.pop_back();
      --open;
      Stream->EndSubChunk();
      continue;
    }
    Ref<ITreeItem> node = top.List->GetItem(top.Next++);
    Stream->BeginSubChunk(0);
    ++open;
    if (!WriteIdentifiedObject(Stream, node.get())) result = false;
    --open;
    Stream->EndSubChunk();
    const bool hasChildren = node && node->HasChildren();
    Stream->WriteBool(hasChildren);
    if (hasChildren) {
      Ref<ITreeItemList> children = node->GetItems();
      ITreeItemList* raw = children.get();
      enter(std::move(children), raw);
    }
  }
  return result;
}

void LoadLevel(ITreeItemList* List, IKVFStream* Stream, const std::function<void(const Guid&)>& OnDropped) {
  std::vector<TLevel> levels;
  std::size_t open = 0;  // read sub-chunks opened here and not yet closed
  auto enter = [&](Ref<ITreeItemList> Holder, ITreeItemList* L) {
    Stream->BeginReadSubChunk();
    ++open;
    const int32_t n = Stream->ReadInteger();
    levels.push_back({std::move(Holder), L, n, 0});
  };
  auto skipOpen = OnFailure([&] {
    while (open > 0) {
      --open;
      SkipQuietly(Stream);
    }
  });
  enter(nullptr, List);
  while (!levels.empty()) {
    TLevel& top = levels.back();
    if (top.Next >= top.Count) {
      levels.pop_back();
      --open;
      Stream->SkipSubChunk();
      continue;
    }
    ++top.Next;
    Ref<ITreeItem> node;
    Stream->BeginReadSubChunk();
    ++open;
    {
      Ref<IInterface> obj;
      Guid ident;
      ReadIdentifiedObject(Stream, obj, ident);
      node = Query<ITreeItem>(obj);
      if (node) top.List->Add(node.get());
      else if (OnDropped) OnDropped(ident);
    }
    --open;
    Stream->SkipSubChunk();
    if (Stream->ReadBool()) {
      if (node) {
        Ref<ITreeItemList> children = node->CreateItems();
        ITreeItemList* raw = children.get();
        enter(std::move(children), raw);
      } else {
        // No node to hold them: the children's level is passed over unread.
        Stream->BeginReadSubChunk();
        Stream->SkipSubChunk();
      }
    }
  }
}

}  // namespace

bool SaveTreeItemList(ITreeItemList* List, IKVFStream* Stream) {
  Stream->BeginSubChunk(0);
  auto endChunk = Finally([&] { Stream->EndSubChunk(); });
  return SaveLevel(List, Stream);
}

bool LoadTreeItemList(ITreeItemList* List, IKVFStream* Stream, const std::function<void(const Guid&)>& OnDropped) {
  const int32_t before = List->Count();
  Stream->BeginReadSubChunk();
  {
    auto undo = OnFailure([&] {
      SkipQuietly(Stream);
      // Nothing half-read stays behind: the nodes appended here go again, with their subtrees.
      while (List->Count() > before) List->Delete(List->Count() - 1);
    });
    LoadLevel(List, Stream, OnDropped);
  }
  Stream->SkipSubChunk();
  return true;
}

}  // namespace qb
