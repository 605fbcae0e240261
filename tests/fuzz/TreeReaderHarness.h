#pragma once
// Loads untrusted bytes as a tree record the way documents and effect chains do. Loading may
// fail only with the program's own exceptions, and a failed load leaves the list as it was;
// anything else (a crash, a hang, a leak, another exception, a half-loaded list) is a fault.
// The caller has the interface factory running and RegisterTreeReaderNodes called.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Exceptions.h"
#include "core/PluginInterfaceFactory.h"
#include "streams/tree/Tree.h"
#include "streams/tree/TreeStream.h"

namespace qb::fuzz {

inline constexpr Guid kTreeReaderNodeIdent = "{3D5A8C21-7B4E-4F0A-9C63-E18B2D47A5F0}"_guid;

// A node that keeps a text in the stream.
class TTreeReaderNode : public Implements<TCustomTreeItem, IKVFStreamable, IInterfaceIdent> {
  QB_CLASS(TTreeReaderNode, TCustomTreeItem)
 public:
  Guid InterfaceIdent() override { return kTreeReaderNodeIdent; }
  bool SaveToStream(IKVFStream* Stream) override {
    Stream->WriteString(Text);
    return true;
  }
  bool LoadFromStream(IKVFStream* Stream) override {
    Text = Stream->ReadString();
    return true;
  }
  std::string Text;
};

class TTreeReaderNodeCreator : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
  QB_CLASS(TTreeReaderNodeCreator, TInterfacedObject)
 public:
  Guid InterfaceIdent() override { return kTreeReaderNodeIdent; }
  Ref<IInterface> CreateInterface() override {
    return Ref<IInterface>(static_cast<ITreeItem*>(New<TTreeReaderNode>()));
  }
};

inline void RegisterTreeReaderNodes() {
  GetPluginInterfaceFactory()->RegisterSingleton(IInterfaceIdent::IID, New<TTreeReaderNodeCreator>()->AsIInterface(),
                                                 HInstance());
}

// Loads the bytes into a tree that already holds one node.
inline void RunTreeReader(const uint8_t* data, std::size_t size) {
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  ms.SetPosition(0);
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  Ref<ITreeItemList> top = tree->GetItems();
  top->Add(static_cast<ITreeItem*>(New<TTreeReaderNode>()));
  TKVFStream s(&ms, ssSimpleStreamReadOnly);
  Ref<ITreeItemList> target = top;
  int32_t before = target->Count();
  try {
    LoadTreeItemList(target.get(), &s);
    // The rest of the input is a second record, read into the first node's children.
    if (!s.Eof()) {
      target = top->GetItem(0)->CreateItems();
      before = target->Count();
      LoadTreeItemList(target.get(), &s);
    }
  } catch (const Exception&) {
    if (target->Count() != before) std::abort();  // a half-loaded list
  }
}

}  // namespace qb::fuzz
