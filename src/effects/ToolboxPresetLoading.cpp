/*
 * Fills a toolbox tree with presets found in a folder, or in the preset folders of installed
 * content packs. The loading methods all end in DoLoadPresets, which scans the folder, finds or
 * makes the top category, keeps one language variant of each file and hands the files and the
 * empty folders to Place. Place turns the path below the scanned folder into nested categories and
 * adds a preset made by the creator. Categories are matched by display name, so several folders
 * can feed the same ones. Sorting is a separate step that none of the loading methods takes.
 */
#include "effects/ToolboxPresetLoading.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "platform/FilePaths.h"
#include "platform/Registry.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/tree/TreeImplement.h"

namespace qb {

namespace {

// The languages the program can be installed in (ISO 639-1): they stand for the locales a
// system may have installed.
constexpr std::array<const char*, 42> KnownLanguageCodes{
    "AR", "BG", "CA", "CS", "DA", "DE", "EL", "EN", "ES", "ET", "EU", "FA", "FI", "FR",
    "GL", "HE", "HI", "HR", "HU", "ID", "IS", "IT", "JA", "KO", "LT", "LV", "MS", "NB",
    "NL", "NN", "NO", "PL", "PT", "RO", "RU", "SK", "SL", "SR", "SV", "TH", "TR", "UK"};

std::string Upper(std::string S) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// Case-insensitive ordering (ASCII letters folded), then byte order for a stable total order.
bool LessIgnoringCase(const std::string& A, const std::string& B) {
  const std::string a = Upper(A), b = Upper(B);
  return a != b ? a < b : A < B;
}

std::string WithoutTrailingSlash(std::string S) {
  while (!S.empty() && platform::IsPathSeparator(S.back())) S.pop_back();
  return S;
}

// A null list counts as empty, so callers need not test the result of a scan.
std::vector<std::string> Lines(const Owned<TStringList>& List) {
  std::vector<std::string> out;
  if (List)
    for (int32_t i = 0; i < List->Count(); ++i) out.push_back(List->Get(i));
  return out;
}

// Without the characters up to blank (0x20) at both ends.
std::string Trim(const std::string& S) {
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 0x20) --e;
  return S.substr(b, e - b);
}

// The display name of a folder component: trimmed, and "<digits>." at its start removed.
std::string ComponentName(const std::string& Component) {
  std::string name = Trim(Component);
  if (!name.empty() && platform::IsPathSeparator(name.back())) name.pop_back();
  if (!name.empty() && platform::IsPathSeparator(name.front())) name.erase(0, 1);
  // The number only serves the order on disk: "03.Frames" becomes "Frames". A name of digits
  // alone, such as "2024", has no dot after them and stays whole.
  std::size_t digits = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
  if (digits > 0 && digits < name.size() && name[digits] == '.') return name.substr(digits + 1);
  return name;
}

// Items that are not subcategories, such as presets, never match, even with the same text. The
// comparison is exact, including case.
bool IsSubCategoryNamed(ITreeItem* Item, const std::string& Name) {
  if (!Item) return false;
  Ref<IToolboxSubCategory> category = Query<IToolboxSubCategory>(Item);
  return category && GetInterfaceText(category.get()) == Name;
}

}  // namespace

// Gives the code in capitals, as ChooseLanguageVariants compares it. German stands in when there
// is no language service or it offers no code.
std::string CurrentUILanguageCode() {
  if (Ref<ILanguageAccess> access = GetLanguageAccess())
    if (Ref<IUILanguageCode> code = Query<IUILanguageCode>(access)) return Upper(code->GetUILanguageCode());
  return "DE";
}

// The fixed list keeps other two-character endings from passing as languages: in "Frame_01" the
// "01" belongs to the name.
bool IsKnownLanguageCode(const std::string& Code) {
  if (Code.size() != 2) return false;
  const std::string upper = Upper(Code);
  return std::any_of(KnownLanguageCodes.begin(), KnownLanguageCodes.end(),
                     [&](const char* Known) { return upper == Known; });
}

