#include "document/KVFDeserializer.h"

#include <memory>
#include <mutex>
#include <vector>

#include "document/SlideShow.h"

namespace qb {

namespace {

// The registered classes in registration order. They live for the whole run.
struct TDeserializerRegistry {
  std::mutex Lock;
  std::vector<const MetaClass*> Classes;
};

TDeserializerRegistry& Registry() {
  static TDeserializerRegistry registry;
  return registry;
}

std::string UpperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

TObject* TKVFDeserializer::Deserialize(const std::string& OldClassName, TKVFStreamWinTypes& Stream,
                                       TObject* Context) {
  if (!CanConvertFrom(OldClassName, Stream.GetFormat(), Stream.GetFileFormatVersion())) return nullptr;
  return DoDeserialize(Stream, Context);
}

void RegisterDeserializer(const MetaClass& DeserializerClass) {
  TDeserializerRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  r.Classes.push_back(&DeserializerClass);
}

TKVFDeserializer* FindDeserializer(const std::string& OldClassName, int32_t OldFileType, int32_t OldFileFormat,
                                   int32_t NewFileType, int32_t NewFileFormat) {
  std::vector<const MetaClass*> classes;
  {
    TDeserializerRegistry& r = Registry();
    std::lock_guard lock(r.Lock);
    classes = r.Classes;
  }
  for (const MetaClass* cls : classes) {
    if (!cls->InheritsFrom(TKVFDeserializer::StaticClass()) || cls->IsAbstract()) continue;
    std::unique_ptr<TKVFDeserializer, void (*)(TKVFDeserializer*)> d(static_cast<TKVFDeserializer*>(cls->Create()),
                                                                    [](TKVFDeserializer* p) { p->Free(); });
    if (d->CanConvertFrom(OldClassName, OldFileType, OldFileFormat) &&
        d->CanConvertTo(std::string(), NewFileType, NewFileFormat))
      return d.release();
  }
  return nullptr;
}

TObject* DeserializeRetired(const std::string& OldClassName, TKVFStreamWinTypes& Stream, TObject* Context,
                            bool& Found) {
  Found = false;
  TKVFDeserializer* d =
      FindDeserializer(OldClassName, Stream.GetFormat(), Stream.GetFileFormatVersion(), KFD_FORMAT, KFD_VERSION);
  if (!d) return nullptr;
  Found = true;
  try {
    TObject* made = d->Deserialize(OldClassName, Stream, Context);
    d->Free();
    return made;
  } catch (...) {
    d->Free();
    throw;
  }
}

bool TRetiredClassConverter::CanConvertFrom(const std::string& OldClassName, int32_t OldFileType,
                                            int32_t OldFileFormat) {
  return UpperAscii(OldClassName) == RetiredClassName() && OldFileType == KFD_FORMAT && OldFileFormat < KFD_V6_VERSION;
}

bool TRetiredClassConverter::CanConvertTo(const std::string&, int32_t NewFileType, int32_t NewFileFormat) {
  return NewFileType == KFD_FORMAT && NewFileFormat == KFD_VERSION;
}

}  // namespace qb
