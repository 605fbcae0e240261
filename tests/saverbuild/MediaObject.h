#pragma once
// A slideshow object for build tests: it names media files (all protectable) and stores them
// in the document after the base record. Register its class before loading documents with it.
#include <string>
#include <vector>

#include "document/SlideShow.h"
#include "streams/files/Filenames.h"
#include "core/StringLists.h"

namespace qb::test {

// A media object: its file names, all protectable, stored in the document after the base record.
class TMediaObject : public Implements<TSlideShowObject, IEncryptableFilename> {
  QB_CLASS(TMediaObject, TSlideShowObject)
 public:
  std::string GetFilename() override { return Names.empty() ? std::string() : Names[0]; }
  void SetFilename(const std::string& Value) override { Names = {Value}; }
  Ref<IStringList> GetAllFilenames() override {
    Ref<IStringList> l(New<TInterfacedStringList>());
    for (const std::string& n : Names) l->Add(n);
    return l;
  }
  void ChangeFilename(const std::string& Old, const std::string& New) override {
    for (std::string& n : Names)
      if (n == Old) n = New;
  }
  Ref<IStringList> GetAllRawFilenames() override { return GetAllFilenames(); }
  std::string GetRawFilename() override { return GetFilename(); }
  void AddFilename(const std::string& Name) override { Names.push_back(Name); }
  int32_t AcceptedFileCount() override { return 8; }
  Ref<IStringList> GetEncryptableFilenames() override { return GetAllFilenames(); }

  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override {
    if (!TSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
    KVF.BeginSubChunk(0);
    KVF.WriteInteger(static_cast<int32_t>(Names.size()));
    for (const std::string& n : Names) KVF.WriteString(n);
    KVF.EndSubChunk();
    return true;
  }
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override {
    if (!TSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
    KVF.BeginReadSubChunk();
    Names.resize(static_cast<std::size_t>(KVF.ReadInteger()));
    for (std::string& n : Names) n = KVF.ReadString();
    KVF.SkipSubChunk();
    return true;
  }
  void DoAssign(TSlideShowObject* Source) override {
    TSlideShowObject::DoAssign(Source);
    if (auto* s = dynamic_cast<TMediaObject*>(Source)) Names = s->Names;
  }
  std::vector<std::string> Names;
};

}  // namespace qb::test