// Keeps one file per group of language variants: the one in the wanted language, else the first in
// sort order. From a_DE.x, a_EN.x and b.x, "EN" keeps a_EN.x and b.x, while "FR" keeps a_DE.x and
// b.x. The result follows the sorted order of each group's first member.
std::vector<std::string> ChooseLanguageVariants(std::vector<std::string> Files, const std::string& LanguageCode) {
  std::stable_sort(Files.begin(), Files.end(), LessIgnoringCase);
  const std::string wanted = Upper(LanguageCode);
  struct Entry {
    std::string File, Base, Suffix;
  };
  std::vector<Entry> entries;
  for (const std::string& f : Files) {
    const std::string folder = platform::ExtractFilePath(f), ext = platform::ExtractFileExt(f);
    const std::string stem = platform::ChangeFileExt(platform::ExtractFileName(f), "");
    const std::size_t us = stem.rfind('_');
    std::string suffix;
    // Exactly two characters must follow the last underscore. Folder and extension are part of the
    // base, so only files of one folder and one type count as variants of each other.
    if (us != std::string::npos && stem.size() - us - 1 == 2 && IsKnownLanguageCode(stem.substr(us + 1)))
      suffix = Upper(stem.substr(us + 1));
    // A file without a suffix is a group of its own (its own name marks it).
    entries.push_back({f, suffix.empty() ? "\x01" + f : folder + stem.substr(0, us) + ext, suffix});
  }
  std::vector<std::string> kept;
  std::vector<bool> done(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (done[i]) continue;
    // The group's first file is the fallback; the loop below replaces it at most once, by the
    // first file with the wanted suffix.
    std::size_t choice = i;
    bool matched = entries[i].Suffix == wanted;
    // Starts at i itself so that this entry is marked as done too. Entries before i are done
    // already, so the whole group is covered.
    for (std::size_t j = i; j < entries.size(); ++j) {
      if (done[j] || entries[j].Base != entries[i].Base) continue;
      done[j] = true;
      if (!matched && entries[j].Suffix == wanted) {
        choice = j;
        matched = true;
      }
    }
    kept.push_back(entries[choice].File);
  }
  return kept;
}

// An empty result means that the application's name and version are unknown;
// GetContentPackPresetDirs then reports no packs. The key holds the major version, so each major
// version has its own list.
std::string ContentPacksRegistryKey() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  if (!info) return {};
  return "\\Software\\Kelvaron\\Content Packs\\" + info->ApplicationInternalName() + "\\" + info->MainMajorVersion() +
         ".x";
}

// ---- TBaseToolBoxPresetLoader ----------------------------------------------------------------------

Ref<IToolboxSubCategory> TBaseToolBoxPresetLoader::GetSubCategory(ITree* PresetTree, const std::string& SubCategory) {
  return Query<IToolboxSubCategory>(GetSubCategoryTreeItem(PresetTree, SubCategory));
}

Ref<ITreeItem> TBaseToolBoxPresetLoader::GetSubCategoryTreeItem(ITree* PresetTree, const std::string& SubCategory) {
  return FindSubCategory(PresetTree, nullptr, SubCategory);
}

// Without a parent the walk begins at the tree's first item; with one it stays within that node
// and does not test the node itself. The first match wins, and null means none was found.
Ref<ITreeItem> TBaseToolBoxPresetLoader::FindSubCategory(ITree* PresetTree, ITreeItem* ParentNode,
                                                         const std::string& SubCategory) {
  if (!PresetTree) return nullptr;
  if (!ParentNode) {
    for (Ref<ITreeItem> item = TTreeImplement::First(PresetTree); item;
         item = TTreeImplement::GetNextItem(PresetTree, item.get(), true))
      if (IsSubCategoryNamed(item.get(), SubCategory)) return item;
    return nullptr;
  }
  for (Ref<ITreeItem> item = TTreeImplement::GetNextItemWithinParent(ParentNode, ParentNode); item;
       item = TTreeImplement::GetNextItemWithinParent(ParentNode, item.get()))
    if (IsSubCategoryNamed(item.get(), SubCategory)) return item;
  return nullptr;
}

