#pragma once
// The thumbnail part of the objects that show one picture or video file: the picture-file objects
// (TPicSlideShowObject, TExtPicSlideShowObject), the video object (TSimpleVideoSlideShowObject)
// and, for the record it reads, the collage. It owns the object's thumbnail holder (made on first
// use) and does for all of them what IThumbnail, IBackgroundThumbnail and IStoredThumbnailCheck
// ask: storing and reading the holder in the document, copying it to another object, telling
// whether it is made and up to date, handing out its picture, and storing a freshly made picture
// with the check sum of its file. What makes the picture (a decoded file, a video frame) stays with
// each object.
//
// Stored form: the holder in one unversioned sub-chunk (empty without holder), as the holder
// writes it (check sum, length, encoded bytes).
#include <cstdint>
#include <string>

#include "core/ObjectModel.h"
#include "document/DocumentIntf.h"
#include "media/formats/PictureThumbnail.h"

namespace qb {

class TSlideShowObject;
class TSlideShowThumbnailInfo;
class TThumbnailProperties;

class TObjectThumbnail {
 public:
  TObjectThumbnail() = default;
  TObjectThumbnail(const TObjectThumbnail&) = delete;
  TObjectThumbnail& operator=(const TObjectThumbnail&) = delete;

  // The holder, nil while there is none: the objects and their tests look at it as at the
  // holder itself.
  TPictureThumbnailHelper* get() const noexcept { return FHelper.get(); }
  TPictureThumbnailHelper* operator->() const noexcept { return FHelper.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(FHelper); }

  // The holder, made empty on first use (GetThumbnailHelper).
  TPictureThumbnailHelper* Helper();
  // No holder any more (FreeThumbnail; a new file name).
  void Free() { FHelper.Free(); }
  // Keeps the picture but forgets its check sum, so that it counts as out of date (a renamed file).
  void Invalidate();
  // Invalidate, for an object whose file name changed to StoredName, unless the holder is up to
  // date for the file that name leads to in Owner's document at the document's thumbnail size: a
  // new name of the same file (the names a Save As into another folder adjusts) keeps the
  // thumbnail, which made again would change the show just saved.
  void InvalidateForNewName(TSlideShowObject* Owner, const std::string& StoredName);
  // A copy of Source's holder, or no holder when Source has none (a copied object, AssignThumbnail).
  void Assign(const TObjectThumbnail& Source);

  // ---- IThumbnail
  // A holder that was set, read or copied since it was last emptied, of an object with a file
  // (StoredName is the object's file name as stored).
  bool Created(const std::string& StoredName) const;
  // The holder's age; 0 without holder.
  uint32_t Age() const { return FHelper ? FHelper->GetThumbnailAge() : 0; }
  // The made thumbnail fitted into Width x Height (ThumbnailHelperBitmap32); nil while none is made.
  Ref<IBitmap32> Bitmap32(const std::string& StoredName, int32_t Width, int32_t Height) const;
  // False without holder, job or thumbnail settings; else the holder's up-to-date test with the
  // stored name resolved against the job's document and the settings' thumbnail size.
  bool IsUpToDate(const std::string& StoredName, TSlideShowThumbnailInfo* Info) const;
  // The holder in its sub-chunk; false on a stream error.
  bool SaveToStream(IKVFStream* Stream) const;
  // Reads that sub-chunk: a non-empty one fills the holder (made on demand); the sub-chunk is
  // always skipped to its end. False on a stream error.
  bool LoadFromStream(IKVFStream* Stream);

  // ---- IBackgroundThumbnail: the decoding of the made thumbnail (as Bitmap32(.., 0, 0)) over a
  // copy of the holder made now, so that the job may run on any thread; empty while none is made.
  IBackgroundThumbnail::TThumbnailJob DecodeJob(const std::string& StoredName) const;
  // ---- IStoredThumbnailCheck: drops the holder when the thumbnail it holds is damaged
  // (TPictureThumbnailHelper::ThumbnailDamaged); true when it did.
  bool DropDamaged();

  // ---- making a thumbnail
  // The holder emptied (made on first use) before a new thumbnail is made: a failed attempt
  // leaves an empty holder behind.
  TPictureThumbnailHelper* Restart();
  // When the check sum of the file is recorded after the picture was given to the holder.
  enum TCheckSumRule {
    // Only when the holder took the picture.
    csrOnSuccess,
    // Whatever the holder answered: the file was read, so the attempt belongs to it.
    csrAlways,
  };
  // Stores Pixels, scaled into SizeFactor times the settings' thumbnail size, as the settings'
  // saver encodes them; the check sum of CheckSumFile is taken with the settings' size itself (a
  // thumbnail stored larger is checked like every other), as Rule says. Answers the holder's
  // result (SetBitmap: a failure leaves the holder empty).
  bool Store(TBitmap32* Pixels, TThumbnailProperties* Settings, const std::string& CheckSumFile, int32_t SizeFactor,
             TCheckSumRule Rule);

 private:
  Owned<TPictureThumbnailHelper> FHelper;
};

}  // namespace qb
