#pragma once
// The source list of the editor pane that edits one task for all selected objects at once.
//
// Every selected object appends, for the task it is asked about, entries to one list: an entry
// is a group of property objects shown together in one property view, with the index of the
// master property whose sheet is shown and the layout of that view. The list is plain data so
// that the objects fill it without knowing the widgets; the multi-object editor frame turns it
// into views.
#include <cstdint>
#include <vector>

#include "core/Align.h"
#include "core/InterfaceLists.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

// Size limits of a view's panel (0: no limit).
struct TPropViewSizeConstraints {
  int32_t MinWidth = 0;
  int32_t MaxWidth = 0;
  int32_t MinHeight = 0;
  int32_t MaxHeight = 0;
  bool operator==(const TPropViewSizeConstraints&) const = default;
};

using IPropertyInterfaceList = IInterfaceList<IProperty>;

// One entry: the properties of one view and that view's layout.
struct IBaseMultiPropEditorSrcListItem : IInterface {
  QB_INTERFACE(IBaseMultiPropEditorSrcListItem, IInterface, "{90741A2F-EB51-47DD-82BE-F444B5094493}")
  virtual TAlign GetAlign() = 0;
  virtual void SetAlign(TAlign Value) = 0;
  virtual bool GetAlignWithMargins() = 0;
  virtual void SetAlignWithMargins(bool Value) = 0;
  virtual bool GetHasSplitter() = 0;
  virtual void SetHasSplitter(bool Value) = 0;
  virtual int32_t GetWidth() = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual int32_t GetHeight() = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual TPropViewSizeConstraints GetSizeConstraints() = 0;
  virtual void SetSizeConstraints(const TPropViewSizeConstraints& Value) = 0;
  virtual bool GetAutoSize() = 0;
  virtual void SetAutoSize(bool Value) = 0;
  // The index in Items of the property whose sheet the view shows.
  virtual int32_t GetMasterProperty() = 0;
  virtual void SetMasterProperty(int32_t Value) = 0;
  virtual Ref<IPropertyInterfaceList> GetItems() = 0;
  virtual void SetItems(IPropertyInterfaceList* Value) = 0;
  // Removes every property that answers IItemGUID with one of Guids; properties without an
  // identity stay.
  virtual void RemoveProperties(const std::vector<Guid>& Guids) = 0;
};

// The entries in the order the objects appended them.
struct IBaseMultiPropEditorSrcList : IInterface {
  QB_INTERFACE(IBaseMultiPropEditorSrcList, IInterface, "{49B56559-BD41-4EC7-8C49-8F72E5C3D597}")
  virtual int32_t GetCount() = 0;
  // Raises EListError for an index outside the list.
  virtual Ref<IBaseMultiPropEditorSrcListItem> Get(int32_t Index) = 0;
  virtual int32_t Add(IBaseMultiPropEditorSrcListItem* Item) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Clear() = 0;
  // Appends all entries of ASrcList in order.
  virtual void Append(IBaseMultiPropEditorSrcList* ASrcList) = 0;
  // Each entry's RemoveProperties; then entries whose Items became empty are dropped.
  virtual void RemoveProperties(const std::vector<Guid>& Guids) = 0;
  // Kept for callers of the older form; does nothing.
  virtual void ReplaceProperty(const Guid& APropertyType, IBaseMultiPropEditorSrcListItem* Entry) = 0;
  // A second list kept beside the entries; nothing in the program uses it.
  virtual Ref<IInterfaceList<>> GetItems() = 0;
};

class TIBaseMultiPropEditorSrcListItem : public Implements<TInterfacedObject, IBaseMultiPropEditorSrcListItem> {
  QB_CLASS(TIBaseMultiPropEditorSrcListItem, TInterfacedObject)
 public:
  TIBaseMultiPropEditorSrcListItem() = default;