void TBaseToolBoxPresetLoader::Sort(ITree* Tree) {
  if (!Tree) return;
  // The items are collected before any is sorted, since sorting during the walk would reorder the
  // very items it steps through.
  std::vector<Ref<ISortableToolboxItem>> sortable;
  for (Ref<ITreeItem> item = TTreeImplement::First(Tree); item; item = TTreeImplement::GetNextItem(Tree, item.get(), true))
    if (Ref<ISortableToolboxItem> s = Query<ISortableToolboxItem>(item)) sortable.push_back(s);
  for (const Ref<ISortableToolboxItem>& s : sortable) s->Sort();
  // The tree can be sortable as well, for its top level; it comes after its items.
  if (Ref<ISortableToolboxItem> s = Query<ISortableToolboxItem>(Tree)) s->Sort();
}

// ---- TToolBoxFilePresetLoader ----------------------------------------------------------------------

Ref<IToolboxSubCategory> TToolBoxFilePresetLoader::LoadPresets(const std::string& Dir, const std::string& Mask,
                                                               ITree* PresetTree, ICreator* Creator, bool Recursive,
                                                               bool Clear, const std::string& SubCategory,
                                                               bool AddIfEmpty, int32_t AllowedCategoryDepth) {
  // The category is given by name here, so no parent object is passed and DoLoadPresets looks it
  // up or creates it.
  return DoLoadPresets(Dir, Mask, PresetTree, Creator, nullptr, Recursive, Clear, SubCategory, AddIfEmpty,
                       AllowedCategoryDepth);
}

void TToolBoxFilePresetLoader::LoadPresets(const std::string& Dir, const std::string& Mask, ITree* PresetTree,
                                           ICreator* Creator, IToolboxSubCategory* SubCategory, bool Recursive,
                                           bool Clear, bool AddIfEmpty, int32_t AllowedCategoryDepth) {
  // The empty name keeps DoLoadPresets from searching for or creating a category: a null
  // SubCategory puts the presets at the top of the tree.
  DoLoadPresets(Dir, Mask, PresetTree, Creator, SubCategory, Recursive, Clear, std::string(), AddIfEmpty,
                AllowedCategoryDepth);
}

// Each registry value holds the folder of one pack. For "C:\Packs\A" and the preset folder
// "Frames" the result is "C:/Packs/A/Presets/Frames", listed only if it exists. Values that are
// unreadable or empty are passed over, and the others still count.
std::vector<std::string> TToolBoxFilePresetLoader::GetContentPackPresetDirs(const std::string& PresetDir) {
  std::vector<std::string> dirs;
  const std::string key = ContentPacksRegistryKey();
  if (key.empty()) return dirs;
  platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
  if (!reg.OpenKeyReadOnly(key)) return dirs;
  for (const std::string& name : reg.GetValueNames()) {
    std::string folder;
    try {
      folder = reg.ReadString(name);
    } catch (const Exception&) {
      continue;  // a value that is not a folder name
    }
    if (folder.empty()) continue;
    folder = platform::IncludeTrailingSlash(platform::ToSlashes(folder)) + "Presets/" + platform::ToSlashes(PresetDir);
    if (platform::DirExists(folder)) dirs.push_back(folder);
  }
  return dirs;
}

