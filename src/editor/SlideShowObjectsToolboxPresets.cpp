/*
 * Turns presets into fresh slideshow objects, either from a registered class or from a chunked
 * preset file, and writes such files. For a file, CreateInstance makes an empty instance,
 * LoadFromFile fills it chunk by chunk, and ResolvePresetMediaNames then points its media names at
 * files beside the preset. SaveToFile writes the header, the file slots and the object tree in the
 * layout the reader expects, so the two must change together. The title, description and author
 * live in the preset, while the objects and slot paths live in the instance.
 */
#include "editor/SlideShowObjectsToolboxPresets.h"

#include <algorithm>
#include <functional>

#include "core/Logging.h"
#include "document/DocumentIntf.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "platform/FilePaths.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/files/Filenames.h"
#include "streams/pictures/RectTools.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/SimpleTranslation.h"

namespace qb {

// Writes through a file beside Filename that replaces it only when Write succeeded.
bool SaveFileBeside(const std::string& Filename, const std::function<bool(TStream&)>& Write);

namespace {

// Keeps a text on one line, since each entry of the translation list is a single "key=value"
// string. Each CR LF pair becomes one space, so "a\r\nb" gives "a b"; the search goes on just
// behind that space. A single CR or LF is left alone.
std::string ReplaceLineBreaks(std::string Text) {
  for (std::size_t at = Text.find("\r\n"); at != std::string::npos; at = Text.find("\r\n", at + 1))
    Text.replace(at, 2, " ");
  return Text;
}

// Appends one section: an empty line, the name in brackets, then the keys. The title line is
// written even when empty; the description and author lines are left out when they have no text.
// The keys are the ones the TranslateStrings methods ask for.
void AddHeaderLines(IStringList* Strings, const std::string& Section, const std::string& Title,
                    const std::string& Description, const std::string& Author) {
  Strings->Add("");
  Strings->Add("[" + Section + "]");
  Strings->Add("title=" + Title);
  if (!Description.empty()) Strings->Add("description=" + ReplaceLineBreaks(Description));
  if (!Author.empty()) Strings->Add("author=" + Author);
}

// Every object of the list and everything below it, parents before children.
void ForEachObject(TSlideShowObjectList* List, const std::function<void(TSlideShowObject*)>& Visit) {
  // A null list ends the recursion, so objects without children need no check of their own.
  if (!List) return;
  for (int32_t i = 0; i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    if (!o) continue;
    // The visit comes before the children are fetched, so the walk below sees whatever Visit
    // changed on the parent.
    Visit(o);
    ForEachObject(o->GetChildren(), Visit);
  }
}

// Only the top level of a group is an interface list; from the first GetChildren on, the overload
// for TSlideShowObjectList takes over.
void ForEachObject(ISimpleSlideShowObjectList* List, const std::function<void(TSlideShowObject*)>& Visit) {
  if (!List) return;
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    TSlideShowObject* o = List->Get(i) ? List->Get(i)->SlideShowObject() : nullptr;
    if (!o) continue;
    Visit(o);
    ForEachObject(o->GetChildren(), Visit);
  }
}

}  // namespace

// Walks the whole tree but changes only objects whose direct parent is a chapter or a collage;
// objects without a parent keep their track. A parent that offers no IChapterMarker counts as not
// converted, so its child with index 2 gets track 2.
void AssignPresetChildTracks(ISimpleSlideShowObjectList* Objects) {
  ForEachObject(Objects, [](TSlideShowObject* o) {
    TSlideShowObject* parent = o->GetParent();
    if (!parent) return;
    Ref<IInterface> p(parent->AsIInterface());
    if (!Query<IChapter>(p) && !Query<ICollage>(p)) return;
    Ref<IChapterMarker> marker = Query<IChapterMarker>(p);
    if (marker && marker->GetIsConvertedContainerObject()) {
      o->SetTrack(0);
      if (Ref<IInternalOffsetTime> off = Query<IInternalOffsetTime>(o->AsIInterface())) off->SetInternalOffsetTime(0);
    } else {
      o->SetTrack(o->GetItemIndex());
    }
  });
}

