/*
 * Answers older plug-ins by looking up the current main application afresh on each call and
 * forwarding to its document controller, selection, document or insert-preset service. The adapter
 * object keeps no state, so a call follows whichever main application is current at that moment,
 * and a lookup that yields nil ends in nil, 0, false or no action. The unit at the end queues the
 * start and the end: it begins the editor's main application, registers the adapter, and carries
 * the access service over to the after-run step in GBegunOn.
 */
#include "streams/plugins/LegacyMainApplication.h"

#include <utility>

#include "core/AfterInitialization.h"
#include "streams/tree/PathIntf.h"

namespace qb {

namespace {

// Ordinals outside the editor's range become its first value.
TInsertFilesSortMode EditorSortMode(TLegacyInsertFilesSortMode Mode) noexcept {
  // The value comes from a plug-in and may be any byte; being unsigned, it needs only the upper
  // bound checked before the cast.
  const auto ordinal = static_cast<uint8_t>(Mode);
  return ordinal < kInsertFilesSortModeCount ? static_cast<TInsertFilesSortMode>(ordinal) : ifsmNone;
}
TInsertPresetStrategy EditorStrategy(TLegacyInsertPresetStrategy Strategy) noexcept {
  // Matches by name instead of casting, so a stray ordinal such as 7 also becomes
  // ipsOneFilePerPath.
  return Strategy == TLegacyInsertPresetStrategy::ipsOnePresetPerFile ? ipsOnePresetPerFile : ipsOneFilePerPath;
}

}  // namespace

Ref<IDocumentController> TLegacyMainApplication::DocumentController() {
  Ref<IMainApplication> app = qb::GetMainApplication();
  return app ? app->GetDocumentController() : nullptr;
}

// The controller itself is asked for IItemSelection; one that does not answer it counts as having
// no selection.
Ref<IItemSelection> TLegacyMainApplication::Selection() { return Query<IItemSelection>(DocumentController()); }

int32_t TLegacyMainApplication::GetSelectedCount() {
  Ref<IItemSelection> selection = Selection();
  return selection ? selection->GetSelectedCount() : 0;
}

Ref<IInterface> TLegacyMainApplication::GetFirstSelected() {
  Ref<IItemSelection> selection = Selection();
  return selection ? selection->GetNextSelected(nullptr) : nullptr;
}

Ref<IInterface> TLegacyMainApplication::GetNextSelected(IInterface* Item) {
  Ref<IItemSelection> selection = Selection();
  // A nil Item yields the first selected item, so a plug-in can start its loop with nil and stop
  // when nil comes back.
  return selection ? selection->GetNextSelected(Item) : nullptr;
}

Ref<IInterface> TLegacyMainApplication::GetLastSelected() {
  Ref<IItemSelection> selection = Selection();
  // IItemSelection only steps forward, so the last item is taken from the whole list.
  Ref<IInterfaceList<IInterface>> items = selection ? selection->GetSelectedItems() : nullptr;
  return items ? items->Last() : nullptr;
}

Ref<IInterface> TLegacyMainApplication::GetPreviousSelected(IInterface* Item) {
  Ref<IItemSelection> selection = Selection();
  Ref<IInterfaceList<IInterface>> items = selection ? selection->GetSelectedItems() : nullptr;
  if (!items || !Item) return nullptr;
  const int32_t index = items->IndexOf(Item);
  // With A, B, C selected, C has index 2 and yields B; A (index 0) and an item that is not
  // selected (negative index) both yield nil.
  return index > 0 ? items->Get(index - 1) : nullptr;
}

Ref<IInterfaceList<>> TLegacyMainApplication::GetSelectedItems() {
  Ref<IItemSelection> selection = Selection();
  return selection ? Query<IInterfaceList<>>(selection->GetSelectedItems()) : nullptr;
}

bool TLegacyMainApplication::IsSelected(IInterface* vItem) {
  Ref<IItemSelection> selection = Selection();
  return selection && selection->IsSelected(vItem);
}

Ref<IsvcInsertPreset> TLegacyMainApplication::InsertPresetService() {
  Ref<IMainApplication> app = qb::GetMainApplication();
  Ref<IInterface> document = app ? app->GetDocument() : nullptr;
  if (!document) return nullptr;
  // The service is looked up from the document, not from the controller, so an application without
  // an open document cannot insert.
  return FindService<IsvcInsertPreset>(document.get());
}

// Shared last step of both insert methods: they set files, strategy and options first, because
// Insert runs here with whatever the service then holds.
bool TLegacyMainApplication::RunInsert(IsvcInsertPreset* Service, Ref<IInterfaceList<>>* InsertedObjects) {
  Service->SetController(DocumentController().get());
  Service->SetMode(ipmAfter);
  const bool result = Service->Insert();
  // Read after Insert and regardless of its result, so a caller can receive a list together with
  // false.
  if (InsertedObjects) *InsertedObjects = Query<IInterfaceList<>>(Service->GetInsertedObjects());
  return result;
}

bool TLegacyMainApplication::InsertFiles(IStringList* Files, bool InsertAtFocus, TLegacyInsertFilesSortMode SortMode,
                                         Ref<IInterfaceList<>>* InsertedObject) {
  // Cleared before the service lookup, so the early return leaves no old list in the caller's
  // variable.
  if (InsertedObject) *InsertedObject = nullptr;
  Ref<IsvcInsertPreset> service = InsertPresetService();
  if (!service) return false;
  service->SetFiles(Files);
  service->SetOption(ioInsertAtFocus, InsertAtFocus);
  service->SetStrategy(ipsOnePresetPerFile);
  service->SetSortMode(EditorSortMode(SortMode));
  return RunInsert(service.get(), InsertedObject);
}

bool TLegacyMainApplication::InsertPreset(IToolboxPreset* Preset, bool InsertAtFocus, IStringList* Files,
                                          TLegacyInsertPresetStrategy Strategy,
                                          Ref<IInterfaceList<>>* InsertedObjects) {
  if (InsertedObjects) *InsertedObjects = nullptr;
  Ref<IsvcInsertPreset> service = InsertPresetService();
  if (!service) return false;
  service->SetPreset(Preset);
  service->SetFiles(Files);
  service->SetOption(ioInsertAtFocus, InsertAtFocus);
  // No sort mode is passed here, so the one the service already has applies.
  service->SetStrategy(EditorStrategy(Strategy));
  return RunInsert(service.get(), InsertedObjects);
}

Ref<ITree> TLegacyMainApplication::GetTree() {
  Ref<IMainApplication> app = qb::GetMainApplication();
  Ref<ISlideShowDocument> document = app ? Query<ISlideShowDocument>(app->GetDocument()) : nullptr;
  return document ? Query<ITree>(document->GetSlideShow()) : nullptr;
}

// Must be paired with EndUpdate. Each of the two looks up the controller for itself, so both reach
// the same one only while the current main application stays the same.
void TLegacyMainApplication::BeginUpdate() {
  if (Ref<IDocumentController> controller = DocumentController()) controller->BeginUpdate(cfCollect);
}

void TLegacyMainApplication::EndUpdate() {
  if (Ref<IDocumentController> controller = DocumentController()) controller->EndUpdate();
}

void TLegacyMainApplication::Update() {
  BeginUpdate();
  EndUpdate();
}

void TLegacyMainApplication::AddFullUpdate(IInterface* vTreeItem) {
  // Goes straight to the item, without the main application; an item that is not an
  // ISlideShowObject is ignored.
  if (Ref<ISlideShowObject> object = Query<ISlideShowObject>(vTreeItem))
    object->Change(UpdateItemMoreSet(uimFullUpdate), nullptr);
}

namespace {
// The access service on which this unit began the editor's main application: the end goes to
// the same service, even when its registration has been removed by an earlier after-run item.
Ref<IMainApplicationAccess> GBegunOn;
}  // namespace

Unit MainApplicationUnit{
    "MainApplication",
    [] {
      // The first function is the condition: CreateInterfaceOf below needs the access service to
      // be registered already.
      GetAfterInitialization()->AddAnonymousProcedure(
          [] { return InterfaceFactoryAssigned() && IsInterfaceRegistered(IMainApplicationAccess::IID); },
          [] {
            if (TMainApplicationMaker maker = GetMainApplicationMaker()) {
              if (Ref<IMainApplication> app = maker()) {
                Ref<IMainApplicationAccess> access = CreateInterfaceOf<IMainApplicationAccess>(HInstance());
                // Remembered only when the begin succeeded; otherwise the after-run step would end
                // an entry that was not begun here.
                if (access->BeginMainApplication(app.get())) GBegunOn = access;
              }
            }
            // Stands outside the maker checks, so plug-ins find the adapter even when no main
            // application was made.
            RegisterSingletonByTypeInfo<ILegacyMainApplication>(New<TLegacyMainApplication>()->AsIInterface(),
                                                                HInstance());
          });
      GetAfterRun()->AddAnonymousProcedure([] {
        // Moving the reference out empties GBegunOn, so the service is released right after this
        // statement. EndMainApplication takes the top entry, so main applications begun later must
        // have ended by now.
        if (Ref<IMainApplicationAccess> access = std::move(GBegunOn)) access->EndMainApplication();
        if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(ILegacyMainApplication::IID);
      });
    },
    [] { GBegunOn = nullptr; }};

}  // namespace qb
