#pragma once
// The descriptive information of a slideshow document: author, title, description, copyright
// and a thumbnail kept as the bytes of a complete JPEG file. The document keeps one object in
// its own settings list and stores it inside the document.
#include <string>

#include "streams/settings/Properties.h"

namespace qb {

class TSlideShowInfoProperties : public TProperties {
  QB_CLASS(TSlideShowInfoProperties, TProperties)
 public:
  TSlideShowInfoProperties() = default;
  ~TSlideShowInfoProperties() override;

  // Copies the texts and the thumbnail; a source without a thumbnail leaves none here.
  void Assign(TPersistent* Source) override;
  std::string PropertyEditorClassName() override;
  // After the inherited part: Author, Title, Description, Copyright, then one sub-chunk of
  // version 0 holding the thumbnail's JPEG bytes (empty without a thumbnail). Loading an empty
  // thumbnail sub-chunk keeps the thumbnail the object has.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  // The thumbnail's JPEG bytes, positioned at 0, or nil without a thumbnail; owned here.
  TMemoryStream* GetThumbnailJPEGStream() const noexcept { return FThumbnail.get(); }
  // Frees the current thumbnail and takes ownership of Stream as the new one (nil clears it).
  void SetThumbnailJPEGStream(TMemoryStream* Stream);

  std::string Title;
  std::string Description;
  std::string Copyright;
  std::string Author;

 private:
  Owned<TMemoryStream> FThumbnail;
};

}  // namespace qb
