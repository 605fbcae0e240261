/*
 * Turns settings objects into KVF blobs and back, and keeps lists of them that load from and save
 * to the registry, streams and files. A settings class supplies the reading and writing of its
 * fields; copying, resetting to defaults and editing in a dialog all build on that round trip.
 * Data from outside is loaded into a clone first and reaches the real object only on success.
 * Lists find the object for a stored entry by its class name, so an entry whose fields do not load
 * leaves the others unaffected.
 */
#include "streams/settings/Properties.h"


#include <algorithm>
#include <atomic>
#include <exception>

#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "core/Units.h"
#include "platform/Dispatcher.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

std::string ExceptionText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "?";
  }
}

// A settings blob that does not load is reported; the caller goes on with the other objects.
void ReportLoadFailure(const TProperties& Properties, std::exception_ptr e) {
  LogCategoryErrorFmt("Properties", LoadResString(SPropertiesLoadFailed), Properties.ClassName(), ExceptionText(e));
}

// Case folding for sorting by category: ASCII and the Latin-1 letters.
char16_t FoldCase(char16_t c) {
  // 0xC4 becomes 0xE4 this way. 0xD7 is the multiplication sign, which lies inside the letter
  // range but has no lower-case partner.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
  return c;
}

// Both texts are decoded first because the folding works on UTF-16 units, not on UTF-8 bytes. The
// order is by code value, not by language: "Ärger" comes after "Zebra", since 0xE4 is above 0x7A.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const std::u16string x = Utf8ToUtf16(a), y = Utf8ToUtf16(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                      [](char16_t l, char16_t r) { return FoldCase(l) < FoldCase(r); });
}


}  // namespace

// ---- TPropertyFrameDialogLayout ------------------------------------------------------------

int32_t TPropertyFrameDialogLayout::ScaleFromDesign(int32_t Value, int32_t ScreenDPI) {
  // The 64-bit product cannot overflow before the division. Adding half of 96 with the product's
  // sign rounds to nearest for both signs: 7 at 120 DPI gives (840 + 48) / 96 = 9, and -7 gives
  // -888 / 96 = -9.
  const int64_t product = int64_t{Value} * ScreenDPI;
  const int64_t half = 48;
  return static_cast<int32_t>(product >= 0 ? (product + half) / 96 : (product - half) / 96);
}

// The space around the main panel is taken from the current sizes and added to the frame: a frame
// 300 wide, a dialog of 420 and a panel of 400 give 300 + 20 + 2 = 322.
TPropertyFrameDialogLayout::TSize TPropertyFrameDialogLayout::DialogSizeForFrame(TSize Frame, TSize Dialog,
                                                                                 TSize MainPanelClient) {
  return {Frame.Width + (Dialog.Width - MainPanelClient.Width) + 2,
          Frame.Height + (Dialog.Height - MainPanelClient.Height) + 2};
}

// ---- TPropertyEditorFrameClassList ---------------------------------------------------------

TPropertyEditorFrameClass TPropertyEditorFrameClassList::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

// ---- TPropertyEditorFrame ------------------------------------------------------------------

void TPropertyEditorFrame::SetProperties(TProperties* Value) {
  DoSetProperties(Value);
  UpdateGUI();
}

void TPropertyEditorFrame::InvalidateGUI() {
  Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
  if (!dispatcher) {
    UpdateGUI();
    return;
  }
  // A key of its own per frame, so that a frame made later at the same address is not
  // coalesced with a refresh queued for a destroyed one.
  static std::atomic<uint64_t> nextKey{0};
  // The key is made on the first posted refresh and then kept; zero means none yet. The constant
  // fills the top 16 bits and the counter counts below it, so the first frame gets
  // 0x1410000000000001.
  if (FInvalidateKey == 0) FInvalidateKey = (uint64_t{0x1410} << 48) | ++nextKey;
  // The queued callback holds a weak pointer and not this: when the frame is gone before the
  // callback runs, lock fails and nothing is touched.
  std::weak_ptr<TPropertyEditorFrame*> alive = FAlive;
  (void)dispatcher->PostCoalesced(FInvalidateKey, [alive] {
    if (std::shared_ptr<TPropertyEditorFrame*> frame = alive.lock()) (*frame)->UpdateGUI();
  });
}

void TPropertyEditorFrame::Changed() {
  if (FOnChanged) FOnChanged(this);
}

// ---- TProperties ---------------------------------------------------------------------------

