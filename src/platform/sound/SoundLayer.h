#pragma once
// The sound layer: our own sound engine in place of a vendor sound library. It decodes files
// through FFmpeg (tracker music through FFmpeg's libopenmpt demuxer, MIDI through libfluidsynth
// with the TimGM6mb sound font), mixes channels itself in float and plays the mix through SDL2,
// writes it to a WAV file, or discards it; the non-real-time outputs mix one block per Update.
//
// The entry points below are plain functions over opaque handles. Every function answers a
// result code whose numbering is the one of the program's German sound error texts (0 = OK).
// Handles of channels are ids: a channel that has ended or was stopped answers
// SR_ERR_INVALID_HANDLE from then on, never touching freed memory.
//
// Threads: the API may be called from any thread. The layer's own threads (the output thread or
// SDL's callback, the stream read-ahead thread) take only the layer's internal locks, held for
// short copies; they never wait on a lock of the caller. A user stream's read callback runs on
// the read-ahead thread (or inside Update with SINIT_STREAM_FROM_UPDATE or a non-real-time
// output); its set-position callback runs inside Channel_SetPosition on the caller's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qb::snd {

using SResult = int32_t;

// Result codes (numbering of the error-text table).
inline constexpr SResult SR_OK = 0;
inline constexpr SResult SR_ERR_CHANNEL_ALLOC = 10;
inline constexpr SResult SR_ERR_FILE_BAD = 19;
inline constexpr SResult SR_ERR_FILE_COULDNOTSEEK = 20;
inline constexpr SResult SR_ERR_FILE_EOF = 22;
inline constexpr SResult SR_ERR_FILE_NOTFOUND = 23;
inline constexpr SResult SR_ERR_FORMAT = 25;
inline constexpr SResult SR_ERR_INITIALIZATION = 31;
inline constexpr SResult SR_ERR_INITIALIZED = 32;
inline constexpr SResult SR_ERR_INTERNAL = 33;
inline constexpr SResult SR_ERR_INVALID_HANDLE = 36;
inline constexpr SResult SR_ERR_INVALID_PARAM = 37;
inline constexpr SResult SR_ERR_INVALID_POSITION = 38;
inline constexpr SResult SR_ERR_MEMORY = 43;
inline constexpr SResult SR_ERR_OUTPUT_FORMAT = 59;
inline constexpr SResult SR_ERR_OUTPUT_INIT = 60;
inline constexpr SResult SR_ERR_UNINITIALIZED = 79;
inline constexpr SResult SR_ERR_UNSUPPORTED = 80;

// The layer's version (4.08.06 in the vendor's numbering the callers check).
inline constexpr uint32_t SOUND_LAYER_VERSION = 0x40806;

// Output types.
inline constexpr int32_t OUTPUT_AUTODETECT = 0;
inline constexpr int32_t OUTPUT_UNKNOWN = 1;
inline constexpr int32_t OUTPUT_NOSOUND = 2;
inline constexpr int32_t OUTPUT_WAVWRITER = 3;
inline constexpr int32_t OUTPUT_NOSOUND_NRT = 4;
inline constexpr int32_t OUTPUT_WAVWRITER_NRT = 5;
inline constexpr int32_t OUTPUT_DSOUND = 6;
inline constexpr int32_t OUTPUT_WINMM = 7;
inline constexpr int32_t OUTPUT_WASAPI = 8;

// Driver capabilities.
inline constexpr uint32_t CAPS_HARDWARE = 0x1;
inline constexpr uint32_t CAPS_HARDWARE_EMULATED = 0x2;
inline constexpr uint32_t CAPS_OUTPUT_FORMAT_PCM16 = 0x10;

// Speaker modes.
inline constexpr int32_t SPEAKERMODE_RAW = 0;
inline constexpr int32_t SPEAKERMODE_MONO = 1;
inline constexpr int32_t SPEAKERMODE_STEREO = 2;

