// The picture-file objects: file names, the metadata switch, records, thumbnails' bookkeeping,
// the composite component and registration.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/MetaDataMedia.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "pictureobjects/PlacementProperties.h"
#include "pictureobjects/PropertyWrappers.h"
#include "transitions/PictureTransitions.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/Graphics.h"

namespace qb {
namespace {

// A graphic class that reads videos, registered for ".avi" by the thread test.
class TFakeVideoGraphic : public TGraphic {
  QB_CLASS(TFakeVideoGraphic, TGraphic)
 public:
  void LoadFromStream(TStream&) override {}
  int32_t GetWidth() override { return 0; }
  int32_t GetHeight() override { return 0; }
  void AssignTo(IBitmap32*) override {}
};

class PicFileObjectTest : public ::testing::Test {
 protected:
  PicFileObjectTest() { GetAfterInitialization()->RunList(false); }

  std::string MakeFile(const std::string& Name) {
    const std::string path = FDir / Name;
    std::ofstream(path) << "not really a picture";
    return path;
  }
  // How many changes the object announced, and the kinds of the last one.
  void Watch(TSlideShowObject& O) {
    O.FOnChange = [this](TSlideShowObject*, TUpdateItemMoreInfo More, TObject*) {
      ++FChanges;
      FLastChange = More;
    };
  }

