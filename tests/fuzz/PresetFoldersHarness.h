#pragma once
// Walks effect-preset folders built from untrusted bytes, as the effect toolbox fills itself.
// The input is a list of lines, then "\n@@\n", then a translation dictionary:
//   "d <path>"            a folder
//   "f <path>\t<bytes>"   a file (the bytes up to the line's end)
//   "l <path>\t<target>"  a symbolic link (to anything: a folder above it, itself, nowhere)
// with <path> below the three effect folders ("app/", "user/", "global/", each with "Masks/",
// "Frames/", "Effects/" and "Images/"); "." and ".." parts are dropped, so nothing is made
// outside. The mask, frame and effect loaders load every folder, the plain loader walks the
// whole tree recursively, and every preset that is translatable gets the dictionary. Loading may
// find nothing; anything else (a crash, a hang in a link loop, a leak, an exception) is a fault.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "effects/EffectToolboxPreset.h"
#include "effects/MaskFramePresets.h"
#include "effects/ToolboxPresetLoading.h"
#include "streams/services/DirManager.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/tree/TreeImplement.h"

namespace qb::fuzz {

// The path below Root with empty, "." and ".." parts dropped; empty when nothing is left.
inline std::filesystem::path PresetPath(const std::filesystem::path& Root, std::string_view Rel) {
  std::filesystem::path p;
  std::size_t start = 0;
  int parts = 0;
  while (start <= Rel.size() && parts < 12) {
    std::size_t end = Rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = Rel.size();
    const std::string_view part = Rel.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && part.find('\0') == std::string_view::npos &&
        part.size() < 200) {
      p /= std::string(part);
      ++parts;
    }
    start = end + 1;
  }
  return p.empty() ? p : Root / p;
}

inline void BuildPresetFolders(const std::filesystem::path& Root, std::string_view Lines) {
  std::error_code ec;
  std::filesystem::remove_all(Root, ec);
  for (const char* top : {"app", "user", "global"})
    for (const char* sub : {"Masks", "Frames", "Effects", "Images"}) std::filesystem::create_directories(Root / top / sub);
  int made = 0;
  while (!Lines.empty() && made < 200) {
    const std::size_t eol = Lines.find('\n');
    std::string_view line = Lines.substr(0, eol);
    Lines.remove_prefix(eol == std::string_view::npos ? Lines.size() : eol + 1);
    if (line.size() < 3 || line[1] != ' ') continue;
    const char kind = line[0];
    line.remove_prefix(2);
    const std::size_t tab = line.find('\t');
    const std::string_view rest = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    const std::filesystem::path p = PresetPath(Root, line.substr(0, tab));
    if (p.empty()) continue;
    ++made;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (kind == 'd') {
      std::filesystem::create_directories(p, ec);
    } else if (kind == 'f') {
      std::ofstream(p, std::ios::binary | std::ios::trunc).write(rest.data(), static_cast<std::streamsize>(rest.size()));
    } else if (kind == 'l') {
      (void)::symlink(std::string(rest).c_str(), p.c_str());
    }
  }
}

inline int32_t TranslateTree(ITreeItemList* List, TSimpleTranslation* Dictionary, int Depth) {
  if (!List || Depth > 64) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < List->Count(); ++i) {
    Ref<ITreeItem> item = List->GetItem(i);
    if (!item) continue;
    ++n;
    if (Ref<ITranslatableStrings> t = Query<ITranslatableStrings>(item)) {
      Ref<IStringList> lines(static_cast<IStringList*>(New<TInterfacedStringList>()));
      t->GenerateTranslationStrings(lines.get());
      t->TranslateStrings(Dictionary);
    }
    n += TranslateTree(item->GetItems().get(), Dictionary, Depth + 1);
  }
  return n;
}

inline void RunPresetFolders(const uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = SplitFuzzInput(data, size, 2);
  const std::filesystem::path root = FuzzFolder() / "presets";
  BuildPresetFolders(root, parts[0]);
  GetDirManager()->SetDir(AppBitmapFXVar, (root / "app").string() + "/", 0);
  GetDirManager()->SetDir(UserBitmapFXVar, (root / "user").string() + "/", 0);
  GetDirManager()->SetDir(GlobalBitmapFXVar, (root / "global").string() + "/", 0);
  Owned<TSimpleTranslation> dictionary = NewOwned<TSimpleTranslation>();
  dictionary->SetDictionary(std::make_shared<const TTextLines>(TextLinesOfBytes(parts[1])), false);
  for (const TPresetAccessType access : {paShipped, paUser, paGlobal}) {
    for (Ref<ITree> tree : {TIBitmapFXMaskPresetLoader(ptMask, access).Load(),
                            TIBitmapFXFramePresetLoader(ptFrame, access).Load(),
                            TBitmapFXEffectPresetLoader(ptEffect, access).Load()}) {
      if (!tree) std::abort();
      (void)TranslateTree(tree->GetItems().get(), dictionary.get(), 0);
      TBaseToolBoxPresetLoader::Sort(tree.get());
    }
  }
  Ref<ITree> all(static_cast<ITree*>(New<TInterfacedTree>()));
  Ref<ICreator> creator(New<TIBitmapFXFrameToolboxPresetCreator>());
  TToolBoxFilePresetLoader loader;
  loader.LoadPresets(root.string() + "/", "*.*", all.get(), creator.get(), nullptr, true, false, true, 0);
  loader.LoadPresets(root.string() + "/", "*.ini", all.get(), creator.get(), nullptr, true, true, false, 2);
  (void)TranslateTree(all->GetItems().get(), dictionary.get(), 0);
}

}  // namespace qb::fuzz
