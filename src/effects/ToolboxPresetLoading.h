#pragma once
// Filling the toolbox tree from folders: every preset file becomes a preset made by a creator,
// and the folders below the loaded folder become nested sub-categories (a leading "<digits>."
// of a folder name only orders it on disk: "02.Herzen" is shown as "Herzen"). Installed content
// packs add folders listed in the registry under
// "\Software\Kelvaron\Content Packs\<internal name>\<major version>.x" (each value the
// installation folder of one pack, whose "Presets/" folder holds preset folders).
//
// A preset file may exist in language variants ("Rahmen_DE.ini", "Rahmen_EN.ini": the last "_"
// of the name followed by a known two-letter language code): of each group only the variant of
// the user-interface language is kept, else the first of the group.
//
// The loaders keep no state: each call adds to the tree it is given.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/ToolboxPresets.h"

namespace qb {

// The two-letter code of the user-interface language (ISO 639-1, upper case), answered by the
// program-wide language access (streams/services/LanguageAccessIntf.h) when it knows it.
struct IUILanguageCode : IInterface {
  QB_INTERFACE(IUILanguageCode, IInterface, "{3C5E9B7A-6F12-4D8B-9A41-2E7D0C8B5F36}")
  virtual std::string GetUILanguageCode() = 0;
};

// The code of the user-interface language in upper case: the language access's answer, or
// "DE" (the program's own language) while there is none.
std::string CurrentUILanguageCode();
// Whether Code is one of the known language codes (the codes of the languages the program can
// be installed in; compared without regard to case).
bool IsKnownLanguageCode(const std::string& Code);
// Keeps one file per language group (see above) of a list of full file names, in sorted order.
std::vector<std::string> ChooseLanguageVariants(std::vector<std::string> Files, const std::string& LanguageCode);

// The registry key of the content packs (below HKEY_CURRENT_USER).
std::string ContentPacksRegistryKey();

class TBaseToolBoxPresetLoader : public TObject {
  QB_CLASS(TBaseToolBoxPresetLoader, TObject)
 public:
  virtual void OnPresetCreated(IInterface* /*Preset*/) {}
  virtual void OnSubCategoryCreated(IInterface* /*SubCategory*/) {}
  // A preset to use instead of the one just made (nil: keep it).
  virtual Ref<IInterface> ReplacePreset(IInterface* /*Preset*/) { return nullptr; }
  virtual Ref<IToolboxSubCategory> GetSubCategory(ITree* PresetTree, const std::string& SubCategory);
  // The first sub-category of the whole tree in pre-order whose text is exactly SubCategory.
  virtual Ref<ITreeItem> GetSubCategoryTreeItem(ITree* PresetTree, const std::string& SubCategory);
  // The same search below ParentNode (its children at every depth), or in the whole tree when
  // ParentNode is nil.
  virtual Ref<ITreeItem> FindSubCategory(ITree* PresetTree, ITreeItem* ParentNode, const std::string& SubCategory);

  // Sorts every sortable item of the tree, then the tree itself when it is sortable.
  static void Sort(ITree* Tree);
};

class TToolBoxFilePresetLoader : public TBaseToolBoxPresetLoader {
  QB_CLASS(TToolBoxFilePresetLoader, TBaseToolBoxPresetLoader)
 public:
  virtual bool AcceptFolder(const std::string& /*Folder*/) { return true; }
  virtual bool AcceptFile(const std::string& /*FileName*/) { return true; }

  // Loads the files of Dir matching Mask (subfolders too when Recursive) as presets made by
  // Creator. With Clear the tree's top level is emptied first. With a SubCategory name (and
  // files found, or AddIfEmpty) everything goes into the sub-category of that name (found
  // anywhere in the tree, else made at the top); it is answered. AllowedCategoryDepth > 0
  // limits how many folder levels become sub-categories.
  Ref<IToolboxSubCategory> LoadPresets(const std::string& Dir, const std::string& Mask, ITree* PresetTree,
                                       ICreator* Creator, bool Recursive, bool Clear, const std::string& SubCategory,
                                       bool AddIfEmpty, int32_t AllowedCategoryDepth);
  // The same into a given sub-category (nil: the top level).
  void LoadPresets(const std::string& Dir, const std::string& Mask, ITree* PresetTree, ICreator* Creator,
                   IToolboxSubCategory* SubCategory, bool Recursive, bool Clear, bool AddIfEmpty,
                   int32_t AllowedCategoryDepth);
  // LoadPresets for every content pack's "Presets/" + PresetDir folder that exists, in the
  // order of the registry values; nothing without content packs.
  Ref<IToolboxSubCategory> LoadPresetsFromContentPacks(const std::string& PresetDir, const std::string& Mask,
                                                       ITree* PresetTree, ICreator* Creator, bool Recursive, bool Clear,
                                                       const std::string& SubCategory, bool AddIfEmpty,
                                                       int32_t AllowedCategoryDepth);
  void LoadPresetsFromContentPacks(const std::string& PresetDir, const std::string& Mask, ITree* PresetTree,
                                   ICreator* Creator, IToolboxSubCategory* SubCategory, bool Recursive, bool Clear,
                                   bool AddIfEmpty, int32_t AllowedCategoryDepth);
  // The existing preset folders of the installed content packs (empty when there are none).
  static std::vector<std::string> GetContentPackPresetDirs(const std::string& PresetDir);

 protected:
  virtual Ref<IToolboxSubCategory> DoLoadPresets(const std::string& Dir, const std::string& Mask, ITree* PresetTree,
                                                 ICreator* Creator, IToolboxSubCategory* Parent, bool Recursive,
                                                 bool Clear, const std::string& SubCategory, bool AddIfEmpty,
                                                 int32_t AllowedCategoryDepth);

 private:
  // Places a preset file (IsFile) or a folder below Parent by its folder relative to Dir.
  void Place(const std::string& Item, bool IsFile, const std::string& Dir, ITree* PresetTree, ICreator* Creator,
             ITreeItem* Parent, int32_t AllowedCategoryDepth);
};

}  // namespace qb
