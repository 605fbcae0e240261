#pragma once
// A counted list of property objects, each with an optional category, that saves and loads the
// state of all of them as one block of the chunked stream. Loading makes no properties: each
// stored block finds its property in the list by the property's identity GUID and is read by it.
#include <memory>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "streams/settings/PropertyObjects.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

struct IPropertyList : IInterface {
  QB_INTERFACE(IPropertyList, IInterface, "{261B39FC-A400-47D0-9C01-70192A4578CE}")
  virtual bool SaveToStream(IKVFStream* Stream) = 0;
  virtual bool LoadFromStream(IKVFStream* Stream) = 0;
  virtual void AddProperty(IProperty* Prop) = 0;
  virtual void RemoveProperty(IProperty* Prop) = 0;
  virtual void SetCategory(IProperty* Prop, const std::string& Category) = 0;
  virtual std::string GetCategory(IProperty* Prop) = 0;
  virtual int32_t PropertyCount() = 0;
  virtual Ref<IProperty> GetProperty(int32_t Index) = 0;
  virtual Ref<IProperty> GetProperty(const Guid& G) = 0;
};

class TPropertyList : public Implements<TInterfacedObject, ICloneable, IKVFStreamable, IPropertyList> {
  QB_CLASS(TPropertyList, TInterfacedObject)
 public:
  struct TPropertyItem {
    Ref<IProperty> Prop;
    std::string Category;
  };

  // ICloneable: clones of every property, in order, without categories.
  Ref<IInterface> Clone() override;
  // IKVFStreamable / IPropertyList
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  void AddProperty(IProperty* Prop) override;
  void RemoveProperty(IProperty* Prop) override;
  void SetCategory(IProperty* Prop, const std::string& Category) override;
  std::string GetCategory(IProperty* Prop) override;
  int32_t PropertyCount() override { return static_cast<int32_t>(List.size()); }
  Ref<IProperty> GetProperty(int32_t Index) override { return List.at(static_cast<std::size_t>(Index)).Prop; }
  Ref<IProperty> GetProperty(const Guid& G) override;

  std::vector<TPropertyItem> List;

 private:
  TPropertyItem* FindItem(IProperty* Prop);
};

// The program-wide list of view settings objects, made on first use; PropertyListUnit's
// finalisation releases it.
Ref<IPropertyList> GetGlobalPropertyList();
extern Unit PropertyListUnit;

}  // namespace qb