namespace {

// Why a preset file cannot be written or read.
QB_RESOURCESTRING(SPresetObjectNotWritten, "Objekt nicht geschrieben")
QB_RESOURCESTRING(SPresetObjectListNotWritten, "Objektliste nicht geschrieben")
QB_RESOURCESTRING(SPresetChunkIncomplete, "Abschnitt unvollständig")

void WriteObjectList(TKVFStreamWinTypes& KVF, ISimpleSlideShowObjectList* Objects) {
  // Writes the number of objects in a closed chunk of its own, then the objects. Each object is
  // followed directly by its children's list, before the next object, and the reader depends on
  // that order. A null group is written as a count of 0. Failures are thrown, and SaveToFile turns
  // them into false.
  const int32_t n = Objects ? Objects->GetCount() : 0;
  KVF.BeginChunk(KFD_CHUNK_LIST);
  KVF.WriteInteger(n);
  KVF.EndChunk();
  for (int32_t i = 0; i < n; ++i) {
    TSlideShowObject* o = Objects->Get(i)->SlideShowObject();
    if (!o->SaveObjectChunk(KVF)) throw EWriteError(SPresetObjectNotWritten);
    if (TSlideShowObjectList* children = o->GetChildren())
      if (!children->SaveToStream(KVF)) throw EWriteError(SPresetObjectListNotWritten);
  }
}

}  // namespace

void ResolvePresetMediaNames(ISimpleSlideShowObjectList* Objects, const std::string& Folder) {
  // Without a folder there is nothing to search, and the stored names stay.
  if (Folder.empty()) return;
  // The trailing slash is needed because the folder is joined to a bare file name further down.
  // With Folder "/p" and the stored name "pics/a.jpg", the name is tried as stored first and then
  // as "/p/a.jpg".
  const std::string folder = platform::IncludeTrailingSlash(Folder);
  const std::vector<std::string> paths{folder};
  ForEachObject(Objects, [&](TSlideShowObject* o) {
    Ref<IFilename> names = Query<IFilename>(o->AsIInterface());
    if (!names) return;
    Ref<IStringList> raw = names->GetAllRawFilenames();
    if (!raw) return;
    for (int32_t i = 0; i < raw->GetCount(); ++i) {
      // The stored name is copied because ChangeFilename takes it as the key for what to replace.
      const std::string name = raw->Get(i);
      if (name.empty()) continue;
      std::string found;
      // An exception in the first search must not end the walk: it is logged, and the second
      // attempt by name alone still runs.
      try {
        if (FindFileInPaths(name, folder, paths, found) && !found.empty()) {
          names->ChangeFilename(name, found);
          continue;
        }
      } catch (const Exception&) {
        LogSwallowedException("ResolvePresetMediaNames: a file is looked for by its name alone");
      }
      // Reached when the search failed or threw. The name is changed only if a file, not a folder,
      // exists there; otherwise it stays as stored.
      const std::string byName = folder + platform::ExtractFileName(name);
      if (platform::FileExistsNotDir(byName)) names->ChangeFilename(name, byName);
    }
  });
}

// ---- instances ----

void TFileBasedSlideShowObjectsToolboxPresetInstance::BeforeApplyFileName() {
  // The present file name wins; the name stored in the file at saving time serves only when the
  // instance has none.
  const std::string base = FFileName.empty() ? FOldFileName : FFileName;
  ForEachObject(FSlideShowObjectList.get(), [&](TSlideShowObject* o) {
    Ref<IFilename> names = Query<IFilename>(o->AsIInterface());
    Ref<IStringList> raw = names ? names->GetAllRawFilenames() : nullptr;
    if (!raw) return;
    for (int32_t i = 0; i < raw->GetCount(); ++i) {
      const std::string name = raw->Get(i);
      if (name.empty()) continue;
      // The guard sits inside the loop, so one name that cannot be resolved leaves the other names
      // and objects to be handled.
      try {
        const std::string resolved = ResolveMediaFilename(name, base);
        if (!resolved.empty() && resolved != name) names->ChangeFilename(name, resolved);
      } catch (const Exception&) {
        LogSwallowedException(
            "TFileBasedSlideShowObjectsToolboxPresetInstance.BeforeApplyFileName: a media file name stays as stored");
      }
    }
  });
}

// ---- the class preset ----

