/*
 * Collects the file names that a slideshow's objects and settings use and rewrites those that a
 * change of folder would break. Names are gathered into a map with one entry per distinct name,
 * and a rewrite goes through that entry. A relocation runs two passes in a fixed order: absolute
 * names are first followed from the old folder, then the document is collected afresh to map what
 * is missing from the new folder, and the relative names in that map are rebuilt. One full update
 * at the end covers both passes.
 */
#include "document/RelocateFilenames.h"

#include "document/SlideShow.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Filenames.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

namespace {

// A folder in the form the comparisons use: slashes, one trailing "/" (empty stays empty).
std::string FolderForm(const std::string& Folder) {
  // An empty folder must not turn into "/", which would name the root.
  if (Folder.empty()) return {};
  return platform::IncludeTrailingSlash(platform::ToSlashes(Folder));
}

// Letter case counts here. An empty prefix matches any string, so RewriteRelativeNames treats an
// empty new folder as lying above the old one and puts the whole old folder in front of the names.
bool StartsWith(const std::string& S, const std::string& Prefix) {
  return S.size() >= Prefix.size() && S.compare(0, Prefix.size(), Prefix) == 0;
}

}  // namespace

bool FilenameHasDrive(const std::string& Name) {
  return !Name.empty() && (platform::IsPathSeparator(Name.front()) || platform::HasForeignRoot(Name));
}

bool IsFolderRelativeName(const std::string& Name) {
  if (Name.empty() || FilenameHasDrive(Name)) return false;
  // Built-in pictures ("*resource\...") and files of a protected package ("?...") live in no
  // folder; moving the document must not turn them into folder names.
  return Name.front() != '*' && Name.front() != '?';
}

Ref<TFilenameList> CollectFilenameObjects(TSlideShow& SlideShow, int32_t Flags) {
  Ref<TFilenameList> result(New<TFilenameList>());
  if (Flags & cfoObjects) {
    for (TSlideShowObject* obj = SlideShow.GetNextSlideShowObject(nullptr); obj;
         obj = SlideShow.GetNextSlideShowObject(obj))
      if (Ref<IFilename> f = Query<IFilename>(obj->AsIInterface())) result->Add(f);
  }
  if (Flags & cfoSettings) {
    TPropertiesList& list = SlideShow.PluginProperties();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      TProperties* p = list.GetPropertiesByIndex(i)->Properties;
      // A list entry may hold no settings object.
      if (!p) continue;
      if (Ref<IFilename> f = Query<IFilename>(p->AsIInterface())) result->Add(f);
    }
  }
  return result;
}

TFilenameMap* BuildFilenameMap(TFilenameList& Objects, bool OnlyMissing, const std::string& BaseFolder) {
  Owned<TFilenameMap> map(New<TFilenameMap>());
  for (int32_t i = 0; i < Objects.GetCount(); ++i) {
    Ref<IFilename> obj = Objects.Get(i);
    if (!obj) continue;
    Ref<IStringList> names = obj->GetAllRawFilenames();
    if (!names) continue;
    for (int32_t n = 0; n < names->GetCount(); ++n) {
      const std::string name = names->Get(n);
      if (name.empty()) continue;
      // A name is left out as present when the search from BaseFolder finds it or when the file
      // access knows it exactly as stored.
      if (OnlyMissing) {
        std::string found;
        try {
          found = ResolveMediaFilename(name, BaseFolder);
        } catch (const Exception&) {
          found.clear();  // a base folder that is gone finds nothing
        }
        if (!found.empty() || FileAccessFileExists(name, nullptr)) continue;
      }
      TFilenameMapEntry* entry = map->FindByFilename(name);
      if (!entry) entry = &map->Add(name);
      // An object that uses the same name twice is still listed once.
      if (entry->ReferencedBy().IndexOf(obj.get()) < 0) entry->ReferencedBy().Add(obj);
    }
  }
  return map.Release();
}

TFilenameMap* MapMissingFiles(TSlideShow& SlideShow, const std::string& FileName) {
  const std::string source = FileName.empty() ? SlideShow.GetFilename() : FileName;
  const std::string base = FolderForm(platform::ExtractFilePath(source));
  Ref<TFilenameList> objects = CollectFilenameObjects(SlideShow, cfoObjects | cfoSettings);
  return BuildFilenameMap(*objects, true, base);
}

