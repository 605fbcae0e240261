#include "document/KVFDeserializer.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/ScopeGuard.h"
#include "document/SlideShow.h"

namespace qb {

namespace {

// The answer of one look-up for one class name: which registered class accepted the formats
// (nil: none). A converter's answer depends on the names and formats alone, and classes are only
// ever appended, so the answers stay right until the next class comes in.
struct TDeserializerAnswer {
  int32_t OldFileType, OldFileFormat, NewFileType, NewFileFormat;
  const MetaClass* Class;
};
struct TDeserializerNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>{}(S); }
};

// The registered classes in registration order. They live for the whole run. Loading a document
// asks for every object it reads, almost always about names no converter takes: the answers are
// kept (up to kMaxDeserializerAnswers names; names come from files, so the store is bounded).
constexpr std::size_t kMaxDeserializerAnswers = 4096;
struct TDeserializerRegistry {
  std::mutex Lock;
  std::vector<const MetaClass*> Classes;
  std::unordered_map<std::string, std::vector<TDeserializerAnswer>, TDeserializerNameHash, std::equal_to<>> Answers;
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
  r.Answers.clear();
}

TKVFDeserializer* FindDeserializer(const std::string& OldClassName, int32_t OldFileType, int32_t OldFileFormat,
                                   int32_t NewFileType, int32_t NewFileFormat) {
  TDeserializerRegistry& r = Registry();
  auto same = [&](const TDeserializerAnswer& A) {
    return A.OldFileType == OldFileType && A.OldFileFormat == OldFileFormat && A.NewFileType == NewFileType &&
           A.NewFileFormat == NewFileFormat;
  };
  std::vector<const MetaClass*> classes;
  {
    std::lock_guard lock(r.Lock);
    if (auto it = r.Answers.find(std::string_view(OldClassName)); it != r.Answers.end())
      for (const TDeserializerAnswer& a : it->second)
        if (same(a)) return a.Class ? static_cast<TKVFDeserializer*>(a.Class->Create()) : nullptr;
    classes = r.Classes;
  }
  const MetaClass* accepted = nullptr;
  TKVFDeserializer* result = nullptr;
  for (const MetaClass* cls : classes) {
    if (!cls->InheritsFrom(TKVFDeserializer::StaticClass()) || cls->IsAbstract()) continue;
    std::unique_ptr<TKVFDeserializer, void (*)(TKVFDeserializer*)> d(static_cast<TKVFDeserializer*>(cls->Create()),
                                                                    [](TKVFDeserializer* p) { p->Free(); });
    if (d->CanConvertFrom(OldClassName, OldFileType, OldFileFormat) &&
        d->CanConvertTo(std::string(), NewFileType, NewFileFormat)) {
      accepted = cls;
      result = d.release();
      break;
    }
  }
  {
    // Kept only when no class came in meanwhile (the answer was found with the classes copied).
    std::lock_guard lock(r.Lock);
    if (r.Classes.size() == classes.size()) {
      if (r.Answers.size() >= kMaxDeserializerAnswers) r.Answers.clear();
      std::vector<TDeserializerAnswer>& answers = r.Answers[OldClassName];
      if (std::none_of(answers.begin(), answers.end(), same) && answers.size() < 16)
        answers.push_back({OldFileType, OldFileFormat, NewFileType, NewFileFormat, accepted});
    }
  }
  return result;
}

TObject* DeserializeRetired(const std::string& OldClassName, TKVFStreamWinTypes& Stream, TObject* Context,
                            bool& Found) {
  Found = false;
  TKVFDeserializer* d =
      FindDeserializer(OldClassName, Stream.GetFormat(), Stream.GetFileFormatVersion(), KFD_FORMAT, KFD_VERSION);
  if (!d) return nullptr;
  Found = true;
  auto freeDeserializer = Finally([&] { d->Free(); });
  return d->Deserialize(OldClassName, Stream, Context);
}

bool TRetiredClassConverter::CanConvertFrom(const std::string& OldClassName, int32_t OldFileType,
                                            int32_t OldFileFormat) {
  return UpperAscii(OldClassName) == RetiredClassName() && OldFileType == KFD_FORMAT && OldFileFormat < KFD_V6_VERSION;
}

bool TRetiredClassConverter::CanConvertTo(const std::string&, int32_t NewFileType, int32_t NewFileFormat) {
  return NewFileType == KFD_FORMAT && NewFileFormat == KFD_VERSION;
}

}  // namespace qb