// Sample formats.
inline constexpr int32_t FORMAT_NONE = 0;
inline constexpr int32_t FORMAT_PCM8 = 1;
inline constexpr int32_t FORMAT_PCM16 = 2;
inline constexpr int32_t FORMAT_PCM24 = 3;
inline constexpr int32_t FORMAT_PCM32 = 4;
inline constexpr int32_t FORMAT_PCMFLOAT = 5;

// Sound creation modes.
inline constexpr uint32_t MODE_LOOP_OFF = 0x1;
inline constexpr uint32_t MODE_LOOP_NORMAL = 0x2;
inline constexpr uint32_t MODE_2D = 0x8;
inline constexpr uint32_t MODE_SOFTWARE = 0x40;
inline constexpr uint32_t MODE_CREATESTREAM = 0x80;
inline constexpr uint32_t MODE_CREATESAMPLE = 0x100;
inline constexpr uint32_t MODE_OPENUSER = 0x400;
inline constexpr uint32_t MODE_OPENONLY = 0x2000;
inline constexpr uint32_t MODE_ACCURATETIME = 0x4000;

// Init flags: streams are decoded inside System_Update instead of on the read-ahead thread.
inline constexpr uint32_t INIT_NORMAL = 0;
inline constexpr uint32_t INIT_STREAM_FROM_UPDATE = 0x1;

// Time units.
inline constexpr uint32_t TIMEUNIT_MS = 1;
inline constexpr uint32_t TIMEUNIT_PCM = 2;
inline constexpr uint32_t TIMEUNIT_PCMBYTES = 4;

inline constexpr int32_t CHANNEL_FREE = -1;
inline constexpr uint32_t LENGTH_UNKNOWN = 0xFFFFFFFFu;

// Opaque handles.
struct System;
struct Sound;
struct Channel;
struct ChannelGroup;
struct DSP;

// Tags.
inline constexpr int32_t TAGTYPE_UNKNOWN = 0;
inline constexpr int32_t TAGTYPE_ID3V1 = 1;
inline constexpr int32_t TAGTYPE_ID3V2 = 2;
inline constexpr int32_t TAGDATATYPE_BINARY = 0;
inline constexpr int32_t TAGDATATYPE_INT = 1;
inline constexpr int32_t TAGDATATYPE_FLOAT = 2;
inline constexpr int32_t TAGDATATYPE_STRING = 3;
inline constexpr int32_t TAGDATATYPE_STRING_UTF16 = 4;
inline constexpr int32_t TAGDATATYPE_STRING_UTF16BE = 5;
inline constexpr int32_t TAGDATATYPE_STRING_UTF8 = 6;
inline constexpr int32_t TAGDATATYPE_CDTOC = 7;

struct Tag {
  int32_t type = TAGTYPE_UNKNOWN;
  int32_t datatype = TAGDATATYPE_BINARY;
  const char* name = nullptr;
  const void* data = nullptr;
  uint32_t datalen = 0;
  bool updated = false;
};

// User streams: the read callback fills DataLen bytes of PCM in the sound's format; the
// set-position callback announces a seek.
using PcmReadCallback = SResult (*)(Sound* ASound, void* Data, uint32_t DataLen);
using PcmSetPosCallback = SResult (*)(Sound* ASound, int32_t SubSound, uint32_t Position, uint32_t PosType);

struct CreateSoundExInfo {
  int32_t cbsize = 0;                 // sizeof(CreateSoundExInfo)
  uint32_t length = 0;                // user streams: length in bytes (LENGTH_UNKNOWN: endless)
  int32_t numchannels = 0;
  int32_t defaultfrequency = 0;
  int32_t format = FORMAT_NONE;
  uint32_t decodebuffersize = 0;      // samples per read callback (0: the layer's choice)
  PcmReadCallback pcmreadcallback = nullptr;
  PcmSetPosCallback pcmsetposcallback = nullptr;
  void* userdata = nullptr;
};

