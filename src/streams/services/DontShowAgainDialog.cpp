/*
 * Remembers per dialog identifier whether a message is suppressed and which button closed it, and
 * shows the message or replays that answer accordingly. The entries sit in a vector that owns one
 * status object each. Look-ups made for callers go through Table() to the program-wide store,
 * while streaming and index access use the object's own vector. Start-up creates that store and
 * queues its entry into the program settings; shutdown undoes this in reverse, settings first and
 * the reference last.
 */
#include "streams/services/DontShowAgainDialog.h"

#include "core/AfterInitialization.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {

// The program-wide store: the object and the counted reference that keeps it.
TDontShowAgainDialogProperties* gInstance = nullptr;
Ref<IDontShowAgainDialog> gInstanceRef;

}  // namespace

// ---- TDontShowAgainDialogStatus ------------------------------------------------------------

bool TDontShowAgainDialogStatus::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  // The inherited part comes first and the three fields follow in a fixed order, which
  // LoadFromKVFStream must repeat exactly because the values carry no names.
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [&] {
    KVF.WriteBool(FDontShowAgain);
    KVF.WriteInteger(FLastDialogResult);
    KVF.WriteString(FLastDialogMessage);
  });
}

bool TDontShowAgainDialogStatus::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    KVF.ReadBool(FDontShowAgain);
    KVF.ReadInteger(FLastDialogResult);
    KVF.ReadString(FLastDialogMessage);
  });
}

// ---- TDontShowAgainDialogProperties --------------------------------------------------------

TDontShowAgainDialogProperties::~TDontShowAgainDialogProperties() = default;

std::string TDontShowAgainDialogProperties::PropertyEditorClassName() {
  return "TfraDontShowAgainDialogPropertiesEditor";
}

bool TDontShowAgainDialogProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  // One status that fails to save does not stop the loop: the remaining entries are still written,
  // and the failure shows only in the final answer.
  bool statusesSaved = true;
  const bool saved = SaveFields(KVF, [&] {
    KVF.WriteInteger(DialogCount());
    for (auto& [id, status] : FRegisteredDialogs) {
      KVF.WriteString(id);
      // Each status gets its own sub-chunk so that a reader can step over it as a whole. The guard
      // closes the chunk even when saving the status throws, which keeps the nesting balanced.
      KVF.BeginSubChunk(0);
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      if (!status->SaveToKVFStream(KVF)) statusesSaved = false;
    }
  });
  return saved && statusesSaved;
}

bool TDontShowAgainDialogProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  // Clearing comes before anything is read, so a load that fails in the inherited part leaves the
  // object without entries rather than with the old ones.
  ClearRegisteredDialogs();
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  bool statusesLoaded = true;
  const bool loaded = LoadFields(KVF, [&] {
    // A count of zero or less reads no entries and is no error.
    const int32_t count = KVF.ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
      // A count larger than the entries that follow is damage, not a reason to read on into
      // whatever comes after this sub-chunk.
      if (KVF.SubChunkEnd()) throw EReadError(LoadResString(SReadError));
      const std::string id = KVF.ReadString();
      Owned<TDontShowAgainDialogStatus> status(New<TDontShowAgainDialogStatus>());
      KVF.BeginReadSubChunk();
      bool ok = false;
      {
        // Moves to the end of the status's sub-chunk however much of it was read. The next
        // identifier is therefore found at the right place even after a status that failed to
        // load.
        auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
        ok = status->LoadFromKVFStream(KVF);
      }
      if (!ok) {
        statusesLoaded = false;
        continue;
      }
      // A repeated identifier replaces the earlier status but keeps its position and spelling:
      // "Exit" followed by "EXIT" leaves one entry named "Exit" with the second status.
      const int32_t index = IndexOf(id);
      if (index < 0) FRegisteredDialogs.emplace_back(id, std::move(status));
      else FRegisteredDialogs[static_cast<size_t>(index)].second = std::move(status);
    }
  });
  return loaded && statusesLoaded;
}

// Without the redirection, a second object of this class would keep its own set of answers and
// callers would see different choices depending on the object they hold.
TDontShowAgainDialogProperties* TDontShowAgainDialogProperties::Table() noexcept {
  return gInstance ? gInstance : this;
}