void TProperties::Assign(TPersistent* Source) {
  // Copies by saving the source into memory and loading that blob here, so only fields that the
  // class's KVF methods write and read come over. It calls LoadBlob because LoadFromStream makes a
  // clone, and Clone calls Assign again, which would recurse without end.
  auto* src = dynamic_cast<TProperties*>(Source);
  if (!src) return;
  TMemoryStream ms;
  (void)src->SaveToStream(ms, 0, 0);
  ms.SetPosition(0);
  (void)LoadBlob(ms, 0, 0);
}

TPropertyEditorFrameClassList TProperties::PropertyEditorFrameClasses() { return {}; }

std::string TProperties::PropertyEditorClassName() { return {}; }

bool TProperties::SaveToKVFStream(TKVFStreamWinTypes&) { return true; }

bool TProperties::LoadFromKVFStream(TKVFStreamWinTypes&) { return true; }

bool TProperties::SaveToStream(TStream& Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssSimpleStream));
    kvf->SetFormat(KVFFileFormat);
    kvf->SetFileFormatVersion(KVFFileFormatVersion);
    const bool result = SaveToKVFStream(*kvf);
    kvf->Close();
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TProperties::SaveToStream(IStream* Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion) {
  if (!Stream) return false;
  TIStreamWrapper wrapper{Ref<IStream>(Stream)};
  return SaveToStream(static_cast<TStream&>(wrapper), KVFFileFormat, KVFFileFormatVersion);
}

