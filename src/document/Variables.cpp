/*
 * Expands percent-delimited names in texts and answers the name lookups behind that from a locked
 * registry. ReplaceVariables takes the registry's lock, then ExpandVariables fetches the names,
 * finds the variable for each name present in the text and asks it for a value. The registry works
 * from two sorted indexes whose entries carry a position in Variables, so UpdateIndex runs before
 * either index is read. Registry methods lock again inside an expansion, which needs the lock to
 * be re-entrant.
 */
#include "document/Variables.h"

#include <algorithm>
#include <cstdint>

#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"

namespace qb {

namespace {

// Stands for "%" while a text is expanded (a doubled percent sign or one inside a value).
constexpr char kPercentMark = '\x01';

char Upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Position of Needle in Text compared without regard to (ASCII) case; npos when absent.
std::size_t FindText(std::string_view Text, std::string_view Needle, std::size_t From = 0) {
  // An empty needle counts as absent; if it matched, ReplaceText would find it at the same place
  // forever.
  if (Needle.empty() || Text.size() < Needle.size()) return std::string::npos;
  for (std::size_t i = From; i + Needle.size() <= Text.size(); ++i) {
    std::size_t k = 0;
    while (k < Needle.size() && Upper(Text[i + k]) == Upper(Needle[k])) ++k;
    if (k == Needle.size()) return i;
  }
  return std::string::npos;
}

// Every occurrence of Needle (without regard to case) becomes By; the replaced text is not
// searched again.
std::string ReplaceText(const std::string& Text, std::string_view Needle, std::string_view By) {
  std::string out;
  std::size_t from = 0;
  // Replacing "%a%" by "x" in "1%A%2" matches at 1, appends "1" and "x", and goes on from 4; the
  // tail "2" follows after the loop.
  for (std::size_t at = FindText(Text, Needle); at != std::string::npos; at = FindText(Text, Needle, from)) {
    out.append(Text, from, at - from);
    out.append(By);
    from = at + Needle.size();
  }
  out.append(Text, from, std::string::npos);
  return out;
}

std::string ReplaceChar(std::string S, char From, char To) {
  std::replace(S.begin(), S.end(), From, To);
  return S;
}

// With a = "5%", the text "50%% %a%" first has its "%%" turned into the mark, then takes the value
// in with its sign marked too, and the last step turns both marks back: "50% 5%". Done is shared
// by all levels of the recursion and made only when a value needs expanding.
void ExpandVariables(IVariableList* List, const std::string& Text, IVariableInfo* Context, std::string& Result,
                     bool Recursive, Ref<IStringList>& Done) {
  Result = Text;
  if (!List) return;
  // Doubled signs must go before the names are looked for: "%%a%%" has to end as "%a%", not as a
  // percent sign pair around the value of a.
  Result = ReplaceText(Result, "%%", std::string_view(&kPercentMark, 1));
  if (Result.find('%') != std::string::npos) {
    Ref<IStringList> names = List->GetVariableNames(Context);
    const int32_t count = names ? names->GetCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
      const std::string name = names->Get(i);
      const std::string placeholder = "%" + name + "%";
      // Checked before GetVariable because each such call rebuilds the registry's dynamic index.
      if (FindText(Result, placeholder) == std::string::npos) continue;
      Ref<IVariable> variable = List->GetVariable(name, Context);
      if (!variable) continue;
      std::string value;
      // A variable that refuses its value leaves the placeholder as written.
      if (!variable->GetValue(name, Context, value)) continue;
      if (Recursive && value.find('%') != std::string::npos) {
        if (!Done) {
          Done = Ref<IStringList>(static_cast<IStringList*>(New<TInterfacedStringList>()));
          Done->SetCaseSensitive(false);
        }
        if (Done->IndexOf(name) < 0) {
          // Recorded before the recursion, which is what ends a cycle: with a = "%b%" and b =
          // "%a%", the text "%a%" expands a, then b, then meets a again, takes its value
          // unexpanded and ends as "%b%".
          Done->Add(name);
          std::string expanded;
          ExpandVariables(List, value, Context, expanded, true, Done);
          value = std::move(expanded);
        }
      }
      // Marking the value's percent signs hides them from the names still to come and from the
      // test below that ends the loop early.
      Result = ReplaceText(Result, placeholder, ReplaceChar(value, '%', kPercentMark));
      if (Result.find('%') == std::string::npos) break;
    }
  }
  Result = ReplaceChar(std::move(Result), kPercentMark, '%');
}

}  // namespace