// Linear search without regard to case. The result is valid only until the entries are cleared, so
// callers use it at once.
int32_t TDontShowAgainDialogProperties::IndexOf(const std::string& DialogID) const {
  for (size_t i = 0; i < FRegisteredDialogs.size(); ++i)
    if (SameText(FRegisteredDialogs[i].first, DialogID)) return static_cast<int32_t>(i);
  return -1;
}

// With three entries the indexes 0 to 2 pass, while -1 and 3 raise the error. In an empty list
// every index raises.
void TDontShowAgainDialogProperties::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= DialogCount()) throw EListError(ResFmt(SListIndexError, Index));
}

const std::string& TDontShowAgainDialogProperties::DialogID(int32_t Index) const {
  CheckIndex(Index);
  return FRegisteredDialogs[static_cast<size_t>(Index)].first;
}

// The status stays owned by the list; the pointer ends with the entry's replacement or with
// ClearRegisteredDialogs.
TDontShowAgainDialogStatus* TDontShowAgainDialogProperties::DialogStatus(int32_t Index) const {
  CheckIndex(Index);
  return FRegisteredDialogs[static_cast<size_t>(Index)].second.get();
}

void TDontShowAgainDialogProperties::ClearRegisteredDialogs() { FRegisteredDialogs.clear(); }

void TDontShowAgainDialogProperties::SetDialogStatus(const std::string& DialogID, TDontShowAgainDialogStatus* Status) {
  TDontShowAgainDialogProperties* table = Table();
  // Ownership is taken before anything else, so the status is freed if adding the entry throws.
  Owned<TDontShowAgainDialogStatus> given(Status);
  int32_t index = table->IndexOf(DialogID);
  if (index < 0) {
    table->FRegisteredDialogs.emplace_back(DialogID, Owned<TDontShowAgainDialogStatus>(New<TDontShowAgainDialogStatus>()));
    index = table->DialogCount() - 1;
  }
  // The reference is bound only after the possible emplace_back, because growing the vector moves
  // its elements and would leave an earlier reference dangling.
  Owned<TDontShowAgainDialogStatus>& slot = table->FRegisteredDialogs[static_cast<size_t>(index)].second;
  // When the entry already owns this very status, the second owner must let go of it; otherwise
  // the status would be freed on return while the entry still points to it.
  if (!given || given.get() == slot.get()) {
    (void)given.Release();
    return;
  }
  slot = std::move(given);
}

TDontShowAgainDialogStatus* TDontShowAgainDialogProperties::FindOrAddDialogStatus(
    const std::string& DialogID, const std::string& DefaultLastDialogMessage, int32_t DefaultLastDialogResult,
    bool DefaultDontShowAgain) {
  TDontShowAgainDialogProperties* table = Table();
  const int32_t index = table->IndexOf(DialogID);
  if (index < 0) {
    // The result and flag defaults count only here, at first registration. The raw pointer remains
    // usable after SetDialogStatus because the entry takes over this same object, and later growth
    // of the vector moves only the owners.
    auto* status = New<TDontShowAgainDialogStatus>(DefaultLastDialogMessage, DefaultLastDialogResult, DefaultDontShowAgain);
    SetDialogStatus(DialogID, status);
    return status;
  }
  TDontShowAgainDialogStatus* status = table->FRegisteredDialogs[static_cast<size_t>(index)].second.get();
  if (!DefaultLastDialogMessage.empty()) status->FLastDialogMessage = DefaultLastDialogMessage;
  return status;
}

bool TDontShowAgainDialogProperties::DontShowAgain(const std::string& DialogID,
                                                   const std::string& DefaultLastDialogMessage,
                                                   bool DefaultDontShowAgain, int32_t DefaultLastDialogResult) {
  return FindOrAddDialogStatus(DialogID, DefaultLastDialogMessage, DefaultLastDialogResult, DefaultDontShowAgain)
      ->FDontShowAgain;
}

