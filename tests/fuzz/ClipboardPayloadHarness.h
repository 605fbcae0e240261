#pragma once
// Reads untrusted bytes as the program's clipboard and drag payloads: the object-list payload
// (as another program may have put it on the clipboard), the file-drop block, and the reference
// payloads of this program. Reading never crashes, never hangs and allocates no more than the
// bytes can hold: the object count is bounded by the payload's size, ids unknown to the process
// are skipped. A broken header raises the chunked stream's error, which is a clean failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"

namespace qb::fuzz {

inline void RunClipboardPayload(const uint8_t* data, std::size_t size) {
  RegisterSlideShowClipboardFormats();
  try {
    Owned<TSlideShowObjectList> list(ReadSlideShowObjectListPayload(data, static_cast<int64_t>(size)));
    // Every object takes at least a chunk header of the payload.
    if (list && list->Count() > static_cast<int32_t>(size / 12 + 1)) std::abort();
  } catch (const Exception&) {
  }
  std::vector<std::string> names;
  DropFilesToFileList(data, size, names);
  QMimeData mime;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const std::string& format : {CF_SLIDESHOWOBJECTREFLIST(), CF_TREECONTROLNODEINFO(), CF_SLIDESHOWPOINTER()})
    mime.setData(QString::fromStdString(format), bytes);
  try {
    Owned<TSlideShowObjectRefDataFormat> refs(New<TSlideShowObjectRefDataFormat>());
    refs->GetData(&mime);
    Owned<TSlideShowObjectList> objects(refs->GetObjects());
    if (objects) objects->Clear();
  } catch (const Exception&) {
  }
  try {
    Owned<TSlideShowTreeControlNodeInfoDataFormat> nodes(New<TSlideShowTreeControlNodeInfoDataFormat>());
    nodes->GetData(&mime);
    Owned<TSlideShowTreeControlNodeInfoList> infos(nodes->GetNodeInfo());
  } catch (const Exception&) {
  }
  try {
    Owned<TSlideShowPointerDataFormat> pointer(New<TSlideShowPointerDataFormat>());
    pointer->GetData(&mime);
    (void)pointer->GetSlideShow();
  } catch (const Exception&) {
  }
}

}  // namespace qb::fuzz
