#pragma once
// Events of playable objects and the actions they run. An event says when something happens
// during playback (the object started, finished, or a time after its start was reached) and
// holds a list of actions that the player runs then. Event and action kinds are plug-in classes
// stored by class name, so that lists are saved with their class names and made again by name.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EventLists.h"
#include "core/Plugin.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/settings/Properties.h"

namespace qb {

struct IBaseSlideShowPlayer;
class TSlideShowObject;
class TSlideShowObjectEvent;
class TSlideShowObjectEventActionList;

// A list of class references (not owned: classes are static).
using TClassList = std::vector<const MetaClass*>;

QB_RESOURCESTRING(SEventObjectStartedCaption, "Objekt gestartet")
QB_RESOURCESTRING(SEventObjectStartedDescription,
                  "Das Ereignis tritt einmal auf, wenn das aktuelle Objekt vom Fennick-Player gestartet wurde.")
QB_RESOURCESTRING(SEventObjectFinishedCaption, "Objekt beendet")
QB_RESOURCESTRING(SEventObjectFinishedDescription,
                  "Das Ereignis tritt einmal auf, wenn das aktuelle Objekt vom Fennick-Player beendet wurde.")
QB_RESOURCESTRING(SEventTimerCaption, "Timer")

// One thing an event does. Settings of the action's PropertiesClass are made with it.
class TSlideShowObjectEventAction : public TInterfacedPlugin {
  QB_CLASS(TSlideShowObjectEventAction, TInterfacedPlugin)
 public:
  TSlideShowObjectEventAction() = default;
  ~TSlideShowObjectEventAction() override;
  void AfterConstruction() override;

  static std::string Copyright() { return {}; }

  // The class of the action's settings; nil without settings.
  virtual const MetaClass* PropertiesClass() { return nullptr; }
  // The class caption.
  virtual std::string CodeName() { return ClassType().Caption(); }
  // The event classes the action may be used with (none in the base).
  virtual TClassList SupportedEvents() { return {}; }
  virtual void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, TSlideShowObjectEvent* Event);
  // The action's form: Int32 settings flag, then the settings when it is 1. Raises on stream
  // errors; false for a record with settings for an action kind that has none.
  virtual bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  virtual bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);
  // The plug-in assignment, then the settings from the source's settings.
  void Assign(TPersistent* Source) override;

  TProperties* Properties() const noexcept { return FProperties; }

 protected:
  TProperties* FProperties = nullptr;  // owned
};

// When actions run: the base of the event kinds.
class TSlideShowObjectEvent : public TInterfacedPlugin {
  QB_CLASS(TSlideShowObjectEvent, TInterfacedPlugin)
 public:
  TSlideShowObjectEvent() = default;
  ~TSlideShowObjectEvent() override;
  void AfterConstruction() override;

  virtual const MetaClass* PropertiesClass() { return nullptr; }
  virtual std::string CodeName() { return ClassType().Caption(); }
  // The action list, made when missing.
  virtual TSlideShowObjectEventActionList* CreateActions();
  // Copies what an event kind adds (nothing in the base).
  virtual void AssignEventData(TSlideShowObjectEvent* Source) { (void)Source; }
  void Assign(TPersistent* Source) override;
  // Runs each action in list order.
  virtual void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj);
  // The event's form: the action list, then the Int32 settings flag and the settings. Raises
  // on stream errors; false for a record that cannot be read meaningfully.
  virtual bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  virtual bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);

  TSlideShowObjectEventActionList* Actions() const noexcept { return FActions; }
  TProperties* Properties() const noexcept { return FProperties; }
  void FreeActions();

 protected:
  TSlideShowObjectEventActionList* FActions = nullptr;  // owned, nil without actions
  TProperties* FProperties = nullptr;                   // owned
};

class TSlideShowObjectEventObjectStarted : public TSlideShowObjectEvent {
  QB_CLASS(TSlideShowObjectEventObjectStarted, TSlideShowObjectEvent)
 public:
  static std::string Caption() { return LoadResString(SEventObjectStartedCaption); }
  static std::string Description() { return LoadResString(SEventObjectStartedDescription); }
};

class TSlideShowObjectEventObjectFinished : public TSlideShowObjectEvent {
  QB_CLASS(TSlideShowObjectEventObjectFinished, TSlideShowObjectEvent)
 public:
  static std::string Caption() { return LoadResString(SEventObjectFinishedCaption); }
  static std::string Description() { return LoadResString(SEventObjectFinishedDescription); }
};

// Fires once per playback when the show time reaches the object's start plus StartTime.
class TSlideShowObjectEventTimer : public TSlideShowObjectEvent {
  QB_CLASS(TSlideShowObjectEventTimer, TSlideShowObjectEvent)
 public:
  static std::string Caption() { return LoadResString(SEventTimerCaption); }
  void AssignEventData(TSlideShowObjectEvent* Source) override;
  // Runs the actions when not yet executed and the player's show time has reached the
  // object's start time plus StartTime; then Executed becomes true.
  void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj) override;
  // After the event form, StartTime as Int32 (records without it read -1).
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  int32_t StartTime = -1;  // ms after the object's start
  bool Executed = false;
};

// The used events of a playable object (owns them).
class TSlideShowObjectEventList : public TObjectList<TSlideShowObjectEvent> {
  QB_CLASS(TSlideShowObjectEventList, TObjectList<TSlideShowObjectEvent>)
 public:
  explicit TSlideShowObjectEventList(bool AOwnsObjects = true) : TObjectList(AOwnsObjects) {}

  // Clears; an owning list copies each source event into a new one of the same class, a
  // non-owning list takes the same events.
  virtual void Assign(TSlideShowObjectEventList* Source);
  // The events of exactly that class name that have at least one action, in a new
  // non-owning list (nil when there are none, and then false).
  virtual bool CheckEvent(const MetaClass& EventClass, TSlideShowObjectEventList*& List);
  // CheckEvent, then Execute of each found event; whether any matched.
  virtual bool CheckEventAndExecute(const MetaClass& EventClass, IBaseSlideShowPlayer* Player,
                                    TSlideShowObject* Obj);
  // Int32 count, then per event a sub-chunk with the class name and the event's form. Reading
  // skips entries whose class is unknown or no event kind; false only when the stream broke.
  virtual bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  virtual bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);
  bool ValidIndex(int32_t Index) const noexcept { return Index >= 0 && Index < Count(); }

  // The same forms, raising on stream errors.
  void WriteEntries(TKVFStreamWinTypes& KVF);
  void ReadEntries(TKVFStreamWinTypes& KVF);
};

// The actions of one event (owns them).
class TSlideShowObjectEventActionList : public TObjectList<TSlideShowObjectEventAction> {
  QB_CLASS(TSlideShowObjectEventActionList, TObjectList<TSlideShowObjectEventAction>)
 public:
  explicit TSlideShowObjectEventActionList(bool AOwnsObjects = true) : TObjectList(AOwnsObjects) {}

  virtual void Assign(TSlideShowObjectEventActionList* Source);
  virtual bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  virtual bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);
  bool ValidIndex(int32_t Index) const noexcept { return Index >= 0 && Index < Count(); }

  void WriteEntries(TKVFStreamWinTypes& KVF);
  void ReadEntries(TKVFStreamWinTypes& KVF);
};

// Registers the three event kinds (started, finished, timer) with the plug-in registry and by
// class name; the action kinds register with their own unit.
extern Unit SlideShowObjectEventsUnit;

}  // namespace qb
