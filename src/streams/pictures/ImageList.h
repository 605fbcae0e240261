#pragma once
// The program-wide list of named pictures: icons and small pictures are stored once under a
// name (compared without regard to case) and fetched again as they are, flattened onto a
// background colour or resized. The newest picture comes first.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

// A named picture that also comes drawn twice as fine (for screens with more than one pixel per
// unit) has that version under its name followed by this suffix ("PAGE" and "PAGE@2x").
inline constexpr char FinePictureSuffix[] = "@2x";

struct IImageList : IInterface {
  QB_INTERFACE(IImageList, IInterface, "{5DF480F6-B1ED-4C5E-9A89-1716966CDB55}")
  virtual void Clear() = 0;
  // Nothing for an index outside the list.
  virtual void Delete(int32_t Index) = 0;
  // True when a picture of that name was there.
  virtual bool Remove(const std::string& Name) = 0;
  // -1 when absent.
  virtual int32_t IndexOf(const std::string& Name) = 0;
  // Stores the picture (shared, not copied) under Name at index 0, replacing a picture of the
  // same name; answers 0, or -1 for a nil picture (then nothing changes).
  virtual int32_t AddImage(const Ref<IBitmap32>& Image, const std::string& Name) = 0;
  // Stores the picture under the next generated name and answers that name.
  virtual std::string AddImage(const Ref<IBitmap32>& Image) = 0;
  // The stored picture itself; nil outside the list or for an unknown name.
  virtual Ref<IBitmap32> GetImage(int32_t Index) = 0;
  virtual Ref<IBitmap32> GetImage(const std::string& Name) = 0;
  // A new picture: the stored one flattened onto the colour.
  virtual Ref<IBitmap32> GetImage(const std::string& Name, TColor32 BackgroundColor) = 0;
  // The stored picture itself when it has exactly Width x Height, else a new picture with its
  // draw mode holding it resized (see ResizeBitmap32).
  virtual Ref<IBitmap32> GetImage(const std::string& Name, int32_t Width, int32_t Height, bool KeepRatio,
                                  bool Center, TColor32 BackgroundColor) = 0;
};

// An image list that hands out its pictures as 32-bit bitmaps by index (nil outside the list).
struct IImageListSource : IInterface {
  QB_INTERFACE(IImageListSource, IInterface, "{15A9EA03-58FB-4217-876D-A35999054113}")
  virtual Ref<IBitmap32> GetImage(int32_t Index) = 0;
};

// The program's shared image list (the singleton registered under this interface).
struct IBaseImageList : IImageList {
  QB_INTERFACE(IBaseImageList, IImageList, "{8BF9CAAB-67E8-43E5-ABF9-8DD44FE70AF6}")
};

// Walking the list: the number of pictures and their stored (upper-case) names.
struct IImageListInfo : IInterface {
  QB_INTERFACE(IImageListInfo, IInterface, "{554AAC6D-E5A7-44B7-874F-A239B94370B1}")
  virtual int32_t ImageCount() = 0;
  // Raises EListError for an index outside the list.
  virtual std::string GetImageName(int32_t Index) = 0;
};

// One stored picture.
class TImageItem : public TObject {
  QB_CLASS(TImageItem, TObject)
 public:
  TImageItem() = default;
  Ref<IBitmap32> Image;
};

class TImageListImp : public Implements<TInterfacedObject, IBaseImageList, IImageListInfo> {
  QB_CLASS(TImageListImp, TInterfacedObject)
 public:
  TImageListImp() = default;
  ~TImageListImp() override;

  // Clears the list first, so that descendants see every picture leave.
  void BeforeDestruction() override;

  void Clear() override;
  void Delete(int32_t Index) override;
  bool Remove(const std::string& Name) override;
  int32_t IndexOf(const std::string& Name) override;
  int32_t AddImage(const Ref<IBitmap32>& Image, const std::string& Name) override;
  std::string AddImage(const Ref<IBitmap32>& Image) override;
  Ref<IBitmap32> GetImage(int32_t Index) override;
  Ref<IBitmap32> GetImage(const std::string& Name) override;
  Ref<IBitmap32> GetImage(const std::string& Name, TColor32 BackgroundColor) override;
  Ref<IBitmap32> GetImage(const std::string& Name, int32_t Width, int32_t Height, bool KeepRatio, bool Center,
                          TColor32 BackgroundColor) override;

  int32_t ImageCount() override;
  std::string GetImageName(int32_t Index) override;

  // Counter of generated names; the next generated name is its decimal text.
  int32_t UniqueID = 0;

 protected:
  // Hooks for descendants; nothing happens here.
  virtual void DoImageAdded(int32_t Index);
  virtual void DoImageDeleting(int32_t Index);
  virtual void DoImageAccessed(int32_t Index);
  // Makes the item that holds a new picture.
  virtual TImageItem* CreateImageItem();
  // The item at Index (nil outside the list), for descendants that keep data in their items.
  TImageItem* ImageItem(int32_t Index) const noexcept {
    return Index < 0 || Index >= static_cast<int32_t>(FImages.size()) ? nullptr
                                                                      : FImages[static_cast<std::size_t>(Index)].second.get();
  }

 private:
  // Upper-case name and the owned item, newest first.
  std::vector<std::pair<std::string, Owned<TImageItem>>> FImages;
};

// Registers a TImageListImp as the singleton of IBaseImageList (after InterfaceFactoryUnit).
extern Unit ImageListUnit;

}  // namespace qb