Ref<IToolboxSubCategory> TToolBoxFilePresetLoader::LoadPresetsFromContentPacks(
    const std::string& PresetDir, const std::string& Mask, ITree* PresetTree, ICreator* Creator, bool Recursive,
    bool Clear, const std::string& SubCategory, bool AddIfEmpty, int32_t AllowedCategoryDepth) {
  // Holds the category from the last pack loaded, and stays null when no pack has the folder.
  Ref<IToolboxSubCategory> result;
  for (const std::string& dir : GetContentPackPresetDirs(PresetDir))
    result = LoadPresets(dir, Mask, PresetTree, Creator, Recursive, Clear, SubCategory, AddIfEmpty,
                         AllowedCategoryDepth);
  return result;
}

void TToolBoxFilePresetLoader::LoadPresetsFromContentPacks(const std::string& PresetDir, const std::string& Mask,
                                                           ITree* PresetTree, ICreator* Creator,
                                                           IToolboxSubCategory* SubCategory, bool Recursive,
                                                           bool Clear, bool AddIfEmpty, int32_t AllowedCategoryDepth) {
  for (const std::string& dir : GetContentPackPresetDirs(PresetDir))
    LoadPresets(dir, Mask, PresetTree, Creator, SubCategory, Recursive, Clear, AddIfEmpty, AllowedCategoryDepth);
}

// A given Parent takes precedence over the name in SubCategory. Returns the category the presets
// were placed under, or null when they went to the top of the tree.
Ref<IToolboxSubCategory> TToolBoxFilePresetLoader::DoLoadPresets(const std::string& Dir, const std::string& Mask,
                                                                 ITree* PresetTree, ICreator* Creator,
                                                                 IToolboxSubCategory* Parent, bool Recursive,
                                                                 bool Clear, const std::string& SubCategory,
                                                                 bool AddIfEmpty, int32_t AllowedCategoryDepth) {
  if (!PresetTree) return nullptr;
  // An empty Dir means that nothing is scanned, but the tree can still be cleared and, with
  // AddIfEmpty, the named category created.
  const std::string dir = Dir.empty() ? std::string() : platform::IncludeTrailingSlash(platform::ToSlashes(Dir));
  std::vector<std::string> files, folders;
  if (!dir.empty()) {
    files = Lines(ScanDirFiles(dir, Mask, Recursive));
    folders = Lines(ScanDirFolders(dir, std::string(), true));
  }
  // Must come before the search for the category, or an old one would be found and then removed
  // with the rest.
  if (Clear) PresetTree->GetItems()->Clear();

  Ref<IToolboxSubCategory> parent(Parent);
  // Only files that match the mask count here; without AddIfEmpty a folder that holds nothing but
  // subfolders creates no top category.
  if (!Parent && !SubCategory.empty() && (!files.empty() || AddIfEmpty)) {
    parent = GetSubCategory(PresetTree, SubCategory);
    if (!parent) {
      Ref<TToolBoxSubCategory> made(New<TToolBoxSubCategory>());
      made->SetText(SubCategory);
      made->SetBaseDir(dir);
      parent = Ref<IToolboxSubCategory>(static_cast<IToolboxSubCategory*>(made.get()));
      PresetTree->GetItems()->Add(parent.get());
      OnSubCategoryCreated(parent.get());
    }
  }

  // Can follow the test for files above, because each group keeps one file and a list with entries
  // never becomes empty.
  files = ChooseLanguageVariants(std::move(files), CurrentUILanguageCode());

  Ref<ITreeEvents> events = Query<ITreeEvents>(PresetTree);
  if (events) events->BeginUpdate();
  {
    // Ends the update even if placing an item throws, so the tree is not left in its updating
    // state. The block closes before the return, so the update is over when the caller gets the
    // category.
    auto endUpdate = Finally([&] {
      if (events) events->EndUpdate();
    });
    // Files come first and create the categories along their paths. Folders with content need no
    // step of their own.
    for (const std::string& f : files)
      if (AcceptFile(f)) Place(f, true, dir, PresetTree, Creator, parent.get(), AllowedCategoryDepth);
    // Place makes only categories for a folder, so an empty one still shows up in the tree. The
    // creator is passed along but not used.
    for (const std::string& f : folders)
      if (AcceptFolder(f) && IsDirEmpty(f)) Place(f, false, dir, PresetTree, Creator, parent.get(), AllowedCategoryDepth);
  }
  return parent;
}