Ref<ISlideShowObjectsToolboxPresetInstance> TSlideShowObjectsToolboxPreset::CreateInstance() {
  // The reference taken next keeps the instance alive on every return path. Without a class, or
  // with a class that makes no slideshow object, the caller gets an instance with an empty list,
  // not null.
  auto* instance = New<TSlideShowObjectsToolBoxPresetInstance>();
  Ref<ISlideShowObjectsToolboxPresetInstance> result(instance);
  if (!FPluginClass) return result;
  auto* object = dynamic_cast<TSlideShowObject*>(FPluginClass->Create());
  if (!object) return result;
  // The reference is taken before the object is switched to interface mode, so it already has a
  // holder when the list receives it.
  Ref<ISlideShowObject> hold(static_cast<ISlideShowObject*>(object));
  object->SetActAsInterface(true);
  instance->GetSlideShowObjectsList()->Add(hold);
  // The path {0} means the first object of the group, which here is the only one. Objects that
  // hold no file names get no slot.
  if (Query<IFilename>(hold)) instance->GetPathToFileNameObjects()->Add(NewPath({0}));
  return result;
}

Ref<IBitmap32> TSlideShowObjectsToolboxPreset::GetSimpleThumbnail(int32_t PreferedWidth, int32_t PreferedHeight) {
  // Only an exact match of both sides uses the cache. One picture is kept, so a request for 48 x
  // 48 after 32 x 32 draws anew and replaces the smaller one.
  if (FSimpleThumbnail && FSimpleThumbnail->GetWidth() == PreferedWidth &&
      FSimpleThumbnail->GetHeight() == PreferedHeight)
    return FSimpleThumbnail;
  Ref<IBitmap32> picture = CreateInterfaceOf<IBitmap32>();
  picture->SetSize(PreferedWidth, PreferedHeight);
  picture->Clear(0);
  bool drawn = false;
  try {
    if (FPluginClass)
      if (auto* object = dynamic_cast<TSlideShowObject*>(FPluginClass->Create())) {
        Ref<ISlideShowObject> hold(static_cast<ISlideShowObject*>(object));
        object->SetActAsInterface(true);
        if (Ref<IBitmap32> glyph = object->ObjectGlyph32()) {
          glyph->SetStretchFilter(sfMitchell);
          const TRect source{0, 0, glyph->GetWidth(), glyph->GetHeight()};
          const TRect fitted = FitRectProportional(source, TRect{0, 0, PreferedWidth, PreferedHeight}, true);
          picture->Draw(fitted, source, glyph.get());
          // Set only after the glyph is drawn, so a missing class, a missing glyph and an
          // exception all lead to the diagonals.
          drawn = true;
        }
      }
  } catch (const Exception&) {
    drawn = false;
  }
  if (!drawn) {
    // Cleared again because an exception may have left part of a glyph in the picture.
    picture->Clear(0);
    picture->Line(0, 0, PreferedWidth - 1, PreferedHeight - 1, 0xFF000000u);
    picture->Line(PreferedWidth - 1, 0, 0, PreferedHeight - 1, 0xFF000000u);
  }
  // The diagonals are cached too, so a class without a glyph is not created again for the same
  // size.
  FSimpleThumbnail = picture;
  return picture;
}

void TSlideShowObjectsToolboxPreset::GenerateTranslationStrings(IStringList* Strings) {
  if (FTitle.empty() || !Strings) return;
  AddHeaderLines(Strings, FTitle, FTitle, FDescription, FAuthor);
}

// Passes the class's caption and description, not the present texts, so another call after a
// language change does not start from an earlier translation. Only a preset without a class passes
// its own texts.
void TSlideShowObjectsToolboxPreset::TranslateStrings(TSimpleTranslation* Dictionary) {
  if (!Dictionary) return;
  FTitle = Dictionary->Translate("title", FPluginClass ? FPluginClass->Caption() : FTitle);
  FDescription = Dictionary->Translate("description", FPluginClass ? FPluginClass->Description() : FDescription);
  FAuthor = Dictionary->Translate("author", "Kelvaron");
}

// ---- the file-based preset ----

std::string TFileBasedSlideShowObjectsToolboxPreset::GetText() {
  if (!FTitle.empty()) return FTitle;
  return platform::ChangeFileExt(platform::ExtractFileName(FFileName), "");
}

// The section is named after the file, without its folder, because a file preset's title may be
// empty or shared. GetText supplies the title line, so an untitled preset is listed under its bare
// file name.
void TFileBasedSlideShowObjectsToolboxPreset::GenerateTranslationStrings(IStringList* Strings) {
  if (FFileName.empty() || !Strings) return;
  AddHeaderLines(Strings, platform::ExtractFileName(FFileName), GetText(), FDescription, FAuthor);
}

