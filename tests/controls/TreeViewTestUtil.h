#pragma once
// Tree data for the tree-view tests: named nodes that can be switched off and copied, and a
// builder of small trees written as "A(A1,A2(A2a)),B".
#include <map>
#include <string>

#include "streams/tree/Tree.h"

namespace qb::test {

inline int gViewNodesAlive = 0;

class TViewNode : public Implements<TCustomTreeItem, ITextReadOnly, IItemEnabled, ICloneable> {
  QB_CLASS(TViewNode, TCustomTreeItem)
 public:
  explicit TViewNode(std::string AName = {}) : Name(std::move(AName)) { ++gViewNodesAlive; }
  ~TViewNode() override { --gViewNodesAlive; }
  std::string GetText() override { return Name; }
  void SetEnabled(bool Value) override { Enabled = Value; }
  bool GetEnabled() override { return Enabled; }
  Ref<IInterface> Clone() override { return Ref<IInterface>(static_cast<ITreeItem*>(New<TViewNode>(Name + "'"))); }
  std::string Name;
  bool Enabled = true;
};

inline Ref<ITreeItem> ViewNode(const std::string& Name) {
  return Ref<ITreeItem>(static_cast<ITreeItem*>(New<TViewNode>(Name)));
}

inline std::string NameOf(ITreeItem* Item) {
  Ref<ITextReadOnly> t = Query<ITextReadOnly>(Item);
  return t ? t->GetText() : std::string("nil");
}
inline std::string NameOf(const Ref<ITreeItem>& Item) { return NameOf(Item.get()); }

// The names of a list as "A,B(B1)" (children in brackets).
inline std::string Shape(ITreeItemList* List) {
  std::string s;
  if (!List) return s;
  for (int32_t i = 0; i < List->Count(); ++i) {
    Ref<ITreeItem> n = List->GetItem(i);
    if (i > 0) s += ",";
    s += NameOf(n);
    if (n && n->HasChildren()) s += "(" + Shape(n->GetItems().get()) + ")";
  }
  return s;
}

// Adds the nodes of a text such as "A(A1,A2(A2a)),B" to List; each node also goes into Nodes.
inline void BuildTree(ITreeItemList* List, const std::string& Text, std::size_t& Pos,
                      std::map<std::string, Ref<ITreeItem>>& Nodes) {
  while (Pos < Text.size() && Text[Pos] != ')') {
    std::string name;
    while (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '(' && Text[Pos] != ')') name += Text[Pos++];
    Ref<ITreeItem> n = ViewNode(name);
    Nodes[name] = n;
    List->Add(n.get());
    if (Pos < Text.size() && Text[Pos] == '(') {
      ++Pos;
      BuildTree(n->CreateItems().get(), Text, Pos, Nodes);
      ++Pos;  // ')'
    }
    if (Pos < Text.size() && Text[Pos] == ',') ++Pos;
  }
}

inline void BuildTree(ITreeItemList* List, const std::string& Text, std::map<std::string, Ref<ITreeItem>>& Nodes) {
  std::size_t pos = 0;
  BuildTree(List, Text, pos, Nodes);
}

}  // namespace qb::test
