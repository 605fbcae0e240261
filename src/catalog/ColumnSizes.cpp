#include "catalog/ColumnSizes.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "platform/Dispatcher.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"

namespace qb {

namespace {
std::atomic<uint64_t> gNextPostKey{0x434F4C5300000000ull};  // "COLS"
}

// ---- TColumnSizeItem / TColumnSizeList

void TColumnSizeItem::SaveToStream(IKVFStream* Stream) {
  Stream->WriteDouble(Size);
  Stream->WriteInteger(MinWidth);
  Stream->WriteInteger(MaxWidth);
  Stream->WriteByte(static_cast<uint8_t>(SizeMode));
}

void TColumnSizeItem::LoadFromStream(IKVFStream* Stream) {
  Size = Stream->ReadDouble();
  MinWidth = Stream->ReadInteger();
  MaxWidth = Stream->ReadInteger();
  SizeMode = static_cast<TColumnSizeMode>(Stream->ReadByte());
}

TColumnSizeItem* TColumnSizeList::Add() {
  FItems.push_back(std::make_unique<TColumnSizeItem>());
  return FItems.back().get();
}

void TColumnSizeList::SaveToStream(IKVFStream* Stream) {
  Stream->WriteInteger(Count());
  for (const auto& item : FItems) item->SaveToStream(Stream);
}

void TColumnSizeList::LoadFromStream(IKVFStream* Stream) {
  Clear();
  const int32_t count = Stream->ReadInteger();
  for (int32_t i = 0; i < count; ++i) {
    // Each item is read before it joins the list, so a short stream leaves only whole items.
    auto item = std::make_unique<TColumnSizeItem>();
    item->LoadFromStream(Stream);
    FItems.push_back(std::move(item));
  }
}

// ---- TVirtualTreeColumnSizeManager

TVirtualTreeColumnSizeManager::TVirtualTreeColumnSizeManager(QObject* AOwner)
    : QObject(AOwner), FPostKey(gNextPostKey++), FAlive(std::make_shared<TVirtualTreeColumnSizeManager*>(this)) {}

TVirtualTreeColumnSizeManager::~TVirtualTreeColumnSizeManager() {
  *FAlive = nullptr;
  Unbind();
}

void TVirtualTreeColumnSizeManager::Unbind() {
  if (FSectionResized) QObject::disconnect(FSectionResized);
  FSectionResized = {};
  if (FViewport) FViewport->removeEventFilter(this);
  FViewport = nullptr;
}

void TVirtualTreeColumnSizeManager::SetVirtualTree(QTreeView* Value) {
  if (Value == FTree) return;
  Unbind();
  FTree = Value;
  if (!FTree) return;
  QHeaderView* header = FTree->header();
  FStretchLast = header->stretchLastSection();
  FViewport = FTree->viewport();
  FViewport->installEventFilter(this);
  FSectionResized = connect(header, &QHeaderView::sectionResized, this,
                            [this](int Column, int, int) { ColumnResize(Column); });
  GetColumnSize();
  // The manager sizes the auto-size column itself from now on.
  header->setStretchLastSection(false);
}

int TVirtualTreeColumnSizeManager::ClientWidth() const {
  return FTree ? FTree->viewport()->width() : 0;
}

void TVirtualTreeColumnSizeManager::GetColumnSize() {
  FColumnSize.Clear();
  if (!FTree) return;
  QHeaderView* header = FTree->header();
  const int client = ClientWidth() < 2 ? 1 : ClientWidth();
  const int count = header->count();
  for (int i = 0; i < count; ++i) {
    TColumnSizeItem* item = FColumnSize.Add();
    item->Size = static_cast<double>(header->sectionSize(i)) / client;
    item->SizeMode = (FStretchLast && i == count - 1) ? csmAutoSize : csmProportional;
    item->MinWidth = header->minimumSectionSize();
  }
}

void TVirtualTreeColumnSizeManager::UpdateColumnSize() {
  if (!FTree) return;
  QHeaderView* header = FTree->header();
  if (header->count() != FColumnSize.Count()) return;
  // A tree without a client area (not laid out yet) counts as one pixel wide.
  const double client = ClientWidth() < 2 ? 1 : ClientWidth();
  for (int i = 0; i < header->count(); ++i) {
    // A hidden column shows no width (0; the header sets it to 0 just before it marks it
    // hidden): it keeps the one stored for it.
    const int width = header->sectionSize(i);
    if (width == 0 || header->isSectionHidden(i)) continue;
    TColumnSizeItem* item = FColumnSize.GetItem(i);
    switch (item->SizeMode) {
      case csmFixed:
        item->Size = width;
        break;
      case csmProportional:
        item->Size = width / client;
        break;
      case csmAutoSize:
        item->Size = width / client;
        // The width the user gave the column itself is its floor from now on; a change of
        // another column leaves the floor alone (else the auto-size column would keep whatever
        // width the tree last gave it and push the others out of view once the tree narrows).
        if (FResizedColumn < 0 || FResizedColumn == i) item->MinWidth = width;
        break;
    }
  }
}

void TVirtualTreeColumnSizeManager::ApplyColumnSize() {
  if (FUpdatingColumns || !FTree) return;
  FUpdatingColumns = true;
  auto endUpdating = Finally([&] { FUpdatingColumns = false; });
  {
    QHeaderView* header = FTree->header();
    if (header->count() == FColumnSize.Count()) {
      const int client = ClientWidth();
      const int ownMin = header->minimumSectionSize();
      int sum = 0;
      int autoColumn = -1;
      for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;
        TColumnSizeItem* item = FColumnSize.GetItem(i);
        int width = 0;
        switch (item->SizeMode) {
          case csmFixed:
            width = std::max({static_cast<int>(std::trunc(item->Size)), ownMin, item->MinWidth});
            break;
          case csmProportional:
            width = std::max({static_cast<int>(std::trunc(client * item->Size)), ownMin, item->MinWidth});
            break;
          case csmAutoSize:
            autoColumn = i;
            continue;
        }
        header->resizeSection(i, width);
        // The width the column took: the tree may hold a column wider than asked.
        sum += header->sectionSize(i);
      }
      if (autoColumn >= 0) {
        int floor = FColumnSize.GetItem(autoColumn)->MinWidth;
        // What the column shows comes before the other columns, as far as the client area holds it.
        if (OnGetAutoSizeWidth) floor = std::max(floor, std::min(OnGetAutoSizeWidth(autoColumn), client));
        header->resizeSection(autoColumn, std::max(client - sum, floor));
      }
    }
  }
}

