#pragma once
// A view manager of a docking host for the editor tests: it answers the task menus' host with
// bar images over an image list of its own, and nothing else (held weakly by the views).
#include "controls/SubImageList.h"
#include "core/WeakReferences.h"
#include "editor/EditorIntf.h"
#include "editor/TaskMenus.h"
#include "streams/pictures/ImageList.h"

namespace qb::test {

class TFakeDockingManager : public Implements<TWeakReferenceable, IsvcViewManager, ITaskMenuHost> {
 public:
  // Docking false: a view manager that is no docking host.
  explicit TFakeDockingManager(bool ADocking = true) : Docking(ADocking) {
    Images.SetBaseImageList(Ref<IImageList>(Shared.get()));
  }
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!Docking && iid == ITaskMenuHost::IID) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Implements::QueryInterface(iid, out);
  }
  Ref<IViewItem> AddView(const Guid&) override { return nullptr; }
  bool SuperviseView(IViewItem*) override { return false; }
  bool RemoveView(const Guid&) override { return false; }
  int32_t ViewCount() override { return 0; }
  Ref<IViewItem> FindView(const Guid&) override { return nullptr; }
  void Clear() override {}
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  Ref<IViewItemEnumerator> GetEnumerator() override { return nullptr; }
  Ref<IViewItem> CreateViewItem() override { return nullptr; }
  QWidget* GetBarManager() override { return nullptr; }
  controls::TSubImageList* GetBarImages() override { return &Images; }

  bool Docking;
  Ref<TImageListImp> Shared{New<TImageListImp>()};
  controls::TSubImageList Images;
};

}  // namespace qb::test