void TToolBoxFilePresetLoader::Place(const std::string& Item, bool IsFile, const std::string& Dir, ITree* PresetTree,
                                     ICreator* Creator, ITreeItem* Parent, int32_t AllowedCategoryDepth) {
  // The item's folder relative to Dir, as components.
  const std::string folder = WithoutTrailingSlash(IsFile ? platform::ExtractFilePath(Item) : Item);
  // Both paths lose their trailing slash so that they can be compared: a file directly in Dir then
  // has no components and goes straight under Parent.
  const std::string base = WithoutTrailingSlash(Dir);
  std::string rel;
  // With Dir "C:/P/" and the file "C:/P/01.A/B/x.q" this leaves "/01.A/B", and after the next line
  // "01.A/B". A folder outside Dir keeps its whole path.
  if (folder != base) rel = folder.size() > base.size() && folder.starts_with(base) ? folder.substr(base.size()) : folder;
  while (!rel.empty() && platform::IsPathSeparator(rel.front())) rel.erase(0, 1);
  std::vector<std::string> components;
  for (std::size_t start = 0; start < rel.size();) {
    const std::size_t end = rel.find('/', start);
    components.push_back(rel.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Deeper levels are cut off, not skipped: with a depth of 1 a file from "A/B" lands in "A". A
  // depth of 0 or less sets no limit.
  if (AllowedCategoryDepth > 0 && static_cast<int32_t>(components.size()) > AllowedCategoryDepth)
    components.resize(static_cast<std::size_t>(AllowedCategoryDepth));

  // The node the next level hangs on; null stands for the top of the tree.
  Ref<ITreeItem> node(Parent);
  std::string onDisk = Dir;
  for (const std::string& component : components) {
    // Built from the raw component, number included, since the display name need not exist as a
    // folder. It has to grow for categories that are found as well, or the base folders further
    // down would lack a level.
    onDisk += component + "/";
    const std::string name = ComponentName(component);
    if (Ref<ITreeItem> found = FindSubCategory(PresetTree, node.get(), name)) {
      node = found;
      continue;
    }
    Ref<TToolBoxSubCategory> made(New<TToolBoxSubCategory>());
    made->SetText(name);
    made->SetBaseDir(onDisk);
    Ref<ITreeItem> category(static_cast<IToolboxSubCategory*>(made.get()));
    // The hook runs before the category joins the tree, unlike in DoLoadPresets, where it is added
    // first. An override must cope with both.
    OnSubCategoryCreated(category.get());
    if (node)
      node->CreateItems()->Add(category.get());
    else
      PresetTree->GetItems()->Add(category.get());
    node = category;
  }
  // For a folder, or without a creator, the categories were all that was wanted.
  if (!IsFile || !Creator) return;

  Ref<IInterface> made = Creator->CreateInterface();
  Ref<IToolboxPreset> preset = Query<IToolboxPreset>(made);
  Ref<IFilename> named = Query<IFilename>(made);
  if (!preset || !named) return;  // a creator of something else: nothing to place
  // The file name is set before the hooks run, so that OnPresetCreated and ReplacePreset can
  // already go by the file.
  named->SetFilename(Item);
  OnPresetCreated(preset.get());
  // A replacement takes the preset's place only if it is a toolbox preset itself; otherwise the
  // one just made is added.
  if (Ref<IInterface> replacement = ReplacePreset(preset.get()))
    if (Ref<IToolboxPreset> other = Query<IToolboxPreset>(replacement)) preset = other;
  if (node)
    node->CreateItems()->Add(preset.get());
  else
    PresetTree->GetItems()->Add(preset.get());
}

}  // namespace qb
