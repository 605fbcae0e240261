#pragma once
// TPictureSlideShowObject: the picture a user places in a document. One object unites three
// components: a picture (TExtPicSlideShowObjectComponent: file, placement, effects, panning,
// movement, transition, transparency), a caption (TTextSlideShowObjectComponent laid over the
// picture) and a sound (TSoundSlideShowObjectComponent that plays with the picture). In the
// editor it is shown, edited and drawn as one; it answers most interfaces of its components by
// handing the query to the component, so that views and property sheets reach the settings
// directly.
//
// In play it draws nothing: the player asks it for its play expansion (CreateChildren), one
// chapter of ordinary objects built from the components at that moment: a collage that merges
// picture and caption (when the user chose to blend them and nothing moves) beside the sound, or
// separate picture, text and sound objects. The object owns the expansion: FreeChildren, an
// assignment and destruction free the chapter and its play objects. The object keeps a counted
// hold on the chapter, so the chapter also survives the player's list letting it go and dies
// with the expansion.
//
// Record, after the visible object's part: one sub-chunk (version 0) with the blend flag (one
// byte); then, outside it, the whole records of the picture, caption and sound components in
// that order, each written by the component itself under this object's header.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Units.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SoundSlideShowObject.h"
#include "document/VisibleSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "playerapi/PictureObjectIntf.h"

namespace qb {

QB_RESOURCESTRING(SPictureObjectDescription, "Objekt das ein Bild, einen Text und einen Sound vereint")

// The editor tasks of the picture object (besides those of its base), in the order offered.
inline constexpr Guid PictureObjectSoundTask = "{19D0C8F0-B0F5-4937-8F05-0DD037D77A0A}"_guid;
inline constexpr Guid PictureObjectAllPropertiesTask = "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid;

// Whether picture and caption are merged into one picture in play.
struct IBlendInWithPicture : IInterface {
  QB_INTERFACE(IBlendInWithPicture, IInterface, "{BBA42C31-11DB-4D32-BE5A-F3F05E94608F}")
  virtual bool GetBlendInWithPicture() = 0;
  virtual void SetBlendInWithPicture(bool Value) = 0;
  // False while the picture pans or moves over more than one key frame, or the caption moves.
  virtual bool CanBlendInWithPicture() = 0;
};

class TPictureSlideShowObject
    : public Implements<TVisibleSlideShowObject, IBlendInWithPicture, IMediaFileFormats, ISoundFilename,
                        ITextOptionSetsA, IEncryptableFilename, IMediaMetaData, IComposite, IPictureObject,
                        ITaskInfo> {
  QB_CLASS(TPictureSlideShowObject, TVisibleSlideShowObject)
 public:
  // The caption is empty, placed freely in the band (0.1, 0.85, 0.9, 0.95) of the picture,
  // centred, with the default text effect, and depends on the picture component; blending off.
  TPictureSlideShowObject();
  // Frees the play expansion, then the components.
  ~TPictureSlideShowObject() override;
  // Releases the property sheets.
  void BeforeDestruction() override;
  // Interfaces of the components are answered by the components (see the header comment).
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;

  static std::string Caption() { return LoadResString(SPicCaption); }
  static std::string Description() { return LoadResString(SPictureObjectDescription); }
  static std::vector<std::string> SupportedFileFormats() { return PictureFileFormats(); }
  static TFileFormatTypes SupportedFileFormatTypes() { return (1u << fftPicture) | (1u << fftSound); }
  static TFileFormatType PrimaryFileFormatType() { return static_cast<TFileFormatType>(0); }
  static int32_t SortOrder() { return 10; }

  // ---- components
  TExtPicSlideShowObjectComponent* PictureComponent() const noexcept { return FPictureObject; }
  TTextSlideShowObjectComponent* TextComponent() const noexcept { return FTextObject; }
  TSoundSlideShowObjectComponent* SoundComponent() const noexcept { return FSoundObject; }
  // IComposite: the three components (picture, caption, sound); the picture is the current one.
  TSlideShowObjectList* GetComponents() override { return FDesignerObjects; }
  TSlideShowObject* GetCurrentComponent() override { return FPictureObject; }
  // -1 for (picture, caption), 1 for (caption, picture), else 0: the picture lies below its
  // caption. 0 unless both are components of this object.
  int32_t CompareComponents(TSlideShowObject* A, TSlideShowObject* B) override;

  // ---- IBlendInWithPicture
  bool GetBlendInWithPicture() override { return FBlendInWithPicture; }
  // Stores the flag only (no change is announced).
  void SetBlendInWithPicture(bool Value) override { FBlendInWithPicture = Value; }
  bool CanBlendInWithPicture() override;

  // ---- the play expansion
  // A list holding one chapter with this object's offset, track, order, enabled flag and
  // duration: the blended build (a collage of picture and caption, beside the sound) when
  // blending is on and possible, else the separate build. The same list until FreeChildren.
  TSlideShowObjectList* CreateChildren() override;
  // Frees the expansion (the chapter and its play objects); the next CreateChildren builds anew.
  virtual void FreeChildren();
  TSlideShowObjectList* Children() const noexcept { return FChildren; }

  // ---- ITextOptionSetsA: the caption's, the first with bit 4 added.
  uint32_t GetOptionSet1() override;
  void SetOptionSet1(uint32_t Value) override;
  uint32_t GetOptionSet2() override;
  void SetOptionSet2(uint32_t Value) override;

  // ---- IFilename, IEncryptableFilename
  // The picture component's names.
  std::string GetFilename() override;
  std::string GetRawFilename() override;
  void SetFilename(const std::string& Value) override;
  // Nothing: the object takes one picture.
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 2; }
  // The picture component's, the sound component's, then every effect's of both effect chains.
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  // The picture component's list, the sound component's, then the lists of every effect of both
  // effect chains that names files (the first chain first).
  Ref<IStringList> GetAllFilenames() override;
  Ref<IStringList> GetAllRawFilenames() override;
  // The picture component's list and the effects' that may be enciphered; not the sound.
  Ref<IStringList> GetEncryptableFilenames() override;

