#pragma once
// Converters of object classes that older versions wrote and that no longer exist. When an
// object (or a settings chunk) is made from its stored class name, the registry is asked first:
// a converter that accepts the name for the reading stream's format and file format version
// reads the old record and answers an object of a current class. Only when none accepts do the
// class registries make the object. A converted object is an ordinary object of its new class
// and saves in the current format.
#include <cstdint>
#include <string>

#include "core/ObjectModel.h"
#include "core/ScopeGuard.h"
#include "streams/chunked/KVFStreamWinTypes.h"

namespace qb {

class TKVFDeserializer : public TObject {
  QB_CLASS(TKVFDeserializer, TObject)
 public:
  // Reads the old record (the stream stands right after the stored class name) and answers the
  // new object, or nil when the reader failed (the half-built object is freed then).
  virtual TObject* DoDeserialize(TKVFStreamWinTypes& Stream, TObject* Context) = 0;
  virtual bool CanConvertFrom(const std::string& OldClassName, int32_t OldFileType, int32_t OldFileFormat) = 0;
  virtual bool CanConvertTo(const std::string& NewClassName, int32_t NewFileType, int32_t NewFileFormat) = 0;
  // Asks CanConvertFrom once more with the stream's own format and version; DoDeserialize when
  // it agrees, else nil.
  TObject* Deserialize(const std::string& OldClassName, TKVFStreamWinTypes& Stream, TObject* Context);
};

// Appends a converter class (no duplicate test; classes are never removed).
void RegisterDeserializer(const MetaClass& DeserializerClass);
// A new instance of the first registered class that converts the old class name of that file
// type and format into the new file type and format (asked with an empty class name), or nil.
// The caller frees it, also when Deserialize raises.
TKVFDeserializer* FindDeserializer(const std::string& OldClassName, int32_t OldFileType, int32_t OldFileFormat,
                                   int32_t NewFileType, int32_t NewFileFormat);
// FindDeserializer for the stream's own header into the current document format, then
// Deserialize. Found tells whether a converter accepted; the answer is its object (nil when its
// reader failed).
TObject* DeserializeRetired(const std::string& OldClassName, TKVFStreamWinTypes& Stream, TObject* Context,
                            bool& Found);

// The converter of one retired class: it accepts exactly its stored class name (compared in
// ASCII upper case) in documents of format 0x501 below file format version 0x400, into format
// 0x501 at version 0x502.
class TRetiredClassConverter : public TKVFDeserializer {
  QB_CLASS(TRetiredClassConverter, TKVFDeserializer)
 public:
  bool CanConvertFrom(const std::string& OldClassName, int32_t OldFileType, int32_t OldFileFormat) override;
  bool CanConvertTo(const std::string& NewClassName, int32_t NewFileType, int32_t NewFileFormat) override;

 protected:
  // The stored class name in upper case.
  virtual const char* RetiredClassName() const = 0;
};

// Makes a T with its default constructor and runs Reader on it: the object when the reader
// answers true, else nil (the object freed; also when the reader raises).
template <class T, class Reader>
TObject* ConvertInto(Reader&& ReadRecord) {
  T* obj = New<T>();
  bool ok = false;
  {
    auto freeObj = OnFailure([&] { obj->Free(); });
    ok = ReadRecord(*obj);
  }
  if (!ok) {
    obj->Free();
    return nullptr;
  }
  return obj;
}

}  // namespace qb
