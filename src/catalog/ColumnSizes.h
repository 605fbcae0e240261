#pragma once
// Column widths of a column tree kept in step with the tree's width. Each column is fixed (a width
// in pixels), proportional (a fraction of the tree's client width) or takes what the others leave
// (auto-size). The manager records the widths the user sets, applies them again whenever the tree
// is resized (a burst of resizes applies them once, through one coalesced post), and stores the
// list in the chunked stream format.
//
// A tree may say how wide its auto-size column's contents are (OnGetAutoSizeWidth): the column is
// then never narrower than that while the client area holds it, even where the other columns
// leave it less (they go on to the right of the view).
//
// The client width is the width of the tree's viewport. The header's auto-size column is the last
// column while the header stretches its last section; on binding the manager takes the stretching
// over and switches the header's own off.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/Interfaces.h"

class QHeaderView;
class QTreeView;
class QWidget;

namespace qb {

struct IKVFStream;
class TStream;

enum TColumnSizeMode : uint8_t { csmFixed = 0, csmProportional = 1, csmAutoSize = 2 };

class TColumnSizeItem {
 public:
  TColumnSizeItem() = default;
  virtual ~TColumnSizeItem() = default;
  virtual void SaveToStream(IKVFStream* Stream);
  virtual void LoadFromStream(IKVFStream* Stream);

  double Size = 0.25;
  int32_t MinWidth = 10;
  int32_t MaxWidth = 0;  // stored and loaded, applied nowhere
  TColumnSizeMode SizeMode = csmProportional;
};

class TColumnSizeList {
 public:
  virtual ~TColumnSizeList() = default;
  virtual void SaveToStream(IKVFStream* Stream);
  virtual void LoadFromStream(IKVFStream* Stream);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TColumnSizeItem* GetItem(int32_t Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
  TColumnSizeItem* Add();
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TColumnSizeItem>> FItems;
};

class TVirtualTreeColumnSizeManager : public QObject {
 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;
  using THeaderColumnEvent = std::function<void(QHeaderView* Header, int Column)>;
  using TColumnWidthEvent = std::function<int(int Column)>;

  explicit TVirtualTreeColumnSizeManager(QObject* AOwner = nullptr);
  ~TVirtualTreeColumnSizeManager() override;

  QTreeView* VirtualTree() const { return FTree; }
  // Binds the tree (nil unbinds) and captures its current widths.
  void SetVirtualTree(QTreeView* Value);
  TColumnSizeList& ColumnSize() noexcept { return FColumnSize; }

  // Rebuilds the list from the tree's columns.
  virtual void GetColumnSize();
  // Stores the columns' current widths into the list by each item's mode. An auto-size column's
  // width becomes its minimum only when that column itself was resized (or when called directly).
  virtual void UpdateColumnSize();
  // Sets the columns' widths from the list.
  virtual void ApplyColumnSize();
  // Sets them once the events queued before have been handled (a burst of calls sets them once):
  // for a change of what the auto-size column shows.
  void PostApplyColumnSize();

  // The list at the chunked stream's position; false on any stream error.
  virtual bool SaveToStream(IKVFStream* Stream);
  virtual bool LoadFromStream(IKVFStream* Stream);
  // The same over a plain stream (a headerless chunked stream over it; not taken over).
  virtual bool SaveToStream(TStream& Stream);
  virtual bool LoadFromStream(TStream& Stream);

  bool UpdatingColumns() const noexcept { return FUpdatingColumns; }

  TNotifyEvent OnVirtualTreeResize;
  THeaderColumnEvent OnColumnResize;
  // The width the auto-size column needs to show its contents whole (0 or less: no need), asked
  // on every apply.
  TColumnWidthEvent OnGetAutoSizeWidth;

 protected:
  virtual void VirtualTreeResize();
  virtual void ColumnResize(int Column);
  // The posted message: applies the sizes once for every resize queued before it.
  void HandleApplyMessage();
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  int ClientWidth() const;
  void Unbind();

  QPointer<QTreeView> FTree;
  QPointer<QWidget> FViewport;
  TColumnSizeList FColumnSize;
  bool FUpdatingColumns = false;
  bool FStretchLast = false;  // the header stretched its last section when bound
  bool FPosted = false;
  int FResizedColumn = -1;  // the column whose resize is being stored; -1: none
  uint64_t FPostKey;
  QMetaObject::Connection FSectionResized;
  std::shared_ptr<TVirtualTreeColumnSizeManager*> FAlive;
};

}  // namespace qb