  // ---- ISoundFilename: the sound component's.
  bool GetUseSoundLength() override;
  void SetUseSoundLength(bool Value) override;
  bool HasSoundFilename() override;

  // ---- IMediaFileFormats, IMediaMetaData
  // The picture filter (Flags bit 0) and the sound filter (bit 1) joined and built again into one
  // dialog filter (equal descriptions merged), led by an all-supported entry when AllFormats and
  // closed by an all-files entry when AllFiles.
  std::string GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) override;
  TFileFormatTypes GetSupportedFileFormatTypes() override { return SupportedFileFormatTypes(); }
  // The picture component's answer, else the sound component's.
  Ref<IMetaData> GetMetaData(const std::string& Filename) override;

  // ---- duration: with a sound the sound's length when the sound component follows it, plus
  // twice the music fade duration while it fades the background music; the setter keeps that
  // fade time out of the stored duration.
  int32_t GetDuration() override;
  void SetDuration(int32_t Value) override;

  // ---- what the editor shows
  // The file-name part of the picture's stored name; the class caption without one.
  std::string ObjectCaption() override;
  TSlideShowObjectProperties GetProperties() override;
  TSlideShowObjectMediaType GetMediaType() override { return somPicture; }
  // Feature flags: the components' added, flag 8 removed while blending; background fill and
  // media kind from the picture component.
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;
  Ref<IGUIDList> QueryTasks() override;
  // Placement, text, sound (top-aligned) and transparency (client-aligned) for their tasks and
  // for the all-properties task; then the base's entries.
  int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) override;
  // The default task (placement) into a buffer of at least 20 bytes; the small icons of the
  // sound (47) and text (46) tasks.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;
  Ref<IProperty> TextProperty() const { return FTextProperty; }
  Ref<IProperty> BaseBitmapProperty() const { return FBaseBitmapProperty; }
  Ref<IProperty> SoundSettingsProperty() const { return FSoundSettingsProperty; }
  Ref<IProperty> TransparencyProperty() const { return FTransparencyProperty; }

  // ---- copying and changes
  // The base's; from another picture object also the blend flag and copies of its components.
  // The expansion is freed and the sheets made anew.
  void DoAssign(TSlideShowObject* Source) override;
  // The picture component takes over the metadata of the source's picture component.
  void MetaDataAssign(TSlideShowObject* Source) override;
  // The object has no metadata of its own: questions go to the picture component.
  TMetaData* CreateMetaData() override { return New<TDummyMetaData>(); }
  void ClearMetaData() override;
  void DoChange(TUpdateItemMoreInfo More, TObject* Sender) override;

  // ---- record
  int32_t PropertyVersion() override { return 2; }
  using TVisibleSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // A placement rectangle as the centre and size of a movement key frame (the readers of older
  // objects convert with it).
  static void PlacementToTimeRect(const TDoubleRect& Placement, TTimeRect* KeyFrame);

  // ---- play: nothing of its own to prepare or draw.
  bool Initialized() override { return true; }
  // The time left: duration + start time - the player's time.
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;

  // ---- editor preview: the picture component, then the caption (when it has a text).
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  bool PreviewInitialized() override;
  void DeInitPreview() override;
  bool Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) override;
  void TextChanged(TBitmap32* PreviewBitmap) override;
  bool BackgroundVisible(int32_t BackgroundWidth, int32_t BackgroundHeight) override;

  // ---- fields (public: the readers of older documents fill them)
  Ref<IProperty> FTextProperty;
  Ref<IProperty> FTextAlignmentProperty;  // not set by this class
  Ref<IProperty> FVectorTextProperty;     // not set by this class
  Ref<IProperty> FTextEffectProperty;     // not set by this class
  Ref<IProperty> FBaseBitmapProperty;
  Ref<IProperty> FSoundSettingsProperty;
  Ref<IProperty> FTransparencyProperty;
  TTextSlideShowObjectComponent* FTextObject = nullptr;  // in FDesignerObjects
  bool FBlendInWithPicture = false;
  TSlideShowObjectList* FDesignerObjects = nullptr;  // owned, owning: picture, caption, sound
  TExtPicSlideShowObjectComponent* FPictureObject = nullptr;  // in FDesignerObjects
  TSoundSlideShowObjectComponent* FSoundObject = nullptr;    // in FDesignerObjects
  TSlideShowObjectList* FChildren = nullptr;  // owned list, not owning its chapter; nil until asked
  TTextSlideShowObject* FText = nullptr;      // the expansion's text object, or nil
  TExtPicSlideShowObject* FPicture = nullptr;  // the expansion's picture object, or nil
  TSoundSlideShowObject* FSound = nullptr;     // the expansion's sound object, or nil

 private:
  void CreateSheets();
  void ReleaseSheets();
  // The components found again in FDesignerObjects by class, each told this object is its
  // composite; the caption depends on the picture again.
  void BindComponents();
  // The play objects of both builds (each nil when its component gives none).
  void MakePlayObjects();
  void BlendedBuild(TParallelSlideShowObject* Chapter);
  void SeparateBuild(TParallelSlideShowObject* Chapter);
  // Calls Visit for every effect of both effect chains of the picture component (first chain
  // first, each in pre-order).
  void ForEachEffect(const std::function<void(ITreeItem*)>& Visit);

  // The wrapper through which the placement sheet edits the picture component.
  Ref<IInterface> FBaseBitmapWrapper;
  // The counted hold on the expansion's chapter and the owner list it was given: a chapter still
  // in object mode under that owner is this object's to free.
  Ref<IInterface> FChildrenHold;
  TSlideShowObject* FChapter = nullptr;
  TSlideShowObjectList* FChildrenHome = nullptr;
};

// Registers the picture object with the plug-in registry and the class registry.
extern Unit PictureSlideShowObjectUnit;

}  // namespace qb