// ---- TVariable ----

void TVariable::DoGetValue(const std::string&, IVariableInfo*, std::string& Value) { Value.clear(); }

bool TVariable::InfoSupported(const std::string&, IVariableInfo* Info) {
  Ref<IGUIDList> required = RequiredInterfaces();
  // Tested before Info, so a variable that requires nothing is supported even without an
  // information list.
  if (!required || required->GetCount() == 0) return true;
  if (!Info) return false;
  for (int32_t i = 0; i < Info->GetCount(); ++i) {
    Ref<IInterface> item = Info->Get(i);
    if (!item) continue;
    for (int32_t k = 0; k < required->GetCount(); ++k) {
      void* out = nullptr;
      if (item->QueryInterface(required->GetItem(k), &out) == S_OK && out) {
        // Only the answer matters here: the temporary takes over the reference QueryInterface
        // added and releases it at once.
        Ref<IInterface>::Adopt(static_cast<IInterface*>(out));
        return true;
      }
    }
  }
  return false;
}

Ref<IGUIDList> TVariable::RequiredInterfaces() { return Ref<IGUIDList>(static_cast<IGUIDList*>(New<TGUIDList>())); }

bool TVariable::IsVariable(const std::string& Name, IVariableInfo* Info) {
  Ref<IStringList> names = VariableNames(Info);
  return names && names->IndexOf(Name) >= 0;
}

Ref<IStringList> TVariable::VariableNames(IVariableInfo*) {
  auto* list = New<TInterfacedStringList>();
  // The reference is held before AddNames runs, so the list is released if a derived class throws
  // there.
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->SetCaseSensitive(false);
  AddNames(*list);
  return result;
}

bool TVariable::GetValue(const std::string& Name, IVariableInfo* Info, std::string& Value) {
  // Cleared first, so a refusal leaves no earlier text in Value; DoGetValue runs only once
  // CanGetValue has agreed.
  Value.clear();
  if (!CanGetValue(Name, Info)) return false;
  DoGetValue(Name, Info, Value);
  return true;
}

bool TVariable::FindInfo(IVariableInfo* Info, const Guid& IID, void** Intf) {
  *Intf = nullptr;
  if (!Info) return false;
  for (int32_t i = 0; i < Info->GetCount(); ++i) {
    Ref<IInterface> item = Info->Get(i);
    // The reference added by QueryInterface passes to the caller, who must release it.
    if (item && item->QueryInterface(IID, Intf) == S_OK && *Intf) return true;
  }
  *Intf = nullptr;
  return false;
}

// ---- TVariableList ----

TVariableList::TVariableList() = default;
TVariableList::~TVariableList() = default;

Ref<IStringList> TVariableList::NewIndex() {
  auto* list = New<TInterfacedHashedStringList>();
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->SetCaseSensitive(false);
  list->SetDuplicates(dupIgnore);
  list->SetSorted(true);
  return result;
}

void TVariableList::RegisterVariable(IVariable* Variable) {
  if (!Variable) return;
  std::lock_guard guard(FLock);
  HashUpdated = false;
  Variables.emplace_back(Variable);
  if (Variable->DynamicNames()) DynamicVariables.emplace_back(Variable);
}

// Removes one registration only: a variable registered twice stays in the list until a second
// call. An unknown variable changes nothing.
void TVariableList::UnRegisterVariable(IVariable* Variable) {
  std::lock_guard guard(FLock);
  auto at = std::find_if(Variables.begin(), Variables.end(), [&](const Ref<IVariable>& v) { return v.get() == Variable; });
  if (at == Variables.end()) return;
  Variables.erase(at);
  auto dyn = std::find_if(DynamicVariables.begin(), DynamicVariables.end(),
                          [&](const Ref<IVariable>& v) { return v.get() == Variable; });
  if (dyn != DynamicVariables.end()) DynamicVariables.erase(dyn);
  // Erasing moves later variables down, while index entries still hold the old positions: after
  // removing position 1 of three, the last variable sits at 1 but is indexed as 2.
  HashUpdated = false;
}

