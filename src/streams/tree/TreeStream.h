#pragma once
// The tree stream: how a tree level and all its descendants are kept in the chunked stream.
//
//   tree record      sub-chunk { level }
//   level            sub-chunk { int32 count N; N node entries }
//   node entry       sub-chunk { identified-object record }, bool has-children,
//                    then, when true, the children's level
//
// All sub-chunks are unversioned. The identified-object record holds the node's identity GUID
// (16 bytes) and the node's own stream; loading makes the node again through the creator
// registered under that identity. A node that cannot be made again is dropped with its
// subtree, and a newer writer's extra data inside any sub-chunk is passed over.
#include <functional>

#include "streams/chunked/KVFStream.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

// Writes the tree record of List. True only when every node on every level saved itself.
// A failure of the stream ends the open sub-chunks and propagates.
bool SaveTreeItemList(ITreeItemList* List, IKVFStream* Stream);
// Appends the nodes of a tree record to List (nodes already there stay before them) and
// answers true. Damaged data raises (EKVFError, EReadError) after the nodes this call appended
// have been taken out of List again, with the stream's open sub-chunks of the record closed.
// OnDropped, when given, hears the identity of every node that could not be made again (no
// creator is registered for it, or what was made is no tree node), before its record is passed
// over.
bool LoadTreeItemList(ITreeItemList* List, IKVFStream* Stream,
                      const std::function<void(const Guid& Ident)>& OnDropped = nullptr);

}  // namespace qb