// The clone starts with the current values, so fields that the blob does not set stay as they are
// instead of falling back to defaults.
bool TProperties::LoadFromStream(TStream& Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion) {
  try {
    // Loaded into a copy first: a blob that does not load changes nothing here.
    Owned<TProperties> loaded = Clone();
    if (!loaded->LoadBlob(Stream, KVFFileFormat, KVFFileFormatVersion)) return false;
    Assign(loaded.get());
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Loads straight into this object, so on failure some fields may have changed already.
// LoadFromStream keeps that from its callers by working on a copy; Assign comes here directly with
// data the source has just written.
bool TProperties::LoadBlob(TStream& Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssSimpleStreamReadOnly));
    kvf->SetFormat(KVFFileFormat);
    kvf->SetFileFormatVersion(KVFFileFormatVersion);
    const bool result = LoadFromKVFStream(*kvf);
    kvf->Close();
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TProperties::LoadFromStream(IStream* Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion) {
  if (!Stream) return false;
  TIStreamWrapper wrapper{Ref<IStream>(Stream)};
  return LoadFromStream(static_cast<TStream&>(wrapper), KVFFileFormat, KVFFileFormatVersion);
}

bool TProperties::SaveToRegistry(platform::TRegistry& Registry, std::string_view Key, int32_t KVFFileFormat,
                                 int32_t KVFFileFormatVersion) {
  try {
    TMemoryStream ms;
    if (!SaveToStream(ms, KVFFileFormat, KVFFileFormatVersion)) return false;
    Registry.WriteBinaryData(Key, ms.Memory(), static_cast<int32_t>(ms.GetSize()));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TProperties::LoadFromRegistry(platform::TRegistry& Registry, std::string_view Key, int32_t KVFFileFormat,
                                   int32_t KVFFileFormatVersion) {
  try {
    if (Registry.GetDataSize(Key) <= 0) return false;
    const std::vector<uint8_t> data = Registry.ReadBinaryData(Key);
    if (data.empty()) return false;
    TMemoryStream ms;
    ms.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    ms.SetPosition(0);
    return LoadFromStream(ms, KVFFileFormat, KVFFileFormatVersion);
  } catch (const Exception&) {
    return false;
  }
}

// Here Key is the path to open, and the blob goes into a value named after the class.
// TPropertiesList looks values up by that same name, so an object saved alone is found again when
// the whole list is loaded.
bool TProperties::SaveToRegistry(platform::HKEY Root, std::string_view Key, int32_t KVFFileFormat,
                                 int32_t KVFFileFormatVersion) {
  try {
    platform::TRegistry reg(platform::KEY_ALL_ACCESS);
    reg.SetRootKey(Root);
    if (!reg.OpenKey(Key, true)) return false;
    return SaveToRegistry(reg, ClassName(), KVFFileFormat, KVFFileFormatVersion);
  } catch (const Exception&) {
    return false;
  }
}

// Creates through the metaclass of the actual object, so the copy has the same derived class.
// Ownership passes to result before Assign runs, so the copy is freed if Assign raises. Fields
// that the KVF methods leave out have constructor values in the copy.
Owned<TProperties> TProperties::Clone() {
  Owned<TObject> made(ClassType().Create());
  auto* copy = dynamic_cast<TProperties*>(made.get());
  if (!copy) throw EInvalidCast(ResFmt(SPropertiesNotProperties, ClassName()));
  (void)made.Release();
  Owned<TProperties> result(copy);
  result->Assign(this);
  return result;
}

void TProperties::DefaultValues() {
  Owned<TObject> made(ClassType().Create());
  if (auto* defaults = dynamic_cast<TProperties*>(made.get())) Assign(defaults);
}

// Classes given by PropertyEditorFrameClasses win; the name text is read only when that list is
// empty.
TPropertyEditorFrameClassList TProperties::PropertyEditorClass() {
  TPropertyEditorFrameClassList result;
  const TPropertyEditorFrameClassList given = PropertyEditorFrameClasses();
  if (given.Count() > 0) {
    for (TPropertyEditorFrameClass c : given.List()) result.Add(c);
    return result;
  }
  const std::string names = PropertyEditorClassName();
  std::size_t start = 0;
  // Splits the names at CR LF. With one-letter names A and B, A ends at 1 and the next start is 3;
  // B ends at 4 and start becomes 6, past the size, which ends the loop. Empty parts, unregistered
  // names and classes that are no editor frames are left out.
  while (start <= names.size()) {
    std::size_t end = names.find("\r\n", start);
    if (end == std::string::npos) end = names.size();
    const std::string_view name(names.data() + start, end - start);
    if (!name.empty()) {
      const MetaClass* c = ClassRegistry::GetClass(name);
      if (c && c->InheritsFrom(TPropertyEditorFrame::StaticClass())) result.Add(c);
    }
    start = end + 2;
  }
  return result;
}

TPropertyEditorFrameClass TProperties::FirstPropertyEditorClass() {
  const TPropertyEditorFrameClassList list = PropertyEditorClass();
  return list.Count() > 0 ? list.Items(0) : nullptr;
}

std::string TProperties::FirstPropertyEditorCaption() {
  const TPropertyEditorFrameClass c = FirstPropertyEditorClass();
  return c ? c->Caption() : std::string();
}

// The user edits a clone, and Assign takes it over only after Execute answers true, so a cancelled
// dialog changes nothing. The editor index is checked before the test for a missing dialog
// service.
bool TProperties::ShowPropertyEditorDialog(const std::string& ACaption, void* UserData, int32_t PropertyEditorIndex,
                                           bool StayOnTop) {
  const TPropertyEditorFrameClassList classes = PropertyEditorClass();
  Ref<IPropertyFrameDialog> dialog = TryCreateInterfaceOf<IPropertyFrameDialog>();
  Owned<TProperties> clone = Clone();
  const TPropertyEditorFrameClass frameClass = classes.Items(PropertyEditorIndex);
  if (!dialog) return false;
  // The frame is made after the clone and therefore destroyed before it, so it does not outlive
  // the object it was given.
  Owned<TObject> made(frameClass->Create());
  auto* frame = dynamic_cast<TPropertyEditorFrame*>(made.get());
  if (!frame) return false;
  frame->SetUserData(UserData);
  const std::string caption = ACaption.empty() ? LoadResString(SPropertiesDialogCaption) : ACaption;
  frame->SetProperties(clone.get());
  if (!dialog->Execute(frame, caption, StayOnTop)) return false;
  Assign(clone.get());
  return true;
}

std::string TProperties::GetPropertyEditorFrameCaption(TPropertyEditorFrameClass FrameClass) {
  return FrameClass ? FrameClass->Caption() : std::string();
}

// Puts the fields that Write emits into a sub-chunk of their own, whose length lets LoadFields
// tell where they end. Finally closes it also when Write raises, so the nesting stays balanced
// before false is returned.
bool TProperties::SaveFields(TKVFStreamWinTypes& KVF, const std::function<void()>& Write) {
  try {
    KVF.BeginSubChunk(0);
    {
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      Write();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TProperties::LoadFields(TKVFStreamWinTypes& KVF, const std::function<void()>& Read) {
  try {
    const int32_t length = KVF.BeginReadSubChunk();
    // The end is fixed before Read runs: 8 bytes from position 100 end at 108, and reading on to
    // 112 makes the load fail. Reading less is accepted, because SkipSubChunk moves past the rest.
    const int64_t end = KVF.GetStreamPosition() + length;
    {
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      Read();
      // Fields read beyond the sub-chunk came from what follows it (a blob of an older or
      // damaged writer): they are not this level's values.
      if (KVF.GetStreamPosition() > end) throw EReadError(LoadResString(SReadError));
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TPropertiesListItem -------------------------------------------------------------------

TPropertiesListItem::TPropertiesListItem(const MetaClass* APropertiesOwnerClass, TProperties* AProperties,
                                         std::string ACategory, bool AOwnsProperties)
    : PropertiesOwnerClass(APropertiesOwnerClass),
      Properties(AProperties),
      Category(std::move(ACategory)),
      OwnsProperties(AOwnsProperties) {}

// Freeing can raise, and an exception that leaves a destructor normally ends the program, so it
// stops here. Without OwnsProperties the settings object is left to its owner.
TPropertiesListItem::~TPropertiesListItem() {
  if (OwnsProperties && Properties) {
    try {
      FreeAndNil(Properties);
    } catch (...) {
      // The settings object is still referenced elsewhere; it stays alive.
    }
  }
}

// ---- TPropertiesList -----------------------------------------------------------------------

TPropertiesList::~TPropertiesList() { ClearItems(); }

// The entry leaves the list before it is freed, so code run by the freeing does not meet a dead
// pointer in FList. Index must be below the list's size.
void TPropertiesList::DeleteItem(std::size_t Index) {
  TPropertiesListItem* item = FList[Index];
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(Index));
  item->Free();
}

void TPropertiesList::ClearItems() {
  while (!FList.empty()) DeleteItem(FList.size() - 1);
}

// Compares the exact class by address: an object of a descendant class does not match. Entries
// without a settings object are passed over, and with duplicates the first one wins.
TPropertiesListItem* TPropertiesList::FindItemByClass(TPropertiesClass PropertiesClass) {
  for (TPropertiesListItem* item : FList)
    if (item->Properties && &item->Properties->ClassType() == PropertiesClass) return item;
  return nullptr;
}

TPropertiesListItem* TPropertiesList::FindItemByClassName(std::string_view Name) {
  for (TPropertiesListItem* item : FList)
    if (item->Properties && item->Properties->ClassNameIs(Name)) return item;
  return nullptr;
}

TProperties* TPropertiesList::GetProperties(TPropertiesClass PropertiesClass) {
  TPropertiesListItem* item = FindItemByClass(PropertiesClass);
  return item ? item->Properties : nullptr;
}

TProperties* TPropertiesList::GetProperties(std::string_view PropertiesClassName) {
  TPropertiesListItem* item = FindItemByClassName(PropertiesClassName);
  return item ? item->Properties : nullptr;
}

Ref<IInterfaceList<>> TPropertiesList::GetProperties(const Guid& IID) {
  Ref<IInterfaceList<>> result = NewPlainInterfaceList();
  for (TPropertiesListItem* item : FList) {
    if (!item->Properties) continue;
    void* p = nullptr;
    if (item->Properties->QueryInterface(IID, &p) == S_OK && p) {
      Ref<IInterface> intf = Ref<IInterface>::Adopt(static_cast<IInterface*>(p));
      result->Add(intf.get());
    }
  }
  return result;
}

// The local owner keeps the new object until the other overload has put it in the list, so it is
// freed if that raises. With OwnsProperties false, freeing the returned object is up to the
// caller.
TProperties* TPropertiesList::AddProperties(const MetaClass* PropertiesOwnerClass, TPropertiesClass PropertiesClass,
                                            std::string_view Category, bool OwnsProperties) {
  if (!PropertiesClass || !PropertiesClass->InheritsFrom(TProperties::StaticClass()))
    throw EInvalidCast(ResFmt(SPropertiesNotProperties, PropertiesClass ? PropertiesClass->ClassName() : "nil"));
  Owned<TObject> made(PropertiesClass->Create());
  auto* properties = static_cast<TProperties*>(dynamic_cast<TProperties*>(made.get()));
  AddProperties(PropertiesOwnerClass, properties, Category, OwnsProperties);
  (void)made.Release();
  return properties;
}

void TPropertiesList::AddProperties(const MetaClass* PropertiesOwnerClass, TProperties* Properties,
                                    std::string_view Category, bool OwnsProperties) {
  // Room is reserved before the item is made, so push_back needs no memory of its own and cannot
  // fail and lose the new item.
  FList.reserve(FList.size() + 1);
  FList.push_back(New<TPropertiesListItem>(PropertiesOwnerClass, Properties, std::string(Category), OwnsProperties));
}

void TPropertiesList::RemoveProperties(TProperties* Properties) {
  if (Properties) RemoveProperties(&Properties->ClassType());
}

void TPropertiesList::RemoveProperties(TPropertiesClass PropertiesClass) {
  for (std::size_t i = 0; i < FList.size(); ++i) {
    if (FList[i]->Properties && &FList[i]->Properties->ClassType() == PropertiesClass) {
      DeleteItem(i);
      return;
    }
  }
}

void TPropertiesList::SetCategory(TPropertiesClass PropertiesClass, std::string_view Category) {
  if (TPropertiesListItem* item = FindItemByClass(PropertiesClass)) item->Category = std::string(Category);
}

void TPropertiesList::SetCategory(std::string_view PropertiesClassName, std::string_view Category) {
  if (TPropertiesListItem* item = FindItemByClassName(PropertiesClassName)) item->Category = std::string(Category);
}

void TPropertiesList::DefaultValues() {
  for (TPropertiesListItem* item : FList)
    if (item->Properties) item->Properties->DefaultValues();
}

// Entries are matched by exact class. A missing one is created here, owned by this list, with the
// source's owner class and category; an existing one keeps its category and takes just the values.
// Old entries are cleared only when ASynchron and Clear are both set.
void TPropertiesList::Assign(TPropertiesList* Source, bool ASynchron, bool Clear) {
  if (!Source || Source == this) return;
  if (ASynchron && Clear) ClearItems();
  for (TPropertiesListItem* src : Source->FList) {
    try {
      if (!src->Properties) continue;
      TProperties* target = GetProperties(&src->Properties->ClassType());
      if (!target) target = AddProperties(src->PropertiesOwnerClass, &src->Properties->ClassType(), src->Category, true);
      target->Assign(src->Properties);
    } catch (const Exception&) {
      // One entry that cannot be copied does not stop the others.
    }
  }
}

void TPropertiesList::Assign(TPersistent* Source) {
  if (auto* list = dynamic_cast<TPropertiesList*>(Source)) Assign(list, false, false);
}

// Writes one value per object. True means that the key was opened and the loop ran to its end; an
// object that could not be saved does not change the answer.
bool TPropertiesList::SaveToRegistry(std::string_view Key, int32_t KVFFileFormat, int32_t KVFFileFormatVersion,
                                     platform::HKEY RootKey) {
  try {
    platform::TRegistry reg(platform::KEY_ALL_ACCESS);
    reg.SetRootKey(RootKey);
    if (!reg.OpenKey(Key, true)) return false;
    for (TPropertiesListItem* item : FList) {
      if (!item->Properties) continue;
      (void)item->Properties->SaveToRegistry(reg, item->Properties->ClassName(), KVFFileFormat, KVFFileFormatVersion);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPropertiesList::LoadFromRegistry(std::string_view Key, int32_t KVFFileFormat, int32_t KVFFileFormatVersion,
                                       platform::HKEY RootKey) {
  try {
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(RootKey);
    if (!reg.OpenKeyReadOnly(Key)) return false;
    // Goes through the stored values, not the list: an object without a value keeps what it has,
    // and a value without an object is ignored. A second load from another root can thus lay its
    // values over the first.
    for (const std::string& name : reg.GetValueNames()) {
      TPropertiesListItem* item = FindItemByClassName(name);
      if (!item || !item->Properties) continue;
      try {
        // A damaged value leaves the object as it was (defaults, or the machine-wide values);
        // the other objects load.
        if (!item->Properties->LoadFromRegistry(reg, item->Properties->ClassName(), KVFFileFormat,
                                                KVFFileFormatVersion) &&
            reg.GetDataSize(name) > 0)
          LogCategoryErrorFmt("Properties", LoadResString(SPropertiesLoadFailed), item->Properties->ClassName(),
                              reg.CurrentPath() + "\\" + name);
      } catch (const Exception&) {
        LogSwallowedException("TPropertiesList.LoadFromRegistry: a settings object keeps its values");
      }
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// An object becomes one chunk: its class name, then a sub-chunk with its fields. A failing entry
// turns the result false, and the loop goes on with the next.
bool TPropertiesList::SaveToStream(TKVFStreamWinTypes& KVFStream) {
  bool result = true;
  for (TPropertiesListItem* item : FList) {
    if (!item->Properties) continue;
    try {
      KVFStream.BeginChunk(KVF_CHUNK_PROPERTIES);
      auto endChunk = Finally([&] { KVFStream.EndChunk(); });
      KVFStream.WriteString(item->Properties->ClassName());
      KVFStream.BeginSubChunk(0);
      bool saved = false;
      try {
        saved = item->Properties->SaveToKVFStream(KVFStream);
      } catch (const Exception&) {
        LogSwallowedException("TPropertiesList.SaveToStream: a settings object is not saved");
      }
      KVFStream.EndSubChunk();
      if (!saved) result = false;
    } catch (const Exception&) {
      result = false;
    }
  }
  return result;
}

// False when a known object failed to load; chunks of another type or with an unknown class name
// are skipped without changing the result. Objects taken over before a later failure keep their
// new values.
bool TPropertiesList::LoadFromStream(TKVFStreamWinTypes& KVFStream) {
  bool result = true;
  const int32_t count = KVFStream.Header.NumChunks;
  for (int32_t i = 0; i < count; ++i) {
    TKVFChunkHeader header;
    KVFStream.BeginReadChunk(header);  // a broken chunk header raises out of here
    try {
      if (header.Type_ == KVF_CHUNK_PROPERTIES) {
        const std::string name = KVFStream.ReadString();
        if (TPropertiesListItem* item = FindItemByClassName(name); item && item->Properties) {
          // Loaded into a copy that is taken over only when it loaded completely.
          Owned<TProperties> loaded = item->Properties->Clone();
          KVFStream.BeginReadSubChunk();
          bool ok;
          try {
            ok = loaded->LoadFromKVFStream(KVFStream);
          } catch (...) {
            ReportLoadFailure(*item->Properties, std::current_exception());
            // The sub-chunk has to be left before the exception goes on, so that SkipChunk below
            // starts from the right level; the outer catch then records the failure.
            KVFStream.SkipSubChunk();
            throw;
          }
          KVFStream.SkipSubChunk();
          if (ok) {
            item->Properties->Assign(loaded.get());
          } else {
            result = false;
            LogCategoryErrorFmt("Properties", LoadResString(SPropertiesLoadFailed), name, "");
          }
        }
      }
    } catch (const Exception&) {
      result = false;
    }
    KVFStream.SkipChunk();
  }
  return result;
}

// A format or version of zero is not passed on to the file object. A broken chunk header ends here
// as false, with objects from earlier chunks already updated.
bool TPropertiesList::LoadFromFile(const std::string& Filename, int32_t KVFFileFormat, int32_t KVFFileFormatVersion) {
  try {
    TKVFFileWinTypes file(Filename, ssStreamOpenRead);
    if (KVFFileFormat != 0) file.SetFormat(KVFFileFormat);
    if (KVFFileFormatVersion != 0) file.SetFileFormatVersion(KVFFileFormatVersion);
    const bool result = LoadFromStream(file);
    file.Close();
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TPropertiesList::SaveToFile(const std::string& Filename) {
  try {
    // The list is written to the path passed in, not to Filename itself. The file is closed before
    // the callback answers, so its data is complete when ReplaceFileAtomically goes on.
    return platform::ReplaceFileAtomically(Filename, [&](const std::string& Written) {
      TKVFFileWinTypes file(Written, ssStreamCreate);
      file.SetFormat(KVF_FORMAT_PROPERTIES_LIST);
      file.SetFileFormatVersion(KVF_VERSION_PROPERTIES_LIST);
      const bool saved = SaveToStream(file);
      file.Close();
      return saved;
    });
  } catch (const Exception&) {
    return false;
  }
}

void TPropertiesList::Sort() {
  // A stable sort keeps entries of the same category in the order they had before.
  std::stable_sort(FList.begin(), FList.end(), [](const TPropertiesListItem* a, const TPropertiesListItem* b) {
    return LessIgnoringCase(a->Category, b->Category);
  });
}

TPropertiesListItem* TPropertiesList::GetPropertiesByIndex(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) RaiseListIndexError(Index);
  return FList[static_cast<std::size_t>(Index)];
}

}  // namespace qb