Ref<IInterfaceList<IVariable>> TVariableList::GetVariables() {
  std::lock_guard guard(FLock);
  Ref<IInterfaceList<IVariable>> result = NewInterfaceList<IVariable>();
  for (const Ref<IVariable>& v : Variables) result->Add(v);
  return result;
}

void TVariableList::UpdateIndex(IVariableInfo* Info) {
  auto fill = [&](IStringList* Index, bool Dynamic) {
    // Walks Variables even for the dynamic names, since the stored number must be a position in
    // that list; DynamicVariables only tells whether the walk is needed.
    for (std::size_t i = 0; i < Variables.size(); ++i) {
      IVariable* v = Variables[i].get();
      if (v->DynamicNames() != Dynamic) continue;
      Ref<IStringList> names = v->VariableNames(Info);
      if (!names) continue;
      for (int32_t k = 0; k < names->GetCount(); ++k)
        Index->AddData(names->Get(k), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
  };
  // Dynamic names depend on the information list: rebuilt for every query.
  DynamicNames = NewIndex();
  if (!DynamicVariables.empty()) fill(DynamicNames.get(), true);
  // The static index is kept until the registrations change.
  if (!HashUpdated || !HashedNames) {
    HashedNames = NewIndex();
    fill(HashedNames.get(), false);
    // Set last, so that if a variable throws while naming itself, the half-filled index is rebuilt
    // by the next query.
    HashUpdated = true;
  }
}

Ref<IStringList> TVariableList::GetVariableNames(IVariableInfo* Info) {
  std::lock_guard guard(FLock);
  UpdateIndex(Info);
  if (DynamicNames->GetCount() == 0) return HashedNames;
  auto* list = New<TInterfacedHashedStringList>();
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->SetCaseSensitive(false);
  list->SetDuplicates(dupIgnore);
  // This list is not set to sorted, so static names stay ahead of dynamic ones; ExpandVariables
  // replaces in this order.
  list->Add(HashedNames.get());
  list->Add(DynamicNames.get());
  return result;
}

Ref<IVariable> TVariableList::GetVariable(const std::string& Name, IVariableInfo* Info) {
  std::lock_guard guard(FLock);
  UpdateIndex(Info);
  // The dynamic index is asked first, so a dynamic name hides a static one spelled the same.
  for (IStringList* index : {DynamicNames.get(), HashedNames.get()}) {
    const int32_t at = index->IndexOf(Name);
    if (at < 0) continue;
    // Undoes the cast in UpdateIndex: the data pointer is a plain number and must not be
    // dereferenced.
    const auto i = static_cast<std::size_t>(reinterpret_cast<intptr_t>(index->GetData(at)));
    if (i < Variables.size()) return Variables[i];
  }
  return nullptr;
}

// ---- expansion ----

void ReplaceVariables(IVariableList* List, const std::string& Text, IVariableInfo* Context, std::string& Result,
                      bool Recursive) {
  if (!List) {
    Result = Text;
    return;
  }
  List->Lock();
  // Holding the lock throughout keeps other threads from changing the registrations between the
  // name query and the lookups; the guard releases it when a variable throws as well.
  auto unlock = Finally([&] { List->Unlock(); });
  Ref<IStringList> done;
  ExpandVariables(List, Text, Context, Result, Recursive, done);
}

std::string ReplaceVariables(IVariableList* List, const std::string& Text, IVariableInfo* Context, bool Recursive) {
  std::string result;
  ReplaceVariables(List, Text, Context, result, Recursive);
  return result;
}

// Null items are dropped, so the result may be an empty list but is not null for that reason.
Ref<IVariableInfo> MakeVariableContext(std::initializer_list<IInterface*> Items) {
  Ref<IVariableInfo> list = NewPlainInterfaceList();
  for (IInterface* item : Items)
    if (item) list->Add(item);
  return list;
}

Ref<IVariableList> GetVariableList() {
  // A null answer can go straight to ReplaceVariables, which then returns the text unchanged.
  if (!InterfaceFactoryAssigned()) return nullptr;
  return TryCreateInterfaceOf<IVariableList>();
}

}  // namespace qb