void TVirtualTreeColumnSizeManager::HandleApplyMessage() {
  FPosted = false;
  ApplyColumnSize();
}

void TVirtualTreeColumnSizeManager::PostApplyColumnSize() {
  if (FUpdatingColumns || FPosted) return;
  std::weak_ptr<TVirtualTreeColumnSizeManager*> alive = FAlive;
  auto run = [alive] {
    if (auto p = alive.lock(); p && *p) (*p)->HandleApplyMessage();
  };
  bool posted = false;
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) posted = d->PostCoalesced(FPostKey, run);
  if (!posted) QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
  FPosted = true;
}

void TVirtualTreeColumnSizeManager::VirtualTreeResize() {
  PostApplyColumnSize();
  if (OnVirtualTreeResize) OnVirtualTreeResize(this);
}

void TVirtualTreeColumnSizeManager::ColumnResize(int Column) {
  if (!FUpdatingColumns) {
    FResizedColumn = Column;
    UpdateColumnSize();
    FResizedColumn = -1;
  }
  if (OnColumnResize && FTree) OnColumnResize(FTree->header(), Column);
}

bool TVirtualTreeColumnSizeManager::eventFilter(QObject* Watched, QEvent* Event) {
  // Only the stored viewport is compared: the tree may be half destroyed when its viewport
  // sends its last events.
  if (Watched == FViewport && FViewport && Event->type() == QEvent::Resize) VirtualTreeResize();
  return QObject::eventFilter(Watched, Event);
}

bool TVirtualTreeColumnSizeManager::SaveToStream(IKVFStream* Stream) {
  try {
    FColumnSize.SaveToStream(Stream);
    return true;
  } catch (...) {
    LogSwallowedException("TVirtualTreeColumnSizeManager.SaveToStream: the column sizes are not saved");
    return false;
  }
}

bool TVirtualTreeColumnSizeManager::LoadFromStream(IKVFStream* Stream) {
  try {
    FColumnSize.LoadFromStream(Stream);
    return true;
  } catch (...) {
    LogSwallowedException("TVirtualTreeColumnSizeManager.LoadFromStream: the column sizes are not restored");
    return false;
  }
}

namespace {
Ref<IKVFStream> SimpleStreamOver(TStream& Stream) {
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  Ref<IStream> wrapper(New<TTStreamWrapper>(&Stream, false));
  kvf->SetBaseStream(wrapper.get(), ssSimpleStream);
  kvf->Seek(Stream.GetPosition());
  return kvf;
}
}  // namespace

bool TVirtualTreeColumnSizeManager::SaveToStream(TStream& Stream) {
  try {
    Ref<IKVFStream> kvf = SimpleStreamOver(Stream);
    return SaveToStream(kvf.get());
  } catch (...) {
    LogSwallowedException("TVirtualTreeColumnSizeManager.SaveToStream: the column sizes are not saved");
    return false;
  }
}

bool TVirtualTreeColumnSizeManager::LoadFromStream(TStream& Stream) {
  try {
    Ref<IKVFStream> kvf = SimpleStreamOver(Stream);
    return LoadFromStream(kvf.get());
  } catch (...) {
    LogSwallowedException("TVirtualTreeColumnSizeManager.LoadFromStream: the column sizes are not restored");
    return false;
  }
}

}  // namespace qb