void TFileBasedSlideShowObjectsToolboxPreset::TranslateStrings(TSimpleTranslation* Dictionary) {
  // When no translation can be loaded for the file, the texts read from the preset stay unchanged.
  if (!Dictionary || FFileName.empty() || !Dictionary->LoadTranslation(FFileName, true, true, true)) return;
  FTitle = Dictionary->Translate("title", FTitle);
  FDescription = Dictionary->Translate("description", FDescription);
  FAuthor = Dictionary->Translate("author", FAuthor);
}

bool TFileBasedSlideShowObjectsToolboxPreset::LoadFromFile(const std::string& Filename,
                                                           ISlideShowObjectsToolboxPresetInstance* Instance,
                                                           bool Translate) {
  return LoadFromFile(Filename, Instance, {}, Translate);
}

// Reads the chunks in file order and picks them by type, passing over unknown and excluded ones.
// Exceptions end as false. Chunks take effect as they are read, so after false the instance and
// the preset's texts may already hold what earlier chunks gave; only FFileName's change to
// Filename and the translation wait for success.
bool TFileBasedSlideShowObjectsToolboxPreset::LoadFromFile(const std::string& Filename,
                                                           ISlideShowObjectsToolboxPresetInstance* Instance,
                                                           const std::set<uint32_t>& ExcludedChunks, bool Translate) {
  if (!Instance) return false;
  // Null for an instance that is not file-based; the file names are then kept in the preset alone.
  Ref<IFileBasedSlideShowObjectsToolboxPresetInstance> fileInstance =
      Query<IFileBasedSlideShowObjectsToolboxPresetInstance>(Instance);
  bool result = true;
  try {
    Owned<TKVFFileWinTypes> kvf(New<TKVFFileWinTypes>(Filename, ssStreamOpenRead));
    // Only the lower bound is checked: version 767 is refused, while 768 and anything above is
    // read. Nothing has been changed yet at this point.
    if (kvf->GetFormat() != kPresetFileFormat || kvf->GetFileFormatVersion() < kPresetFileOldestVersion) return false;
    const int64_t size = kvf->GetSize();
    const int32_t chunks = kvf->NumChunks();
    int32_t skip = 0;
    kvf->GotoFirstChunk();
    for (int32_t c = 0; c < chunks && !kvf->Eof(); ++c) {
      const int64_t start = kvf->GetStreamPosition();
      TKVFChunkHeader h{};
      kvf->ReadChunkHeader(h);
      // The length counts from the start of the header and is widened to 64 bits, so the sum
      // cannot wrap. A length shorter than the header, or an end behind the file's end, is treated
      // as damage.
      const int64_t end = start + static_cast<int64_t>(h.Length);
      if (h.Length < KVF_CHUNK_HEADER_SIZE || end > size) throw EReadError(SPresetChunkIncomplete);
      // The object list has already read these chunks. Only their headers are read again, to find
      // where each one ends.
      if (skip > 0) {
        --skip;
      } else if (!ExcludedChunks.count(h.Type_)) {
        if (h.Type_ == KFD_CHUNK_LIST) {
          Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, true));
          TKFDLoadStatus status = 0;
          int32_t consumed = 0;
          const int32_t read = list->LoadFromStream(*kvf, h.Length - KVF_CHUNK_HEADER_SIZE, -1, false, false, false,
                                                    consumed, status, -1);
          // The list reads on past its own chunk, but the seek at the end of this turn goes back
          // to that chunk's end. If it consumed 5 chunks, the next 5 turns only step over them;
          // otherwise a nested child list would be taken for the group.
          skip = consumed;
          Ref<ISimpleSlideShowObjectList> objects = list->AsSimpleSlideShowObjectList(false);
          list->Clear();  // the objects switch to interface mode, held by the new list
          // Runs while the tree is complete and before the instance receives it. Version 1023 gets
          // its tracks here; version 1024 keeps those it stored.
          if (kvf->GetFileFormatVersion() < kPresetFileTrackVersion) AssignPresetChildTracks(objects.get());
          Instance->SetSlideShowObjectsList(objects.get());
          result = objects->GetCount() > 0;
          if (read < 0) return false;
        } else if (h.Type_ == kPresetChunkFileSlots) {
          Ref<IPathList> paths = Instance->GetPathToFileNameObjects();
          if (!paths) {
            paths = NewPathList();
            Instance->SetPathToFileNameObjects(paths.get());
          }
          // Emptied first, so slots from an earlier load into the same instance do not mix with
          // these.
          paths->Clear();
          const int32_t n = kvf->ReadInteger();
          // Every path takes at least its count: a larger count than the chunk can hold is damage.
          if (n < 0 || static_cast<int64_t>(n) * 4 > end - kvf->GetStreamPosition()) return false;
          for (int32_t i = 0; i < n; ++i) {
            Ref<IPath> path = NewPath();
            // A path that reads beyond the chunk has taken bytes of the next one, so the load
            // fails.
            if (!path->LoadFromStream(kvf.get()) || kvf->GetStreamPosition() > end) return false;
            paths->Add(path);
          }
          result = true;
        } else if (h.Type_ == kPresetChunkHeader) {
          kvf->BeginReadSubChunk();
          FOldFileName = kvf->ReadString();
          if (fileInstance) fileInstance->SetOldFilename(FOldFileName);
          // A preset without a name borrows the stored one, so that the instance gets a name
          // below; a successful load then sets the name actually opened.
          if (FFileName.empty()) FFileName = FOldFileName;
          if (fileInstance) fileInstance->SetFileName(FFileName);
          FTitle = kvf->ReadString();
          FDescription = kvf->ReadString();
          FAuthor = kvf->ReadString();
          (void)kvf->ReadString();
          kvf->SkipSubChunk();
          if (kvf->GetStreamPosition() > end) return false;
          result = true;
        }
      }
      // Moves to the chunk's end however much was read, so the next turn starts at a header.
      kvf->Seek(end);
    }
  } catch (const Exception&) {
    return false;
  }
  if (result) {
    // Must come before the translation, which is looked up by FFileName.
    FFileName = Filename;
    if (Translate) TranslateStrings(GetSimpleTranslation());
  }
  return result;
}

