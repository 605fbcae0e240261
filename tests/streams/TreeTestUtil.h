#pragma once
// Tree nodes with a display text for the tree tests, and a builder of small trees written as
// "A(A1,A2(A2a)),B".
#include <map>
#include <string>

#include "streams/tree/Tree.h"

namespace qb::test {

inline int gNodesFreed = 0;

class TNamedNode : public Implements<TCustomTreeItem, ITextReadOnly> {
  QB_CLASS(TNamedNode, TCustomTreeItem)
 public:
  TNamedNode() = default;
  explicit TNamedNode(std::string AName) : Name(std::move(AName)) {}
  ~TNamedNode() override { ++gNodesFreed; }
  std::string GetText() override { return Name; }
  std::string Name;
};

inline Ref<ITreeItem> Node(const std::string& Name) {
  return Ref<ITreeItem>(static_cast<ITreeItem*>(New<TNamedNode>(Name)));
}

inline std::string NameOf(ITreeItem* Item) { return Item ? GetInterfaceText(Item) : std::string("nil"); }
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

// Adds the nodes of a text such as "A(A1,A2(A2a)),B" to List; every node is also put into Nodes.
inline void Build(ITreeItemList* List, const std::string& Text, std::size_t& Pos,
                  std::map<std::string, Ref<ITreeItem>>& Nodes) {
  while (Pos < Text.size() && Text[Pos] != ')') {
    std::string name;
    while (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '(' && Text[Pos] != ')') name += Text[Pos++];
    Ref<ITreeItem> n = Node(name);
    Nodes[name] = n;
    List->Add(n.get());
    if (Pos < Text.size() && Text[Pos] == '(') {
      ++Pos;
      Build(n->CreateItems().get(), Text, Pos, Nodes);
      ++Pos;  // ')'
    }
    if (Pos < Text.size() && Text[Pos] == ',') ++Pos;
  }
}

inline void Build(ITreeItemList* List, const std::string& Text, std::map<std::string, Ref<ITreeItem>>& Nodes) {
  std::size_t pos = 0;
  Build(List, Text, pos, Nodes);
}

}  // namespace qb::test
