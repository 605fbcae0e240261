#pragma once
// The tags of MP3 files (ID3v1 and ID3v2) read through the sound layer and held as named text
// values grouped by tag kind ("ID3v1", "ID3v2"), with their stream form in documents.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EventLists.h"
#include "media/sound/FMODBinding.h"
#include "streams/chunked/KVFStream.h"

namespace qb {

class TFMODSoundTag : public TObject {
  QB_CLASS(TFMODSoundTag, TObject)
 public:
  TFMODSoundTag() = default;
  bool SaveToStream(IKVFStream* KVF);
  bool LoadFromStream(IKVFStream* KVF);

  std::string FValue;
  std::string FName;
  int32_t FCategory = 1;
};

using TFMODSoundTagList = TObjectList<TFMODSoundTag>;

class TFMODSoundTags : public TFMODSoundTagList {
  QB_CLASS(TFMODSoundTags, TFMODSoundTagList)
 public:
  TFMODSoundTags() : TFMODSoundTagList(true) {}
  bool SaveToStream(IKVFStream* KVF);
  bool LoadFromStream(IKVFStream* KVF);
};

class TFMODSoundTagCategory : public TObject {
  QB_CLASS(TFMODSoundTagCategory, TObject)
 public:
  TFMODSoundTagCategory();
  ~TFMODSoundTagCategory() override;
  bool SaveToStream(IKVFStream* KVF);
  bool LoadFromStream(IKVFStream* KVF);
  const std::string& Name() const noexcept { return FName; }
  TFMODSoundTags* Tags() const noexcept { return FTags; }

  std::string FName;

 private:
  TFMODSoundTags* FTags;
};

using TFMODSoundTagCategoryList = TObjectList<TFMODSoundTagCategory>;

class TFModSoundTagCategories : public TFMODSoundTagCategoryList {
  QB_CLASS(TFModSoundTagCategories, TFMODSoundTagCategoryList)
 public:
  TFModSoundTagCategories() : TFMODSoundTagCategoryList(true) {}
  // The first category of exactly that name, or nil.
  TFMODSoundTagCategory* Find(const std::string& Name) const;
  bool Contains(const std::string& Name) const { return Find(Name) != nullptr; }
  bool SaveToStream(IKVFStream* KVF);
  bool LoadFromStream(IKVFStream* KVF);
};

class TSoundTagData : public TObject {
  QB_CLASS(TSoundTagData, TObject)
 public:
  TSoundTagData();
  ~TSoundTagData() override;

  // True for files whose extension, upper-cased, is ".MP3".
  static bool CanLoadTagsFromFile(const std::string& FileName);
  // Reads the tags of the file whose tag types are in TagTypes; false for other files, files
  // that cannot be opened and on any failure.
  virtual bool LoadSoundTagsFromFile(const std::string& FileName, const std::vector<int32_t>& TagTypes);
  // The tag's value as text.
  static std::string ResolveTag(const snd::Tag& Tag);
  // The genre's name (numbers above 126 name "none").
  static std::string Id3v1GenreToString(int32_t Genre);
  bool SaveToStream(IKVFStream* KVF);
  bool LoadFromStream(IKVFStream* KVF);

  TFModSoundTagCategories* TagCategories() const noexcept { return FTagCategories; }

 private:
  TFModSoundTagCategories* FTagCategories;
};

}  // namespace qb
