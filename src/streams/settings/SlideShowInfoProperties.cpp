/*
 * Writes and reads four descriptive texts and an optional thumbnail behind the inherited settings,
 * and completes the copying of them in Assign. The save and load methods run the inherited part
 * first and must keep the same field order, which differs from the order of the declarations.
 * Exceptions raised while the texts or the thumbnail are read turn into a false result.
 */
#include "streams/settings/SlideShowInfoProperties.h"

#include <vector>

#include "core/ScopeGuard.h"

namespace qb {

TSlideShowInfoProperties::~TSlideShowInfoProperties() = default;

void TSlideShowInfoProperties::Assign(TPersistent* Source) {
  inherited::Assign(Source);
  // An empty thumbnail in the blob keeps the one present, which is right for loading a document
  // but would keep a thumbnail that the source no longer has.
  if (auto* src = dynamic_cast<TSlideShowInfoProperties*>(Source); src && src != this && !src->FThumbnail)
    FThumbnail.Reset();
}

std::string TSlideShowInfoProperties::PropertyEditorClassName() {
  return inherited::PropertyEditorClassName() + "\r\nTSlideShowPropertiesSlideShowInfoFrame";
}

bool TSlideShowInfoProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  try {
    KVF.WriteString(Author);
    KVF.WriteString(Title);
    KVF.WriteString(Description);
    KVF.WriteString(Copyright);
  } catch (const Exception&) {
    return false;
  }
  // The load side takes the length of this sub-chunk as the size of the picture, so the lambda may
  // write nothing but the JPEG bytes.
  return SaveFields(KVF, [&] {
    if (FThumbnail && FThumbnail->GetSize() > 0)
      KVF.WriteData(FThumbnail->Memory(), static_cast<int32_t>(FThumbnail->GetSize()));
  });
}

bool TSlideShowInfoProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  try {
    KVF.ReadString(Author);
    KVF.ReadString(Title);
    KVF.ReadString(Description);
    KVF.ReadString(Copyright);
    const int32_t length = KVF.BeginReadSubChunk();
    {
      // Runs on leaving the block, also when ReadData throws, so the sub-chunk is closed on either
      // path.
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      if (length > 0) {
        // Filled as a local first: if the read throws, the present thumbnail stays, though the
        // texts have already been replaced.
        Owned<TMemoryStream> thumbnail(New<TMemoryStream>());
        thumbnail->SetSize(length);
        KVF.ReadData(thumbnail->Memory(), length);
        thumbnail->SetPosition(0);
        FThumbnail = std::move(thumbnail);
      }
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TSlideShowInfoProperties::SetThumbnailJPEGStream(TMemoryStream* Stream) {
  FThumbnail.Reset(Stream);
  if (FThumbnail) FThumbnail->SetPosition(0);
}

}  // namespace qb