TFilenameMap* MapAbsoluteNamesMissingAsStored(TSlideShow& SlideShow) {
  Ref<TFilenameList> objects = CollectFilenameObjects(SlideShow, cfoObjects | cfoSettings);
  Owned<TFilenameMap> map(New<TFilenameMap>());
  for (int32_t i = 0; i < objects->GetCount(); ++i) {
    Ref<IFilename> obj = objects->Get(i);
    Ref<IStringList> names = obj ? obj->GetAllRawFilenames() : nullptr;
    for (int32_t n = 0; names && n < names->GetCount(); ++n) {
      const std::string name = names->Get(n);
      // No folder search takes part here, unlike in BuildFilenameMap: a name stays in the map even
      // if ResolveMediaFilename would find its file from some folder.
      // FollowFilesFoundFromOldFolder does that search later.
      if (!FilenameHasDrive(name) || FileExistsNotDir(name) || FileAccessFileExists(name, nullptr)) continue;
      TFilenameMapEntry* entry = map->FindByFilename(name);
      if (!entry) entry = &map->Add(name);
      if (entry->ReferencedBy().IndexOf(obj.get()) < 0) entry->ReferencedBy().Add(obj);
    }
  }
  return map.Release();
}

bool FollowFilesFoundFromOldFolder(TFilenameMap& Map, const std::string& OldFolder) {
  const std::string o = FolderForm(OldFolder);
  if (o.empty()) return false;
  bool changed = false;
  for (int32_t i = 0; i < Map.Count(); ++i) {
    TFilenameMapEntry& entry = Map.Items(i);
    // A copy, because the old name is still needed while ChangeFilename changes the entry.
    const std::string name = entry.Filename();
    if (!FilenameHasDrive(name)) continue;
    std::string found;
    try {
      found = ResolveMediaFilename(name, o);
    } catch (const Exception&) {
      found.clear();  // an old folder that is gone finds nothing
    }
    // A name that resolves to itself needs no change and must not make the result true.
    if (found.empty() || found == name) continue;
    entry.ChangeFilename(name, found);
    changed = true;
  }
  return changed;
}

bool RewriteRelativeNames(TFilenameMap& Map, const std::string& OldFolder, const std::string& NewFolder) {
  const std::string o = FolderForm(OldFolder);
  const std::string n = FolderForm(NewFolder);
  if (o == n) return false;
  enum { kOldBelowNew, kNewBelowOld, kUnrelated } relation = kUnrelated;
  std::string sub;
  // The trailing slashes from FolderForm keep "/a/bc/" from counting as below "/a/b/".
  if (StartsWith(o, n)) {
    relation = kOldBelowNew;
    // Old "/a/b/" and new "/a/" give "b/", so "x.jpg" becomes "b/x.jpg".
    sub = o.substr(n.size());
  } else if (StartsWith(n, o)) {
    relation = kNewBelowOld;
    // Old "/a/" and new "/a/b/" give "b/": "b/x.jpg" becomes "x.jpg", while "c/x.jpg" lies outside
    // the new folder and becomes the full "/a/c/x.jpg".
    sub = n.substr(o.size());
  }
  for (int32_t i = 0; i < Map.Count(); ++i) {
    TFilenameMapEntry& entry = Map.Items(i);
    const std::string name = entry.Filename();
    if (!IsFolderRelativeName(name)) continue;
    // Stored names may use backslashes; the new name is written with slashes.
    const std::string plain = platform::ToSlashes(name);
    std::string renamed;
    switch (relation) {
      case kOldBelowNew:
        renamed = sub + plain;
        break;
      case kNewBelowOld:
        renamed = StartsWith(plain, sub) ? plain.substr(sub.size()) : o + plain;
        break;
      case kUnrelated:
        renamed = o + plain;
        break;
    }
    entry.ChangeFilename(name, renamed);
  }
  // This is true even if the loop skipped all entries, so RelocateRelativeFilenames calls it only
  // after it has seen a relative name.
  return Map.Count() > 0;
}

bool RelocateRelativeFilenames(TSlideShow& SlideShow, const std::string& OldFolder, const std::string& NewFolder) {
  const std::string o = FolderForm(OldFolder);
  const std::string n = FolderForm(NewFolder);
  if (o == n) return false;
  // First the absolute names the old folder found elsewhere, also where the new folder would find
  // them by the same search (a show moved with its pictures saved into a subfolder): the show
  // saved names the files it showed.
  Owned<TFilenameMap> moved(MapAbsoluteNamesMissingAsStored(SlideShow));
  const bool foundFromOld = FollowFilesFoundFromOldFolder(*moved, o);
  // This map must be built after the first pass, so that it is collected from the document as that
  // pass left it.
  Owned<TFilenameMap> map(MapMissingFiles(SlideShow, n));
  bool anyRelative = false;
  for (int32_t i = 0; i < map->Count() && !anyRelative; ++i) {
    const std::string& name = map->Items(i).Filename();
    anyRelative = IsFolderRelativeName(name);
  }
  bool result = foundFromOld;
  if (anyRelative) result = RewriteRelativeNames(*map, OldFolder, NewFolder) || result;
  if (foundFromOld || anyRelative) SlideShow.FullUpdate(utModified, UpdateItemMoreSet(uimFullUpdate));
  return result;
}

}  // namespace qb