void TDontShowAgainDialogProperties::SetDontShowAgain(const std::string& vDialogID, bool vDontShowAgain,
                                                      const std::string& DefaultLastDialogMessage,
                                                      int32_t DefaultLastDialogResult) {
  FindOrAddDialogStatus(vDialogID, DefaultLastDialogMessage, DefaultLastDialogResult, false)->FDontShowAgain =
      vDontShowAgain;
}

TModalResult TDontShowAgainDialogProperties::ShowDontShowAgainDialog(
    const std::string& DialogID, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
    const std::string& DontShowAgainText, bool ForceShow, const std::string& DialogDescription) {
  TDontShowAgainDialogStatus* status = FindOrAddDialogStatus(DialogID, DialogDescription, 0, false);
  SetDialogStatus(DialogID, status);
  // Forcing also drops the remembered choice, so the user has to tick the box again to suppress
  // the dialog.
  if (ForceShow) status->FDontShowAgain = false;
  // The remembered result may stem from a registration instead of a showing: after DontShowAgain
  // registers a new identifier with true and 6, this call answers 6 without any window.
  if (status->FDontShowAgain) return status->FLastDialogResult;

  Ref<IDontShowAgainMessageDialog> dialog = TryCreateInterfaceOf<IDontShowAgainMessageDialog>();
  if (!dialog) return mrNone;
  const std::string text = TranslateResourceName(Msg);
  const std::string caption = DontShowAgainText.empty() ? LoadResString(SDontShowAgainCheckBox) : DontShowAgainText;
  // A local variable receives the check box, so the dialog holds no reference into a status that
  // could be replaced while it is open.
  bool dontShowAgain = false;
  const TModalResult result = dialog->Execute(text, DlgType, Buttons, HelpCtx, caption, dontShowAgain);
  // The dialog may have run a loop in which the entry was replaced: look it up again.
  status = FindOrAddDialogStatus(DialogID, "", 0, false);
  // All three fields are written whichever button was used. If the box was ticked and the dialog
  // was cancelled, later suppressed calls answer cancel too.
  status->FDontShowAgain = dontShowAgain;
  status->FLastDialogResult = result;
  status->FLastDialogMessage = DialogDescription.empty() ? text : DialogDescription;
  return result;
}

// ---- the program-wide store ----------------------------------------------------------------

TDontShowAgainDialogProperties* GetDontShowAgainDialogProperties() { return gInstance; }

namespace {

void AddToProgramProperties() {
  TProgramProperties* properties = GetProgramProperties();
  // Runs later from the queue, so either the settings or the store may be absent by then.
  if (!properties || !gInstance) return;
  properties->AddProperties(&TDontShowAgainDialogProperties::StaticClass(), gInstance,
                            LoadResString(SGeneralSettingsCategory), false);
}

}  // namespace

Unit DontShowAgainDialogUnit{
    "DontShowAgainDialog",
    [] {
      TDontShowAgainDialogProperties* store = New<TDontShowAgainDialogProperties>();
      // Switched to interface mode before the first reference is made, so that gInstanceRef
      // governs the store's lifetime; gInstance is only a plain pointer beside it.
      store->SetActAsInterface(true);
      gInstanceRef = Ref<IDontShowAgainDialog>(static_cast<IDontShowAgainDialog*>(store));
      gInstance = store;
      if (Ref<IAfterInitialization> queue = GetAfterInitialization()) queue->AddProcedure(&AddToProgramProperties);
    },
    [] {
      // The settings list holds the store without owning it: take it out before it goes.
      if (TProgramProperties* properties = GetProgramProperties(); properties && gInstance) {
        // The store is looked for first because the queued procedure may not have added it. The
        // loop ends after the removal, since the list it walks has changed.
        for (int32_t i = 0; i < properties->GetCount(); ++i) {
          if (properties->GetPropertiesByIndex(i)->Properties == gInstance) {
            properties->RemoveProperties(gInstance);
            break;
          }
        }
      }
      // The plain pointer goes first, so Table() and GetDontShowAgainDialogProperties() can no
      // longer hand out the store while it is being released.
      gInstance = nullptr;
      gInstanceRef = nullptr;
    },
};

}  // namespace qb
