#pragma once
// The random transition ("Zufällige Überblendung"), with which every picture starts: at each
// Init it picks one of the registered transitions, gives it random settings of its family and
// forwards every call to it. Which transitions may be picked: those not in an exclude list (the
// slideshow's setting, handed over before Init) or those in its own include list. And the
// transition list: one instance of every registered transition class, from which the random one
// is drawn.
#include <cstdint>
#include <vector>

#include "core/Plugins.h"
#include "transitions/TransitionPlugin.h"

namespace qb {

// A list of classes (membership by class identity).
using TClassList = std::vector<const MetaClass*>;

enum TRandomTransitionListType : uint8_t { ttExcludeList = 0, ttIncludeList = 1 };

QB_RESOURCESTRING(SRandomTransitionCaption, "Zufällige Überblendung")

class TRandomTransitionPlugin : public TTransitionPlugin {
  QB_CLASS(TRandomTransitionPlugin, TTransitionPlugin)
 public:
  TRandomTransitionPlugin() = default;
  ~TRandomTransitionPlugin() override;

  static std::string Caption() { return LoadResString(SRandomTransitionCaption); }
  static std::string PropertyEditorClassName() { return "TRandomTransitionPropertyFrame"; }

  // Duration, master alpha, list type and include list; the source must be a random transition
  // (EInvalidCast otherwise). Neither the inner transition nor the exclude list is copied.
  void Assign(TPersistent* Source) override;
  // Frees the previous inner transition and picks a new one; none (no candidate): the inherited
  // Init, true.
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  bool InitInIdle() override;
  // Leaves the inner transition in place until the next Init.
  void DeInit() override;
  void InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  bool Ready(int32_t Time) override;
  void UpdateBitmap(TBitmap32* Bitmap) override;
  TRect GetDestinationRect() override;
  void SetDestinationRect(const TRect& Value) override;
  int32_t GetMasterAlpha() override;
  void SetMasterAlpha(int32_t Value) override;
  TRect GetSourceRect() override;
  void SetSourceRect(const TRect& Value) override;
  // The files of one instance of every registered transition class but this one.
  Owned<TStringList> UsedFilenames() override;
  // The base record, then (file-format version above 773) a sub-chunk with the list type and the
  // include list's class names.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  TTransitionPlugin* InnerTransition() const noexcept { return myTransition.get(); }
  TRandomTransitionListType TransitionListSource = ttExcludeList;
  // Not owned; null: nothing excluded.
  const TClassList* ExcludeTransitions = nullptr;
  TClassList& IncludeTransitions() noexcept { return FIncludeTransitions; }

 private:
  Owned<TTransitionPlugin> myTransition;
  TClassList FIncludeTransitions;
};

// A list of transition instances that does not own them (FreeTransitions frees them).
class TTransitionPluginList : public TObject {
  QB_CLASS(TTransitionPluginList, TObject)
 public:
  // Empty; with a registry: one new instance of every registered transition class, in the
  // registry's order.
  explicit TTransitionPluginList(TPlugins* APlugins = nullptr);

  void Add(TTransitionPlugin* Plugin) { FList.push_back(Plugin); }
  // Clears the list (freeing nothing) and adds a clone of every transition of Source.
  void Assign(const TTransitionPluginList& Source);
  // Frees and removes every transition but Exclude (may be null), from the last to the first.
  void FreeTransitions(TTransitionPlugin* Exclude);
  // The first transition whose class is exactly TransitionClass; null when none.
  TTransitionPlugin* GetTransition(const MetaClass& TransitionClass) const;
  // A uniformly drawn candidate: never one of Exclude's class name; with ttIncludeList only the
  // classes in Transitions, with ttExcludeList those not in it (null: all). Null: no candidate.
  TTransitionPlugin* RandomTransition(const MetaClass* Exclude, const TClassList* Transitions,
                                      TRandomTransitionListType TransitionListType) const;
  // One sub-chunk: the count and per entry a sub-chunk with the class name and the record.
  // Loading lets the first transition of each stored class name read its record and skips the
  // entries of classes not in the list. Stream errors answer false.
  virtual bool SaveToStream(IKVFStream* Stream);
  virtual bool LoadFromStream(IKVFStream* Stream);

  int32_t Count() const noexcept { return int32_t(FList.size()); }
  TTransitionPlugin* Get(int32_t Index) const { return FList.at(size_t(Index)); }

 private:
  std::vector<TTransitionPlugin*> FList;
};

}  // namespace qb
