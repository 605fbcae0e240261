#pragma once
// Movement-path presets. A movement path is a rectangle track that moves, turns and resizes a
// picture over time; a combined movement path holds two of them: the movement path proper
// (where on the output the picture goes and how large) and the panning path (which part of the
// picture is shown). Combined paths are stored as small chunked-stream files of their own format:
//
//   header  format 0xF02, file-format version 256, two chunks
//   chunk 256  the movement path      chunk 257  the panning path
//   each: sub-chunk (version 0) with the reference rectangle 0, 0, 1, 1 (four doubles; readers
//         skip it), then sub-chunk (version 0) with the track record.
//
// The movement-path transitions read built-in presets from the program's RCDATA resources,
// named after the transition class in upper case; the editor saves user presets with the
// extension MovementPathsFileExtension. The tangential flag, extrapolation and clipping of the
// tracks are not part of the file.
#include <string>

#include "animation/TimeToVector.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/settings/Properties.h"

namespace qb {

inline constexpr int32_t KVF_FORMAT_MOVEMENT_PATHS = 0xF02;
inline constexpr int32_t KVF_VERSION_MOVEMENT_PATHS = 0x100;
inline constexpr uint32_t KVF_CHUNK_MOVEMENT_PATH = 256;
inline constexpr uint32_t KVF_CHUNK_PANNING_PATH = 257;
// Extension of user preset files, written in the subfolder "Movement" of the presets folder.
inline constexpr const char* MovementPathsFileExtension = "kvFennickMovementPaths";
inline constexpr const char* MovementPathsFolder = "Movement\\";

using TMovementPathTrack = TTimeToVectorAndAngleAndSize<TTimeRect>;

// One path: a rectangle track, owned.
class TMovementPath : public TObject {
  QB_CLASS(TMovementPath, TObject)
 public:
  TMovementPath();

  TMovementPathTrack* TimeToValue() const noexcept { return FTimeToValue.get(); }

  // Key frames and the tangential flag of Source's track.
  virtual void Assign(TMovementPath* Source);
  // Writes the path: the reference-rectangle sub-chunk, then the track sub-chunk. Answers the
  // track's result; a failure of the stream itself is raised (each sub-chunk is closed first).
  virtual bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  // Removes the key frames, then reads the path; false on any failure.
  virtual bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);

  // A new path with Assign(this); the caller owns it.
  Owned<TMovementPath> Clone();
  // A new empty track in place of the present one, so that its settings return to their
  // defaults too.
  void Clear();

 private:
  Owned<TMovementPathTrack> FTimeToValue;
};

// The movement path and the panning path of one preset.
class TCombinedMovementPath : public TObject {
  QB_CLASS(TCombinedMovementPath, TObject)
 public:
  TCombinedMovementPath();

  TMovementPath* PanningPath() const noexcept { return FPanningPath.get(); }
  TMovementPath* MovementPath() const noexcept { return FMovementPath.get(); }

  // Removes the key frames of both tracks.
  void Clear();
  // A new object of this class with Assign(this); the caller owns it.
  Owned<TCombinedMovementPath> Clone();
  // Copies both paths through the file form, then the clipping switch of each track.
  void Assign(TCombinedMovementPath* Source);

  // Writes a preset file. The previous file is replaced only when the new one was written
  // completely; false on any error.
  bool SaveToFile(const std::string& vFileName);
  // Reads a preset file; false on any error (the paths stay as they were).
  bool LoadFromFile(const std::string& vFileName);
  // Writes the preset file (header and both chunks) into the stream; false on any error.
  bool SaveToStream(TStream& Stream);
  bool SaveToStream(IStream* Stream);
  // Reads a preset file from the stream. False on any error; a file of another format, or one
  // that does not load completely, changes nothing.
  bool LoadFromStream(TStream& Stream);
  bool LoadFromStream(IStream* Stream);
  // The two chunks. The panning path is written even when the movement path failed.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  // Visits as many chunks as the header counts: chunk 256 replaces the movement path, chunk 257
  // the panning path, others are skipped; a path without a chunk keeps its content. False for a
  // format other than 0xF02 or when anything fails; the paths change only when all loaded.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);

 private:
  Owned<TMovementPath> FPanningPath;
  Owned<TMovementPath> FMovementPath;
};

// A settings class of movement paths without settings of its own (and without editor pages).
class TMovementPathProperties : public TProperties {
  QB_CLASS(TMovementPathProperties, TProperties)
 public:
  TMovementPathProperties() = default;
  std::string PropertyEditorClassName() override;
};

// Registers the built-in presets in the program's resources and adds one
// TMovementPathProperties to the program's settings (from the after-initialization queue, with
// the category "Grundeinstellungen").
extern Unit MovementPathsUnit;

}  // namespace qb
