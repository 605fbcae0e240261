#pragma once
// Metadata of media files besides JPEG sections: the ID3 tags of MP3 files and the plain file
// information of any file (creation date and time, attributes, size and the original pixel size
// of pictures), as containers of the document's metadata framework with their creators.
//
// Stream form of either container: the status (1 byte); only for mdsOk a sub-chunk of version 0
// with the tag data's or the file information's own record.
#include <cstdint>
#include <string>

#include "core/PluginInterfaceFactory.h"
#include "document/MetaData.h"
#include "media/formats/FileInfo.h"
#include "media/sound/SoundTags.h"

namespace qb {

QB_RESOURCESTRING(SMetaFileInformation, "Datei-Informationen")
QB_RESOURCESTRING(SMetaCreationDate, "Erstellungsdatum")
QB_RESOURCESTRING(SMetaCreationTime, "Erstellungszeit")
QB_RESOURCESTRING(SMetaFileAttributes, "Datei-Attribute")
QB_RESOURCESTRING(SMetaFileSize, "Dateigröße")
QB_RESOURCESTRING(SMetaOriginalSize, "Originalgröße")

// The original pixel size of a picture, which the picture objects learn when they open it.
struct IOriginalImageSizeMetaData : IInterface {
  QB_INTERFACE(IOriginalImageSizeMetaData, IInterface, "{CF32AED7-6E11-4A13-8CD4-11D849584204}")
  virtual int32_t GetOriginalWidth() = 0;
  virtual void SetOriginalWidth(int32_t Value) = 0;
  virtual int32_t GetOriginalHeight() = 0;
  virtual void SetOriginalHeight(int32_t Value) = 0;
  virtual bool GetOriginalSizeAvailable() = 0;
  virtual void SetOriginalSizeAvailable(bool Value) = 0;
};

inline constexpr Guid MP3_CONTAINER_IDENT = "{45C3DE80-766C-4A95-A738-93CABE1934AC}"_guid;
inline constexpr Guid FILEINFO_CONTAINER_IDENT = "{A6A32454-8982-4E44-B7B0-09EFB3EB1354}"_guid;

// The ID3v1 tags of an MP3 file.
class TMP3MetaDataContainer : public Implements<TParseMetaDataContainer, IInterfaceIdent> {
  QB_CLASS(TMP3MetaDataContainer, TParseMetaDataContainer)
 public:
  TMP3MetaDataContainer();
  ~TMP3MetaDataContainer() override;
  Guid InterfaceIdent() override { return MP3_CONTAINER_IDENT; }
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

 protected:
  // Reads the file's ID3v1 tags; the status follows the answer (lock held).
  bool DoLoad(const std::string& Filename) override;
  // One tag list per category with tags, named after it, in the reader's order.
  void ParseMetaData() override;

 private:
  TSoundTagData* FSoundTags;  // owned
};

// The file information of any file, and the original size of a picture.
class TFileInfoMetaDataContainer
    : public Implements<TParseMetaDataContainer, IInterfaceIdent, IOriginalImageSizeMetaData> {
  QB_CLASS(TFileInfoMetaDataContainer, TParseMetaDataContainer)
 public:
  TFileInfoMetaDataContainer();
  ~TFileInfoMetaDataContainer() override;
  Guid InterfaceIdent() override { return FILEINFO_CONTAINER_IDENT; }
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  // IOriginalImageSizeMetaData: a setter of one side keeps the other side.
  int32_t GetOriginalWidth() override;
  void SetOriginalWidth(int32_t Value) override;
  int32_t GetOriginalHeight() override;
  void SetOriginalHeight(int32_t Value) override;
  bool GetOriginalSizeAvailable() override;
  void SetOriginalSizeAvailable(bool Value) override;

 protected:
  bool DoLoad(const std::string& Filename) override;
  // One list "Datei-Informationen": date, time, attributes, size, original size, and two hidden
  // tags with the size in bytes and the creation time's eight bytes in hexadecimal.
  void ParseMetaData() override;

 private:
  media::TFileInfo* FFileInfo;  // owned
};

// Makes an MP3 container for names ending in ".mp3" (any case).
class TMP3MetaDataCreator : public Implements<TInterfacedObject, IInterfaceIdent, IMetaDataCreator, ICreator> {
  QB_CLASS(TMP3MetaDataCreator, TInterfacedObject)
 public:
  Guid InterfaceIdent() override { return MP3_CONTAINER_IDENT; }
  bool SupportsFile(const std::string& Filename) override;
  // A new container loads the file and joins Containers whatever the load answered.
  void Load(const std::string& Filename, IInterfaceList<>* Containers) override;
  Ref<IMetaDataContainer> CreateContainer() override;
  Ref<IInterface> CreateInterface() override;
};

// Makes a file-information container for every non-empty name.
class TFileInfoMetaDataCreator
    : public Implements<TInterfacedObject, IInterfaceIdent, IMetaDataCreator, ICreator> {
  QB_CLASS(TFileInfoMetaDataCreator, TInterfacedObject)
 public:
  Guid InterfaceIdent() override { return FILEINFO_CONTAINER_IDENT; }
  bool SupportsFile(const std::string& Filename) override { return !Filename.empty(); }
  void Load(const std::string& Filename, IInterfaceList<>* Containers) override;
  Ref<IMetaDataContainer> CreateContainer() override;
  Ref<IInterface> CreateInterface() override;
};

// Each registers its container class as an identity (so stored containers can be made again)
// and its creator for IMetaDataCreator. The document unit calls them after the JPEG
// registration, so creators are asked in the order JPEG, MP3, file information.
void RegisterMP3MetaData();
void RegisterFileInfoMetaData();

}  // namespace qb
