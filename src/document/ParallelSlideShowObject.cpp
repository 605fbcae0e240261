/*
 * Makes a chapter act as one timed object whose length comes from its children and whose name
 * doubles as its text. GetDuration asks the enabled children for track offset and duration, so the
 * length follows them without being stored here. FName feeds the caption and the record, and the
 * property sheet made in the constructor reads it through IText on its controller. Saving and
 * loading run the base's part first and the name second, and both sides must keep that order.
 */
#include "document/ParallelSlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"

#include <algorithm>
#include <cmath>

#include "core/Plugins.h"
#include "core/TextCodec.h"

namespace qb {

// ---- TChapterSlideShowObjectProperty ----

bool TChapterSlideShowObjectProperty::Equals(IInterface* Other) {
  // A side without IText makes the answer false, so two sheets that both lack a text do not count
  // as equal.
  Ref<IText> mine = Query<IText>(Controller());
  Ref<IText> theirs = Query<IText>(Other);
  if (!mine || !theirs) return false;
  return mine->GetText() == theirs->GetText();
}

HResult TChapterSlideShowObjectProperty::QueryInterface(const Guid& iid, void** out) noexcept {
  // The sheet's GUID also works as an interface id, so a caller can find out whether a property is
  // this kind of sheet. The reference added here belongs to the caller.
  if (out && iid == SheetGUID) {
    _AddRef();
    *out = static_cast<IInterface*>(static_cast<IPropertyEquals*>(this));
    return S_OK;
  }
  return Implements::QueryInterface(iid, out);
}

// ---- TParallelSlideShowObject ----

TParallelSlideShowObject::TParallelSlideShowObject()
    : FNameProperty(New<TChapterSlideShowObjectProperty>(AsIInterface(), AsIInterface())) {}

TParallelSlideShowObject::~TParallelSlideShowObject() { FNameProperty = nullptr; }

std::string TParallelSlideShowObject::ObjectCaption() {
  return FName.empty() ? TCollectionSlideShowObject::ObjectCaption() : FName;
}

int32_t TParallelSlideShowObject::GetDuration() {
  int64_t result = 0;
  if (FCollection)
    for (int32_t i = 0; i < FCollection->Count(); ++i) {
      TSlideShowObject* o = FCollection->GetSlideShowObject(i);
      if (!o->GetEnabled()) continue;
      Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface());
      if (!p) continue;
      // Ends at 5500 and 4000 on two tracks give 5500. The sum is made in 64 bits, so a large
      // offset plus a duration cannot overflow before the clamp below.
      result = std::max(result, static_cast<int64_t>(o->GetDuration()) + p->GetOffsetTime());
    }
  if (result == 0) result = 5000;
  return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

// The length is derived, so stretching a chapter means scaling its children, disabled ones
// included. An empty chapter reports 5000 whatever the factor.
void TParallelSlideShowObject::ScaleDuration(double ScalingFactor) {
  TCollectionSlideShowObject::ScaleDuration(ScalingFactor);
  if (FCollection)
    for (int32_t i = 0; i < FCollection->Count(); ++i) FCollection->GetSlideShowObject(i)->ScaleDuration(ScalingFactor);
}

bool TParallelSlideShowObject::IsTopLevel() {
  TSlideShowObjectList* l = GetOwnerList();
  return !l || !l->OwnerObject();
}

TSlideShowObjectProperties TParallelSlideShowObject::GetProperties() {
  TSlideShowObjectProperties p = TCollectionSlideShowObject::GetProperties();
  // Duration is computed from the children, so it is not offered as a setting; the offset bit
  // stays as the base set it.
  p &= ~((1u << sopDuration) | (1u << sopUseDefaultDuration));
  return p | (1u << sopChapter);
}

Ref<IGUIDList> TParallelSlideShowObject::QueryTasks() {
  Ref<IGUIDList> l = TCollectionSlideShowObject::QueryTasks();
  l->Add(ChapterNameTask);
  return l;
}

int32_t TParallelSlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  TCollectionSlideShowObject::QueryTaskProperties(ATask, SrcList);
  if (ATask == ChapterNameTask || ATask == "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid) AppendTaskProperty(SrcList, FNameProperty.get());
  return 0;
}

bool TParallelSlideShowObject::QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  if (!Info) return false;
  if (InfoID == tiDefaultTask) {
    // The caller fills in Size beforehand; the downcast below relies on it to tell that the buffer
    // is large enough.
    if (Info->Size < static_cast<int32_t>(sizeof(TTaskInfoGuid))) return false;
    static_cast<TTaskInfoGuid*>(Info)->Value = ChapterNameTask;
    return true;
  }
  if (Task == ChapterNameTask) {
    if (InfoID != tiTaskName || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoText))) return false;
    static_cast<TTaskInfoText*>(Info)->Text = Caption();
    return true;
  }
  return false;
}

void TParallelSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TCollectionSlideShowObject::DoAssign(Source);
  if (auto* c = dynamic_cast<TParallelSlideShowObject*>(Source)) FName = c->FName;
}

bool TParallelSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TCollectionSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  return SaveTextSubChunk(KVF, FName);
}

bool TParallelSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TCollectionSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  return LoadTextSubChunk(KVF, FName);
}

bool TParallelSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TCollectionSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  try {
    // Version 0x302 and older hold no name here, so nothing is read and FName keeps its value.
    // Later ones store a plain string, not the sub-chunk of V6.
    if (KVF.GetFileFormatVersion() > 0x302) FName = KVF.ReadString();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

namespace {
void InitChapter() {
  if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TParallelSlideShowObject::StaticClass());
}
void FinalChapter() {
  if (TPlugins* p = Plugins()) p->UnregisterPlugin(TParallelSlideShowObject::StaticClass());
}
}  // namespace

Unit ParallelSlideShowObjectUnit{"ParallelSlideShowObject", InitChapter, FinalChapter};

}  // namespace qb