bool TFileBasedSlideShowObjectsToolboxPreset::SaveToFile(const std::string& Filename,
                                                         ISlideShowObjectsToolboxPresetInstance* Instance) {
  if (!Instance) return false;
  Ref<ISimpleSlideShowObjectList> objects = Instance->GetSlideShowObjectsList();
  Ref<IPathList> paths = Instance->GetPathToFileNameObjects();
  // The lambda's result decides whether the existing file is replaced, so every failure has to
  // come out as false.
  return SaveFileBeside(Filename, [&](TStream& Stream) {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamCreate));
    kvf->SetFormat(kPresetFileFormat);
    kvf->SetFileFormatVersion(kPresetFileVersion);
    bool ok = true;
    try {
      // The five strings must keep the order in which LoadFromFile reads them, including the empty
      // last one.
      kvf->BeginChunk(kPresetChunkHeader);
      kvf->BeginSubChunk(0);
      kvf->WriteString(Filename);
      kvf->WriteString(FTitle);
      kvf->WriteString(FDescription);
      kvf->WriteString(FAuthor);
      kvf->WriteString("");
      kvf->EndSubChunk();
      kvf->EndChunk();
      // Without slots the chunk is left out, and a reader then keeps the path list its instance
      // already had.
      if (paths && paths->GetCount() > 0) {
        kvf->BeginChunk(kPresetChunkFileSlots);
        kvf->WriteInteger(paths->GetCount());
        for (int32_t i = 0; i < paths->GetCount() && ok; ++i) ok = paths->Get(i)->SaveToStream(kvf.get());
        kvf->EndChunk();
      }
      if (ok) WriteObjectList(*kvf, objects.get());
    } catch (const Exception&) {
      ok = false;
    }
    // Closed on success and failure alike, before control goes back to the owner of Stream.
    kvf->Close();
    return ok;
  });
}

// The load's result is not passed on: a file that cannot be read still yields an instance,
// possibly with no objects, so callers have to look at the list. Names are resolved after loading
// because the objects do not exist earlier.
Ref<ISlideShowObjectsToolboxPresetInstance> TFileBasedSlideShowObjectsToolboxPreset::CreateInstance() {
  auto* instance = New<TFileBasedSlideShowObjectsToolboxPresetInstance>();
  Ref<ISlideShowObjectsToolboxPresetInstance> result(instance);
  instance->SetFileName(FFileName);
  LoadFromFile(FFileName, instance, true);
  ResolvePresetMediaNames(instance->GetSlideShowObjectsList().get(), platform::ExtractFilePath(FFileName));
  return result;
}

}  // namespace qb
