#pragma once
// The stream forms of the pool's scene collections (objects, lights, 3-D texts, terrains,
// particle systems) in the chunked stream format: the item count, then one versioned sub-chunk
// per item holding its published properties. A reader takes what it knows of each item and skips
// what a newer writer appended; an empty collection is its count 0 alone. Reading appends the
// stored items to the collection (as assigning a collection copies its items).
//
// Stored forms are untrusted: a damaged one raises EKVFError (or the stream's read error) after
// the items read so far; counts are checked against the bytes left, values against their ranges.
#include "direct3d/WPool.h"
#include "streams/chunked/KVFStream.h"

namespace qb::d3d {

void WriteObjects(IKVFStream& S, const TWObjects& C);
void ReadObjects(IKVFStream& S, TWObjects& C);
void WriteLights(IKVFStream& S, const TWLights& C);
void ReadLights(IKVFStream& S, TWLights& C);
void WriteText3Ds(IKVFStream& S, const TWText3Ds& C);
void ReadText3Ds(IKVFStream& S, TWText3Ds& C);
void WriteTerrains(IKVFStream& S, const TWTerrains& C);
void ReadTerrains(IKVFStream& S, TWTerrains& C);
void WriteParticleSystems(IKVFStream& S, const TWParticleSystems& C);
void ReadParticleSystems(IKVFStream& S, TWParticleSystems& C);

// The five in the pool's order (objects, lights, 3-D texts, terrains, particle systems).
void WriteSceneCollections(IKVFStream& S, TWPool& Pool);
void ReadSceneCollections(IKVFStream& S, TWPool& Pool);

}  // namespace qb::d3d