// DSP taps: the read callback sees each mixed block (Length frames of InChannels floats) and
// writes its output (pre-filled with the input).
struct DSPState {
  DSP* instance = nullptr;
  void* plugindata = nullptr;
};
using DspReadCallback = SResult (*)(DSPState* State, float* InBuffer, float* OutBuffer, uint32_t Length,
                                    int32_t InChannels, int32_t OutChannels);
struct DspDescription {
  char name[32] = {};
  uint32_t version = 0;
  int32_t channels = 0;
  DspReadCallback read = nullptr;
  void* userdata = nullptr;
};

// Input of the decoder: a readable, seekable byte source. A source with a plain file path is
// opened by FFmpeg directly; other sources are read through their Read and Seek.
class SoundInput {
 public:
  virtual ~SoundInput() = default;
  // The local file to open directly, or empty.
  virtual std::string PlainPath() const { return {}; }
  // Reads up to Count bytes; answers the count (0 at the end), -1 on error.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Moves to Offset from the origin (SEEK_SET, SEEK_CUR, SEEK_END); answers the new position or
  // -1.
  virtual int64_t Seek(int64_t Offset, int Whence) = 0;
  // The size in bytes or -1.
  virtual int64_t Size() = 0;
};
// Opens a sound's name: a source, or nullptr with Result set (SR_ERR_FILE_NOTFOUND, ...).
using SoundOpener = std::function<std::unique_ptr<SoundInput>(const std::string& Name, SResult& Result)>;
// Installs the opener that resolves names (empty: names are local file paths).
void SetSoundOpener(SoundOpener Opener);
// A source over a local file.
std::unique_ptr<SoundInput> OpenLocalSoundFile(const std::string& Path, SResult& Result);

// The MIDI sound font in use (the TimGM6mb package's file; a test may point it elsewhere).
void SetMidiSoundFont(const std::string& Path);
std::string MidiSoundFont();

// The file kinds the decoders play, by file extension (lower case, without the dot), each with
// the FFmpeg demuxer that reads it; MIDI files (no demuxer) go to the synthesiser. The program's
// file dialogs offer every one of them.
struct TPlayedFileKind {
  const char* Extension;
  const char* Demuxer;  // nullptr: MIDI
};
inline constexpr TPlayedFileKind PlayedFileKinds[] = {
    {"wav", "wav"},        {"ogg", "ogg"},        {"mp3", "mp3"},       {"mp2", "mp3"},
    {"aiff", "aiff"},      {"asf", "asf"},        {"wma", "asf"},       {"flac", "flac"},
    {"m4a", "mov"},        {"aac", "aac"},        {"xm", "libopenmpt"}, {"it", "libopenmpt"},
    {"mod", "libopenmpt"}, {"s3m", "libopenmpt"}, {"mid", nullptr},     {"rmi", nullptr}};

// ---- layer lifetime -------------------------------------------------------------------------
// Starts the layer (what loading the library did): SR_OK, or SR_ERR_INITIALIZATION when the
// test hook makes it fail.
SResult LayerLoad();
void SetLayerLoadFailsForTest(bool Fails);

// ---- system ---------------------------------------------------------------------------------
SResult System_Create(System** ASystem);
SResult System_Release(System* ASystem);
SResult System_SetOutput(System* ASystem, int32_t Output);
SResult System_GetOutput(System* ASystem, int32_t* Output);
SResult System_GetNumDrivers(System* ASystem, int32_t* NumDrivers);
SResult System_GetDriverCaps(System* ASystem, int32_t Id, uint32_t* Caps, int32_t* ControlPanelRate,
                             int32_t* ControlPanelSpeakerMode);
SResult System_SetDriver(System* ASystem, int32_t Driver);
SResult System_SetSpeakerMode(System* ASystem, int32_t SpeakerMode);
SResult System_GetDSPBufferSize(System* ASystem, uint32_t* BufferLength, int32_t* NumBuffers);
SResult System_SetDSPBufferSize(System* ASystem, uint32_t BufferLength, int32_t NumBuffers);
SResult System_SetSoftwareFormat(System* ASystem, int32_t SampleRate, int32_t Format, int32_t NumOutputChannels,
                                 int32_t MaxInputChannels, int32_t Resampler);