  UnitScope FUnits{&InterfaceFactoryUnit,    &StreamsUnit,           &AfterInitializationUnit, &BitmapFXUnit,
                   &ObjectPluginsUnit,       &FileFormatListUnit,    &DocumentUnit,            &PicSlideShowObjectUnit};
  test::TempDir FDir{"picfile"};
  int32_t FChanges = 0;
  TUpdateItemMoreInfo FLastChange = 0;
};

// The file-name operations are the same on both classes.
template <class T>
void CheckNames(const std::string& Existing) {
  Owned<T> o(New<T>());
  const std::string missing = "/no/such/folder/missing picture.jpg";
  struct Case {
    std::string stored, resolved, all, caption;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {missing, "", missing, "missing picture.jpg"},
      {"?Logo.png", "?Logo.png", "?Logo.png", "?Logo.png"},
      {Existing, Existing, Existing, "present.jpg"},
  };
  for (const Case& c : cases) {
    o->SetFilename(c.stored);
    EXPECT_EQ(o->GetRawFilename(), c.stored);
    EXPECT_EQ(o->GetFilename(), c.resolved) << c.stored;
    ASSERT_EQ(o->GetAllFilenames()->GetCount(), 1);
    EXPECT_EQ(o->GetAllFilenames()->Get(0), c.all) << c.stored;
    EXPECT_EQ(o->GetAllRawFilenames()->Get(0), c.stored);
    ASSERT_EQ(o->GetEncryptableFilenames()->GetCount(), 1);
    EXPECT_EQ(o->GetEncryptableFilenames()->Get(0), c.resolved) << c.stored;
    EXPECT_EQ(o->ObjectCaption(), c.caption) << c.stored;
    EXPECT_EQ(o->ObjectDescription(), T::Caption() + ": " + c.resolved) << c.stored;
    EXPECT_EQ(o->HasThumbnail(), !c.stored.empty());
  }
  EXPECT_EQ(o->AcceptedFileCount(), 1);
}

TEST_F(PicFileObjectTest, NamesResolveAgainstTheFileSystem) {
  const std::string present = MakeFile("present.jpg");
  CheckNames<TPicSlideShowObject>(present);
  CheckNames<TExtPicSlideShowObject>(present);
}

TEST_F(PicFileObjectTest, SettingAndChangingNames) {
  Owned<TPicSlideShowObject> plain(New<TPicSlideShowObject>());
  Watch(*plain);
  plain->SetFilename("a.jpg");
  EXPECT_EQ(FChanges, 1);
  EXPECT_EQ(FLastChange, UpdateItemMoreSet({uimContentChanged, uimThumbnailChanged}));
  plain->SetFilename("a.jpg");  // the same name: nothing happens
  EXPECT_EQ(FChanges, 1);

  // A new name drops the thumbnail; renaming keeps it but makes it out of date.
  plain->GetThumbnailHelper()->SetCheckSum(42);
  plain->ChangeFilename("b.jpg", "c.jpg");  // neither the stored nor the resolved name
  EXPECT_EQ(plain->GetRawFilename(), "a.jpg");
  EXPECT_EQ(plain->ThumbnailHelper->GetCheckSum(), 42);
  plain->ChangeFilename("a.jpg", "c.jpg");
  EXPECT_EQ(plain->GetRawFilename(), "c.jpg");
  ASSERT_TRUE(plain->ThumbnailHelper);
  EXPECT_EQ(plain->ThumbnailHelper->GetCheckSum(), 0);
  EXPECT_EQ(FChanges, 1);  // renaming announces nothing
  plain->SetFilename("d.jpg");
  EXPECT_FALSE(plain->ThumbnailHelper);

  // The effects class announces nothing when its name is set; a resolved name renames too.
  const std::string present = MakeFile("present.jpg");
  Owned<TExtPicSlideShowObject> ext(New<TExtPicSlideShowObject>());
  FChanges = 0;
  Watch(*ext);
  ext->SetFilename(present);
  ext->AddFilename("x.png");
  EXPECT_EQ(ext->GetRawFilename(), "x.png");
  EXPECT_EQ(FChanges, 0);
  ext->SetFilename(present);
  ext->ChangeFilename(ext->GetFilename(), "moved.jpg");
  EXPECT_EQ(ext->GetRawFilename(), "moved.jpg");
}

TEST_F(PicFileObjectTest, MetaDataIsReadOnlyWhileTheThreadsSwitchIsOn) {
  const std::string present = MakeFile("present.jpg");
  Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
  {
    TMetaDataLoadingOff off;
    EXPECT_FALSE(MetaDataLoadingEnabled());
    // Another thread keeps its own switch: a worker that sets names while this thread converts
    // objects in bulk still reads metadata, and its own guard does not turn this one back on.
    bool other = false, afterGuard = true;
    std::thread([&] {
      other = MetaDataLoadingEnabled();
      { TMetaDataLoadingOff inner; }
    }).join();
    afterGuard = MetaDataLoadingEnabled();
    EXPECT_TRUE(other);
    EXPECT_FALSE(afterGuard);
    o->SetFilename(present);
    EXPECT_EQ(o->MetaData()->ContainerCount(), 0);
    {
      TMetaDataLoadingOff nested;
    }
    EXPECT_FALSE(MetaDataLoadingEnabled());  // the nested guard put back "off"
  }
  EXPECT_TRUE(MetaDataLoadingEnabled());
  o->SetFilename("");
  o->SetFilename(present);
  ASSERT_EQ(o->MetaData()->ContainerCount(), 1);  // the file information
  Ref<IInterface> c;
  EXPECT_TRUE(o->GetContainer(IOriginalImageSizeMetaData::IID, c));

  // The metadata interface answers for the object's own file only.
  EXPECT_TRUE(o->GetMetaData(present));
  EXPECT_FALSE(o->GetMetaData(FDir / "other.jpg"));
}

TEST_F(PicFileObjectTest, VideoFilesAreThumbnailedOnTheMainThreadOnly) {
  Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>();
  ASSERT_TRUE(formats);
  formats->RegisterFileFormatKind("avi", "Video", "", &TFakeVideoGraphic::StaticClass(), ffkVideo);
  const struct {
    const char* name;
    bool anyThread;
  } cases[] = {{"", true}, {"a.jpg", true}, {"clip.avi", false}, {"CLIP.AVI", false}, {"avi", true}, {"a.avi.png", true}};
  for (const auto& c : cases) {
    Owned<TPicSlideShowObject> plain(New<TPicSlideShowObject>());
    Owned<TExtPicSlideShowObject> ext(New<TExtPicSlideShowObject>());
    plain->SetFilename(c.name);
    ext->SetFilename(c.name);
    EXPECT_EQ(plain->CanCreateThumbnailThreadSave(), c.anyThread) << c.name;
    EXPECT_EQ(ext->CanCreateThumbnailThreadSave(), c.anyThread) << c.name;
  }
  formats->UnregisterFileFormat("avi", nullptr);
}

TEST_F(PicFileObjectTest, FileFormatsAndFilters) {
  Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
  EXPECT_EQ(o->GetFileFilter(1u << fftSound, true, true), "");
  EXPECT_EQ(o->GetFileFilter(1u << fftPicture, true, true), TExtPicSlideShowObject::FileFilter());
  EXPECT_EQ(o->GetSupportedFileFormatTypes(), 1u << fftPicture);
  EXPECT_EQ(o->GetPropertyFrameClassName(), "TExtPicSlideShowObjectPropertyFrame");
  EXPECT_EQ(TExtPicSlideShowObject::Caption(), "Bild mit Effekten");
  EXPECT_EQ(TPicSlideShowObject::Caption(), "Bild");
}

TEST_F(PicFileObjectTest, DocumentsFindTheEffectsClassAndItsComponentByName) {
  EXPECT_EQ(ClassRegistry::GetClass("TExtPicSlideShowObject"), &TExtPicSlideShowObject::StaticClass());
  EXPECT_EQ(ClassRegistry::GetClass("TExtPicSlideShowObjectComponent"),
            &TExtPicSlideShowObjectComponent::StaticClass());
  // The plain class is only the base of the composite object.
  EXPECT_EQ(ClassRegistry::GetClass("TPicSlideShowObject"), nullptr);
}

TEST_F(PicFileObjectTest, ComponentLivesOnItsCompositesTimeAndTrack) {
  Owned<TExtPicSlideShowObject> composite(New<TExtPicSlideShowObject>());
  composite->SetDuration(7000);
  composite->SetTrack(3);
  Owned<TExtPicSlideShowObjectComponent> c(New<TExtPicSlideShowObjectComponent>(composite.get()));
  EXPECT_EQ(c->GetDuration(), 7000);
  EXPECT_EQ(c->GetTrack(), 3);
  c->SetDuration(2500);
  EXPECT_EQ(composite->GetDuration(), 2500);
  Ref<ICompositeComponent> cc = Query<ICompositeComponent>(c->AsIInterface());
  ASSERT_TRUE(cc);
  EXPECT_TRUE(SameInterfaceObject(cc->GetComposite(), Ref<ISlideShowObject>(composite.get())));

  // Assignment copies the name between picture objects and the composite between components.
  c->SetFilename("x.jpg");
  Owned<TExtPicSlideShowObjectComponent> d(New<TExtPicSlideShowObjectComponent>());
  d->Assign(c.get());
  EXPECT_EQ(d->GetRawFilename(), "x.jpg");
  EXPECT_EQ(d->Composite(), composite.get());
  Owned<TPicSlideShowObject> plain(New<TPicSlideShowObject>());
  plain->Assign(c.get());  // another class: the name stays
  EXPECT_EQ(plain->GetRawFilename(), "");
}

TEST_F(PicFileObjectTest, WrappedRecordEditsTheComponentWhileTheCompositeAnswers) {
  Owned<TExtPicSlideShowObject> composite(New<TExtPicSlideShowObject>());
  composite->SetFilename("composite.jpg");
  Owned<TExtPicSlideShowObjectComponent> component(New<TExtPicSlideShowObjectComponent>(composite.get()));
  component->SetTransition(New<TBlindTransitionPlugin>());
  Ref<IInterface> wrapper(static_cast<ISlideShowObjectEx*>(
      New<TBaseBitmapExtSlideShowObjectPropertyWrapper>(composite.get(), component.get())));

  // Object operations answer for the composite; settings and transition are the component's.
  Ref<ISlideShowObjectEx> object = Query<ISlideShowObjectEx>(wrapper);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->ObjectCaption(), "composite.jpg");
  EXPECT_EQ(object->SlideShowObject(), composite.get());
  Ref<IBaseBitmapSlideShowObjectProperties> settings = Query<IBaseBitmapSlideShowObjectProperties>(wrapper);
  settings->SetPlacementMode(pmTopRight);
  EXPECT_EQ(component->GetPlacementMode(), pmTopRight);
  EXPECT_EQ(composite->GetPlacementMode(), pmCenter);
  EXPECT_TRUE(settings->CanFillBorder());
  EXPECT_EQ(Query<IHasTransition>(wrapper)->GetTransition(), component->GetTransition());
  // Interfaces the wrapper does not answer itself come from the component.
  Ref<IMoveable> moveable = Query<IMoveable>(wrapper);
  ASSERT_TRUE(moveable);
  EXPECT_TRUE(Query<IImplementorInterface>(wrapper));