  TAlign GetAlign() override { return FAlign; }
  void SetAlign(TAlign Value) override { FAlign = Value; }
  bool GetAlignWithMargins() override { return FAlignWithMargins; }
  void SetAlignWithMargins(bool Value) override { FAlignWithMargins = Value; }
  bool GetHasSplitter() override { return FHasSplitter; }
  void SetHasSplitter(bool Value) override { FHasSplitter = Value; }
  int32_t GetWidth() override { return FWidth; }
  void SetWidth(int32_t Value) override {
    if (Value != FWidth) FWidth = Value;
  }
  int32_t GetHeight() override { return FHeight; }
  void SetHeight(int32_t Value) override { FHeight = Value; }
  TPropViewSizeConstraints GetSizeConstraints() override { return FSizeConstraints; }
  void SetSizeConstraints(const TPropViewSizeConstraints& Value) override { FSizeConstraints = Value; }
  bool GetAutoSize() override { return FAutoSize; }
  void SetAutoSize(bool Value) override { FAutoSize = Value; }
  int32_t GetMasterProperty() override { return FMasterProperty; }
  void SetMasterProperty(int32_t Value) override { FMasterProperty = Value; }
  Ref<IPropertyInterfaceList> GetItems() override { return FIPropertiesList; }
  void SetItems(IPropertyInterfaceList* Value) override {
    if (Value != FIPropertiesList.get()) FIPropertiesList = Ref<IPropertyInterfaceList>(Value);
  }
  void RemoveProperties(const std::vector<Guid>& Guids) override;

 private:
  Ref<IPropertyInterfaceList> FIPropertiesList;
  TAlign FAlign = alNone;
  bool FAlignWithMargins = false;
  bool FHasSplitter = false;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TPropViewSizeConstraints FSizeConstraints;
  bool FAutoSize = false;
  int32_t FMasterProperty = 0;
};

class TIBaseMultiPropEditorSrcList : public Implements<TInterfacedObject, IBaseMultiPropEditorSrcList> {
  QB_CLASS(TIBaseMultiPropEditorSrcList, TInterfacedObject)
 public:
  TIBaseMultiPropEditorSrcList();

  int32_t GetCount() override { return static_cast<int32_t>(FList.size()); }
  Ref<IBaseMultiPropEditorSrcListItem> Get(int32_t Index) override;
  int32_t Add(IBaseMultiPropEditorSrcListItem* Item) override;
  void Delete(int32_t Index) override;
  void Clear() override { FList.clear(); }
  void Append(IBaseMultiPropEditorSrcList* ASrcList) override;
  void RemoveProperties(const std::vector<Guid>& Guids) override;
  void ReplaceProperty(const Guid&, IBaseMultiPropEditorSrcListItem*) override {}
  Ref<IInterfaceList<>> GetItems() override { return FIItems; }

 private:
  std::vector<Ref<IBaseMultiPropEditorSrcListItem>> FList;
  Ref<IInterfaceList<>> FIItems;
};

// A new, empty source list.
Ref<IBaseMultiPropEditorSrcList> NewMultiPropEditorSrcList();

// A new entry with these values (size constraints all 0).
void NewMultiPropEditorSrcListItemFromList(IPropertyInterfaceList* Items, TAlign Align, bool AlignWithMargins, int32_t Width,
                                           int32_t Height, bool AutoSize, bool HasSplitter, int32_t MasterProperty,
                                           Ref<IBaseMultiPropEditorSrcListItem>& Item);
// The same with Items a new list holding only Property.
void NewMultiPropEditorSrcListItem(IProperty* Property, TAlign Align, bool AlignWithMargins, int32_t Width,
                                   int32_t Height, bool AutoSize, bool HasSplitter, int32_t MasterProperty,
                                   Ref<IBaseMultiPropEditorSrcListItem>& Item);

// What an object does for a task it supports: creates SrcList when it is nil and appends one
// entry for Property (a nil property appends nothing) with Align and AlignWithMargins, sized
// by its sheet (width and height 0, auto size), no splitter, master 0.
void AppendTaskProperty(Ref<IBaseMultiPropEditorSrcList>& SrcList, IProperty* Property, TAlign Align = alTop,
                        bool AlignWithMargins = true);

// Every property of every entry, in list order (a nil list gives none).
std::vector<Ref<IProperty>> SrcListProperties(IBaseMultiPropEditorSrcList* SrcList);

}  // namespace qb
