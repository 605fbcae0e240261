/*
 * Remembers, per dialog name, the folders and files last chosen. InitFileDialog hands the memory
 * to a dialog; UpdateFromFileDialog selects the item as FLastItem and lets the dialog call back
 * into AddFolders and AddFiles, which write to that item. The whole memory can be turned into one
 * text and rebuilt from it.
 */
#include "streams/services/FolderManager.h"

#include "core/InterfaceFactory.h"
#include "core/TextHelpers.h"

namespace qb {

namespace {

std::string WithoutTrailingSeparator(std::string s) {
  if (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

}  // namespace

Ref<IFolderManager> GetFolderManager() { return CreateInterfaceOf<IFolderManager>(); }

void TRecentListItem::AddRecentLine(TStringList& List, const std::string& Line, int32_t Max) {
  const int32_t i = List.IndexOf(Line);
  // Removing the old place first moves a known line to the top instead of listing it twice.
  if (i >= 0) List.Delete(i);
  List.Insert(0, Line);
  while (List.Count() > Max && List.Count() > 0) List.Delete(List.Count() - 1);
}

void TRecentListItem::AddRecentLines(TStringList& List, const std::string& Lines, int32_t Max) {
  // CR LF separated lines; a last part without CR LF counts when it is not empty.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < Lines.size()) {
    const std::size_t end = Lines.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(Lines.substr(start));
      break;
    }
    lines.push_back(Lines.substr(start, end - start));
    start = end + 2;
  }
  // Runs backwards because each line goes in at the top. With the list X, the lines A and B and a
  // Max of 2, B gives B, X; then A gives A, B, and X falls out.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) AddRecentLine(List, *it, Max);
}

void TRecentListItem::AddFiles(const std::string& Files, int32_t MaxFiles) { AddRecentLines(FFiles, Files, MaxFiles); }

void TRecentListItem::AddFolders(const std::string& Folders, int32_t MaxFolders) {
  AddRecentLines(FFolders, Folders, MaxFolders);
}

void TRecentListItem::FromString(const std::string& Value) {
  FName = GetToken(Value, "\t", 0);
  FFolders.SetText(GetToken(Value, "\t", 1));
  // The lists' own line breaks are CR LF, so they do not collide with the tab between the fields.
  FFiles.SetText(GetToken(Value, "\t", 2));
}

std::string TRecentListItem::ToString() const { return FName + "\t" + FFolders.GetText() + "\t" + FFiles.GetText(); }

TFolderManager::~TFolderManager() { ClearRecentList(); }

void TFolderManager::ClearRecentList() {
  // FLastItem points into RecentList and would dangle once the items are freed.
  FLastItem = nullptr;
  RecentList.clear();
}

TRecentListItem* TFolderManager::FindOrAddRecentItem(const std::string& DialogName) {
  for (const auto& item : RecentList)
    if (item->FName == DialogName) return item.get();
  RecentList.push_back(NewOwned<TRecentListItem>());
  RecentList.back()->FName = DialogName;
  // The vector holds owners, not the items themselves, so this pointer survives later growth;
  // ClearRecentList ends its life.
  return RecentList.back().get();
}

void TFolderManager::InitFileDialog(IFileDialog* FileDialog, const std::string& DefaultFolder,
                                    const std::string& DialogName) {
  if (!FileDialog) return;
  const std::string name = DialogName.empty() ? FileDialog->GetFileDialogName() : DialogName;
  TRecentListItem* item = FindOrAddRecentItem(name);
  std::string folder = WithoutTrailingSeparator(item->GetLastFolder());
  // The caller's default serves a dialog that has no folder remembered yet.
  if (folder.empty()) folder = WithoutTrailingSeparator(DefaultFolder);
  FileDialog->SetLastFolderFiles(item->GetLastFiles(), folder);
}

void TFolderManager::UpdateFromFileDialog(IFileDialog* FileDialog, const std::string& DialogName) {
  if (!FileDialog) return;
  const std::string name = DialogName.empty() ? FileDialog->GetFileDialogName() : DialogName;
  // Must be set before the dialog is called, as AddFolders and AddFiles do nothing without it.
  FLastItem = FindOrAddRecentItem(name);
  FileDialog->UpdateFromFileDialog(this, FLastItem->GetLastFiles());
}

void TFolderManager::AddFolders(const std::string& Folders) {
  if (FLastItem) FLastItem->AddFolders(Folders, FMaxFolders);
}

void TFolderManager::AddFiles(const std::string& Files) {
  if (FLastItem) FLastItem->AddFiles(Files, FMaxFiles);
}

std::string TFolderManager::RecentListToString() {
  std::string text;
  for (const auto& item : RecentList) {
    // Each item's text holds at least its two tabs, so text is empty just before the first item,
    // even when names are empty.
    if (!text.empty()) text += '\x08';
    text += item->ToString();
  }
  return text;
}

void TFolderManager::RecentListFromString(const std::string& Value) {
  ClearRecentList();
  const int32_t count = TokenCount(Value, "\x08");
  for (int32_t i = 0; i < count; ++i) {
    RecentList.push_back(NewOwned<TRecentListItem>());
    // The limits are not applied while loading; a longer list is cut at the next line added to it.
    RecentList.back()->FromString(GetToken(Value, "\x08", i));
  }
}

}  // namespace qb
