#pragma once
// The vocabulary of editor tasks: capabilities, information kinds, the menu-item record, the
// task interfaces and the two attributes by which a task class declares its identity and its
// capabilities.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/CountedObjects.h"
#include "core/StringLists.h"

namespace qb {

enum TTaskCapability : uint8_t {
  tcExecuteSilent = 0,
  tcExecuteDialog = 1,
  tcProvidePropertySheet = 2,
  tcSubTaskOnly = 3,
  tcMenuItem = 4,
  tcSingleTarget = 5,
  tcTaskCapability04 = 6,
  tcTaskCapability05 = 7,
  tcTaskCapability06 = 8,
  tcTaskCapability07 = 9,
  tcTaskCapability08 = 10,
  tcTaskCapability09 = 11,
  tcTaskCapability10 = 12,
  tcTaskCapability11 = 13,
  tcTaskCapability12 = 14,
};

// A set of capabilities, stored in 16 bits (bit n for the capability of ordinal n).
class TTaskCapabilities {
 public:
  constexpr TTaskCapabilities() noexcept = default;
  constexpr TTaskCapabilities(std::initializer_list<TTaskCapability> caps) noexcept {
    for (TTaskCapability c : caps) Include(c);
  }
  static constexpr TTaskCapabilities FromBits(uint16_t bits) noexcept {
    TTaskCapabilities s;
    s.FBits = bits;
    return s;
  }
  constexpr bool Contains(TTaskCapability c) const noexcept { return (FBits >> c) & 1u; }
  constexpr void Include(TTaskCapability c) noexcept { FBits = static_cast<uint16_t>(FBits | (1u << c)); }
  constexpr void Exclude(TTaskCapability c) noexcept { FBits = static_cast<uint16_t>(FBits & ~(1u << c)); }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  constexpr uint16_t Bits() const noexcept { return FBits; }
  constexpr bool operator==(const TTaskCapabilities&) const noexcept = default;

 private:
  uint16_t FBits = 0;
};

enum TTaskInformation : uint8_t { tiTaskName, tiDefaultTask, tiMenuItem, tiSmallIcon };

// The menu-item description of a task. cbSize is set by the caller to the record's size.
struct TTaskMenuItemInfoV1 {
  uint32_t cbSize = sizeof(TTaskMenuItemInfoV1);
  int32_t SmallImageIndex = 0;
  int32_t LargeImageIndex = 0;
  std::string Caption;
  std::string Description;
  int32_t GroupID = 0;
  int32_t GroupPreference = 0;
  int32_t ItemPreference = 0;
  TTaskCapability ExecutionPreference = tcExecuteSilent;
};

// Runs before a task chosen from a menu executes; it may fill in the parameters the task gets.
using TOnExecuteTask = std::function<void(const Guid& ATask, TTaskCapability ExecMode, Ref<IInterface>& Parameters)>;

struct ITask : IInterface {
  QB_INTERFACE(ITask, IInterface, "{85EAA80B-7153-4621-B00A-0E804134213C}")
  virtual Guid GetID() = 0;
  virtual TTaskCapabilities GetCapabilities() = 0;
  virtual bool Execute(TTaskCapability ExecutionMode, IInterface* Params) = 0;
  virtual std::string GetDescription() = 0;
  virtual std::string GetCaption() = 0;
  virtual Ref<IGUIDList> QuerySubTasks() = 0;
};

struct ITaskProvider : IInterface {
  QB_INTERFACE(ITaskProvider, IInterface, "{BFE81A47-021A-46F0-95A0-C73F183EB73A}")
  virtual bool SupportsTask(const Guid& Task) = 0;
  virtual Ref<IGUIDList> QueryTasks() = 0;
};

// Base of the descriptions a class declares about itself.
class TCustomAttribute : public TObject {
  QB_CLASS(TCustomAttribute, TObject)
};

// The identity GUID of a task class.
class TTaskIDAttribute : public TCustomAttribute {
  QB_CLASS(TTaskIDAttribute, TCustomAttribute)
 public:
  // Parses the braced GUID text; malformed text raises EConvertError.
  explicit TTaskIDAttribute(std::string_view ID);
  const Guid& ID() const noexcept { return FGUID; }

 private:
  Guid FGUID;
};

// The capabilities of a task class.
class TTaskCapabilitiesAttribute : public TCustomAttribute {
  QB_CLASS(TTaskCapabilitiesAttribute, TCustomAttribute)
 public:
  explicit TTaskCapabilitiesAttribute(TTaskCapabilities Caps) noexcept : FCaps(Caps) {}
  TTaskCapabilities Capabilities() const noexcept { return FCaps; }

 private:
  TTaskCapabilities FCaps;
};

}  // namespace qb