  // A record over the wrapper streams and reads the component's settings; reading replaces the
  // component's transition (the replaced one is freed by its owner).
  ClassRegistry::RegisterClass(TAlphablendingTransitionPlugin::StaticClass());
  Ref<IProperty> record(New<TBaseBitmapExtSlideShowObjectProperties>(composite->AsIInterface(), wrapper.get()));
  Owned<TExtPicSlideShowObject> source(New<TExtPicSlideShowObject>());
  source->SetBlendMode(bmAdd);
  source->SetTransition(New<TAlphablendingTransitionPlugin>());
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
    ASSERT_TRUE(source->Properties()->SaveToStream(w.get()));
    w->Close();
  }
  m.SetPosition(0);
  Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
  ASSERT_TRUE(record->LoadFromStream(r.get()));
  EXPECT_EQ(component->GetBlendMode(), bmAdd);
  ASSERT_NE(component->GetTransition(), nullptr);
  EXPECT_EQ(component->GetTransition()->ClassName(), "TAlphablendingTransitionPlugin");
  EXPECT_TRUE(Query<IPropertyEquals>(record)->Equals(source->AsIInterface()));
  // Objects that differ only in the fill background mode: unequal records, equal streams.
  source->SetFillBackgroundMode(fbOff);
  EXPECT_FALSE(Query<IPropertyEquals>(record)->Equals(source->AsIInterface()));
  record = nullptr;
  ClassRegistry::UnRegisterClass(TAlphablendingTransitionPlugin::StaticClass());
}

}  // namespace
}  // namespace qb
