#pragma once
// The effects part of picture-bearing objects: a property object holding the simple chain (basic
// corrections, applied early) and the full chain (the user's effects), and an on/off switch for
// both. The owning object aggregates a TBitmapFXData and answers IBitmapFXData through it. The
// part links both chains into the object tree, so an effect walks its owners up to the slideshow:
// effect, item list, chain, property, owning object, and on through the object tree.
#include "effects/BitmapFX.h"

namespace qb {

class TBitmapFXData;

// The settings of an object's effects: the two chains, made once and never replaced.
class TBitmapFXBaseEditorProperty
    : public Implements<TProperty, IHasOwner, IObjectOwnerAccess, IBitmapFXBaseEditorProperty> {
  QB_CLASS(TBitmapFXBaseEditorProperty, TProperty)
 public:
  TBitmapFXBaseEditorProperty();

  // No editor pages of its own (the editor decides which page edits which chain).
  Ref<IGUIDList> GetPropertySheets() override { return nullptr; }
  Guid GetGUID() override { return "{382DC3BB-8577-40FA-AD2F-F5F8B44E62DE}"_guid; }
  int32_t StreamVersion() const override { return 1; }
  // Two sub-chunks, each a chain in its nested form. False on any failure; a chain that cannot
  // be read stays empty and the other still loads.
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  using TProperty::SaveToStream;

  // IHasOwner: the object that owns the effects part; setting does nothing.
  Ref<IInterface> GetOwner() override;
  void SetOwner(IInterface* /*Value*/) override {}
  // IObjectOwnerAccess: the effects part (not counted).
  TObject* GetObjectOwner() override;
  void SetObjectOwner(TObject* Value) override;
  // IBitmapFXBaseEditorProperty
  Ref<IInterfaceList<>> GetBitmapFXTrees() override;
  Ref<IBitmapFXTree> GetBitmapFXSimple() override { return FIBitmapFXSimple; }
  Ref<IBitmapFXTree> GetBitmapFXTree() override { return FIBitmapFXTree; }
  // IProperty operations reached through IBitmapFXBaseEditorProperty
  Ref<IProperty> Clone() override { return TProperty::Clone(); }
  void Assign(IProperty* Src) override { TProperty::Assign(Src); }
  void DefaultValues() override { TProperty::DefaultValues(); }
  Ref<IChangeNotifier> OnChangeNotifier() override { return TProperty::OnChangeNotifier(); }
  void Changed() override { TProperty::Changed(); }
  bool SaveToStream(IKVFStream* Stream) override { return TProperty::SaveToStream(Stream); }

 private:
  Ref<IBitmapFXTree> FIBitmapFXSimple;
  Ref<IBitmapFXTree> FIBitmapFXTree;
  TBitmapFXData* FObjectOwner = nullptr;  // not counted
};

// The aggregated effects part; its counts and queries go to the owning object (the controller).
class TBitmapFXData : public Implements<TAggregatedObject, IBitmapFXData> {
  QB_CLASS(TBitmapFXData, TAggregatedObject)
 public:
  // The owning object passes itself.
  explicit TBitmapFXData(IInterface* Controller);
  // Cuts the chains' owner links, then releases the property.
  ~TBitmapFXData() override;

  Ref<IProperty> GetData() override { return FIData; }
  bool GetEnabled() override { return FEnabled; }
  // Only stores the flag; the owner reacts to a change.
  void SetEnabled(bool Value) override { FEnabled = Value; }

 private:
  Ref<IProperty> FIData;
  bool FEnabled = true;
};

}  // namespace qb
