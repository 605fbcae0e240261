/*
 * Rebuilds a stored record of a retired container class as a TParallelSlideShowObject, reading
 * head, timing and name in the order they lie in the stream.
 */
#include "document/ContainerSlideShowObjectConverter.h"

#include <mutex>

#include "document/ParallelSlideShowObject.h"

namespace qb {

TObject* TContainerSlideShowObjectConverter::DoDeserialize(TKVFStreamWinTypes& Stream, TObject*) {
  return ConvertInto<TParallelSlideShowObject>([&Stream](TParallelSlideShowObject& Chapter) {
    Chapter.SetIsConvertedContainerObject(true);
    bool result = true;
    Chapter.ReadRetiredHead(Stream, result);
    // Skipped once the head has failed, since the stream position is then no longer known to be at
    // the timing.
    if (result) Chapter.ReadRetiredTiming(Stream, result);
    if (!result) return false;
    try {
      Chapter.SetName(Stream.ReadString());
    } catch (const Exception&) {
      result = false;
    }
    return result;
  });
}

void RegisterContainerSlideShowObjectConverter() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDeserializer(TContainerSlideShowObjectConverter::StaticClass()); });
}

}  // namespace qb
