/*
 * Manages one picture holder that comes into being only when something has to be put into it.
 * Filling paths (copying from a filled source, reading a non-empty record, storing new pixels) go
 * through Helper(), while the queries look at FHelper directly and answer nil, false or an empty
 * job without one. Making a thumbnail takes two calls: Restart empties the holder, then Store
 * fills it and records the check sum. The stream methods turn an Exception into false.
 */
#include "pictureobjects/ObjectThumbnail.h"

#include <memory>

#include "core/Exceptions.h"
#include "core/ScopeGuard.h"
#include "document/SlideShow.h"
#include "document/SlideShowDocument.h"
#include "document/SlideShowThumbnail.h"
#include "media/formats/ThumbnailProperties.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

// The pointer stays owned here and dies when the holder is dropped: by Free, by DropDamaged, or by
// Assign from a source without one.
TPictureThumbnailHelper* TObjectThumbnail::Helper() {
  if (!FHelper) FHelper = NewOwned<TPictureThumbnailHelper>();
  return FHelper.get();
}

void TObjectThumbnail::Invalidate() {
  if (FHelper) FHelper->Invalidate();
}

void TObjectThumbnail::InvalidateForNewName(TSlideShowObject* Owner, const std::string& StoredName) {
  if (!FHelper) return;
  TSlideShow* show = Owner ? Owner->FindOwnerSlideShow() : nullptr;
  auto* settings = show ? dynamic_cast<TThumbnailProperties*>(show->ThumbnailProperties()) : nullptr;
  try {
    // The size counts too: the same file at changed thumbnail settings is still invalidated.
    // Without a show or its settings nothing can be compared, so the check sum is dropped as well.
    if (settings && FHelper->IsUpToDate(show->RelFilename(StoredName), settings->GetThumbnailWidth(),
                                        settings->GetThumbnailHeight()))
      return;
  } catch (const Exception&) {
    // A folder that cannot be looked into finds no file: the thumbnail is made again.
  }
  FHelper->Invalidate();
}

void TObjectThumbnail::Assign(const TObjectThumbnail& Source) {
  if (&Source == this) return;
  if (Source.FHelper)
    Helper()->Assign(Source.FHelper.get());
  else
    FHelper.Free();
}

// Age 0 stands for a holder that exists but has no picture yet, as Helper() first makes it.
bool TObjectThumbnail::Created(const std::string& StoredName) const {
  return FHelper && FHelper->GetThumbnailAge() != 0 && !StoredName.empty();
}

Ref<IBitmap32> TObjectThumbnail::Bitmap32(const std::string& StoredName, int32_t Width, int32_t Height) const {
  return Created(StoredName) ? ThumbnailHelperBitmap32(FHelper.get(), Width, Height) : nullptr;
}

bool TObjectThumbnail::IsUpToDate(const std::string& StoredName, TSlideShowThumbnailInfo* Info) const {
  if (!FHelper || !Info) return false;
  TThumbnailProperties* settings = Info->Settings();
  if (!settings) return false;
  // The job's object copy belongs to no document: the name resolves beside the job's document.
  return FHelper->IsUpToDate(ResolveMediaFilename(StoredName, Info->OwnerSlideShowFilename),
                             settings->GetThumbnailWidth(), settings->GetThumbnailHeight());
}

bool TObjectThumbnail::SaveToStream(IKVFStream* Stream) const {
  try {
    Stream->BeginSubChunk(0);
    bool ok = true;
    {
      // Closes the sub-chunk at the inner brace, also when the holder's writing throws, so later
      // fields stay aligned.
      auto close = Finally([&] { Stream->EndSubChunk(); });
      if (FHelper) ok = FHelper->SaveToStream(Stream);
    }
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TObjectThumbnail::LoadFromStream(IKVFStream* Stream) {
  try {
    const int32_t length = Stream->BeginReadSubChunk();
    bool ok = true;
    {
      auto skip = Finally([&] { Stream->SkipSubChunk(); });
      // A zero length creates nothing and leaves a holder that is already there untouched.
      if (length > 0) ok = Helper()->LoadFromStream(Stream);
    }
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

IBackgroundThumbnail::TThumbnailJob TObjectThumbnail::DecodeJob(const std::string& StoredName) const {
  if (!Created(StoredName)) return {};
  // Copies of the job share this one holder copy, which lives until the last of them is gone.
  auto copy = std::make_shared<Owned<TPictureThumbnailHelper>>(NewOwned<TPictureThumbnailHelper>());
  (*copy)->Assign(FHelper.get());
  return [copy]() { return ThumbnailHelperBitmap32(copy->get(), 0, 0); };
}

bool TObjectThumbnail::DropDamaged() {
  if (!FHelper || !FHelper->ThumbnailDamaged()) return false;
  FHelper.Free();
  return true;
}

TPictureThumbnailHelper* TObjectThumbnail::Restart() {
  TPictureThumbnailHelper* helper = Helper();
  helper->FreeThumbnail();
  return helper;
}

bool TObjectThumbnail::Store(TBitmap32* Pixels, TThumbnailProperties* Settings, const std::string& CheckSumFile,
                             int32_t SizeFactor, TCheckSumRule Rule) {
  TPictureThumbnailHelper* helper = Helper();
  const int32_t tw = Settings->GetThumbnailWidth(), th = Settings->GetThumbnailHeight();
  // With settings of 160 x 120 and SizeFactor 2, the picture is fitted to 320 x 240 but the check
  // sum is taken with 160 x 120, the size IsUpToDate passes later.
  const bool ok = helper->SetBitmap(Pixels, Settings->ThumbnailSaver(), SizeFactor * tw, SizeFactor * th);
  if (ok || Rule == csrAlways) helper->CreateCheckSum(CheckSumFile, tw, th);
  return ok;
}

}  // namespace qb