SResult System_GetSoftwareFormat(System* ASystem, int32_t* SampleRate, int32_t* Format,
                                 int32_t* NumOutputChannels, int32_t* MaxInputChannels, int32_t* Resampler,
                                 int32_t* Bits);
// ExtraDriverData: for the WAV writers the output file name (const char*), else unused.
SResult System_Init(System* ASystem, int32_t MaxChannels, uint32_t Flags, void* ExtraDriverData);
SResult System_Update(System* ASystem);
SResult System_GetVersion(System* ASystem, uint32_t* Version);
SResult System_GetMasterChannelGroup(System* ASystem, ChannelGroup** Group);
SResult System_CreateSound(System* ASystem, const char* NameOrData, uint32_t Mode, CreateSoundExInfo* ExInfo,
                           Sound** ASound);
SResult System_PlaySound(System* ASystem, int32_t ChannelId, Sound* ASound, bool Paused, Channel** AChannel);
SResult System_CreateDSP(System* ASystem, const DspDescription* Description, DSP** ADSP);
SResult System_AddDSP(System* ASystem, DSP* ADSP);
SResult System_GetChannelsPlaying(System* ASystem, int32_t* Channels);

// ---- sound ----------------------------------------------------------------------------------
SResult Sound_Release(Sound* ASound);
SResult Sound_GetLength(Sound* ASound, uint32_t* Length, uint32_t LengthType);
// The ID3 tags of a sound file (ID3v1 and ID3v2 2.2 to 2.4, read by the layer itself).
SResult Sound_GetNumTags(Sound* ASound, int32_t* NumTags, int32_t* NumTagsUpdated);
// The tag at Index (Name nil), or the Index-th tag of that name. Name and data stay valid while
// the sound lives; texts end with their zero (two zero bytes for UTF-16).
SResult Sound_GetTag(Sound* ASound, const char* Name, int32_t Index, Tag* ATag);
SResult Sound_GetUserData(Sound* ASound, void** UserData);
SResult Sound_SetUserData(Sound* ASound, void* UserData);
SResult Sound_GetFormat(Sound* ASound, int32_t* Channels, int32_t* Frequency);

// ---- channel --------------------------------------------------------------------------------
SResult Channel_Stop(Channel* AChannel);
SResult Channel_SetPaused(Channel* AChannel, bool Paused);
SResult Channel_GetPaused(Channel* AChannel, bool* Paused);
SResult Channel_SetVolume(Channel* AChannel, float Volume);
SResult Channel_GetVolume(Channel* AChannel, float* Volume);
SResult Channel_SetPosition(Channel* AChannel, uint32_t Position, uint32_t PosType);
SResult Channel_GetPosition(Channel* AChannel, uint32_t* Position, uint32_t PosType);
SResult Channel_IsPlaying(Channel* AChannel, bool* IsPlaying);

// ---- channel group --------------------------------------------------------------------------
SResult ChannelGroup_SetVolume(ChannelGroup* Group, float Volume);
SResult ChannelGroup_GetVolume(ChannelGroup* Group, float* Volume);

// ---- DSP ------------------------------------------------------------------------------------
SResult DSP_Release(DSP* ADSP);
SResult DSP_SetActive(DSP* ADSP, bool Active);
SResult DSP_GetActive(DSP* ADSP, bool* Active);
SResult DSP_SetBypass(DSP* ADSP, bool Bypass);
SResult DSP_GetBypass(DSP* ADSP, bool* Bypass);
SResult DSP_GetUserData(DSP* ADSP, void** UserData);

// ---- diagnostics for tests ------------------------------------------------------------------
// Frames handed to the real-time output so far; waits (up to TimeoutMs) until at least
// MinFrames have been handed over, answering the count then.
uint64_t System_WaitOutputFrames(System* ASystem, uint64_t MinFrames, int64_t TimeoutMs);

}  // namespace qb::snd
