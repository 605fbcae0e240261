/*
 * Mixes sounds in software and hands 16-bit blocks to an SDL device, a pacing thread, or a caller
 * that drives time itself. Callers hold plain numbers as handles, which tables turn into shared
 * objects. Files and user callbacks deliver float frames: samples are decoded whole, while streams
 * pass through a ring that a read-ahead thread or the caller's update fills and MixBlock drains.
 * The mix lock guards channels and DSP taps; decoding stays outside it so that a slow source does
 * not stall the output. Output and format are chosen before System_Init, and sounds are created
 * after it.
 */
#include "platform/sound/SoundLayer.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/RegularFiles.h"
#include "platform/Threads.h"
#include "platform/sound/detail/Decoders.h"
#include "platform/sound/detail/Id3Tags.h"

namespace qb::snd {
namespace {

// The ID3 tags of a source: the ID3v2 tag at its start and the ID3v1 tag in its last 128
// bytes. The source is left at its start.
std::vector<detail::Id3Tag> ReadTags(SoundInput& Input) {
  std::vector<detail::Id3Tag> tags;
  uint8_t header[10];
  if (Input.Seek(0, SEEK_SET) == 0 && Input.Read(header, 10) == 10) {
    // The ten header bytes are read first because they announce how long the tag is. A size of 10
    // or less leaves no body to read, and the upper limit keeps a damaged size field from deciding
    // how much memory is allocated.
    const uint32_t size = detail::Id3v2TagSize(header, 10);
    if (size > 10 && size <= detail::ID3V2_MAX_TAG_SIZE) {
      std::vector<uint8_t> head(size);
      std::memcpy(head.data(), header, 10);
      const int64_t got = Input.Read(head.data() + 10, size - 10);
      // A file cut off inside its tag is still parsed: the length passed on is what was really
      // read, the 10 header bytes plus got, not the announced size.
      if (got > 0) tags = detail::ReadId3v2Tags(head.data(), 10 + static_cast<size_t>(got));
    }
  }
  const int64_t total = Input.Size();
  if (total >= 128 && Input.Seek(total - 128, SEEK_SET) == total - 128) {
    uint8_t tail[128];
    if (Input.Read(tail, 128) == 128) {
      std::vector<detail::Id3Tag> v1 = detail::ReadId3v1Tags(tail, 128);
      // ID3v1 tags go behind the ID3v2 ones, so Sound_GetTag with index 0 finds the ID3v2 entry
      // first when both carry the same name.
      tags.insert(tags.end(), v1.begin(), v1.end());
    }
  }
  Input.Seek(0, SEEK_SET);
  return tags;
}

using detail::Decoder;
using detail::PcmConverter;

// ---- handles --------------------------------------------------------------------------------

std::atomic<uintptr_t> gNextId{0x1000};

// Maps handle numbers to shared objects. A handle is only looked up, never dereferenced, so a
// stale or foreign one gives null instead of touching freed memory. The shared_ptr from Get keeps
// the object alive through the caller's work even if another thread takes it out of the table
// meanwhile.
template <class T>
class HandleTable {
 public:
  uintptr_t Add(std::shared_ptr<T> Obj) {
    // One counter serves the four tables, so a sound's number is not found among the channels, and
    // a released number is not handed out again. The sequence is 0x1000, 0x1010, 0x1020 and so on;
    // 0 stays free, which lets StreamChannel use it for "no channel".
    const uintptr_t id = gNextId.fetch_add(0x10);
    std::lock_guard lock(FMutex);
    FMap.emplace(id, std::move(Obj));
    return id;
  }
  std::shared_ptr<T> Get(const void* Handle) {
    std::lock_guard lock(FMutex);
    auto it = FMap.find(reinterpret_cast<uintptr_t>(Handle));
    return it == FMap.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> Take(uintptr_t Id) {
    std::lock_guard lock(FMutex);
    auto it = FMap.find(Id);
    if (it == FMap.end()) return nullptr;
    // Moved out before the erase, so that if this was the last reference the object's destructor
    // runs in the caller and not under the table's lock.
    std::shared_ptr<T> obj = std::move(it->second);
    FMap.erase(it);
    return obj;
  }

 private:
  std::mutex FMutex;
  std::unordered_map<uintptr_t, std::shared_ptr<T>> FMap;
};

struct SystemImpl;
struct SoundImpl;
struct ChannelImpl;
struct DSPImpl;

// The tables are function-local statics, built on first use, so a call made during another static
// object's construction finds them ready.
HandleTable<SystemImpl>& Systems() {
  static HandleTable<SystemImpl> t;
  return t;
}
HandleTable<SoundImpl>& Sounds() {
  static HandleTable<SoundImpl> t;
  return t;
}
HandleTable<ChannelImpl>& Channels() {
  static HandleTable<ChannelImpl> t;
  return t;
}
HandleTable<DSPImpl>& Dsps() {
  static HandleTable<DSPImpl> t;
  return t;
}

// The pointer type only gives callers type checking; the value is a table number and points at
// nothing.
template <class H>
H* ToHandle(uintptr_t Id) {
  return reinterpret_cast<H*>(Id);
}

// ---- settings -------------------------------------------------------------------------------

std::mutex gSettingsMutex;
// The opener and the sound font path are guarded by gSettingsMutex. Readers copy them out, so the
// lock is not held while the copy is in use.
SoundOpener gOpener;
std::string gSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
std::atomic<bool> gLoadFails{false};

// ---- sources --------------------------------------------------------------------------------

// Decoded frames waiting for the mixer; grows when a producer delivers more than it asked for.
class FrameRing {
 public:
  void Reset(int Channels, size_t CapacityFrames) {
    FCh = Channels;
    FBuf.assign(CapacityFrames * static_cast<size_t>(Channels), 0.0f);
    FHead = FCount = 0;
  }
  size_t Count() const noexcept { return FCount; }
  // Counted in frames, while FBuf counts samples: 48000 floats of stereo hold 24000 frames.
  size_t Capacity() const noexcept { return FCh ? FBuf.size() / FCh : 0; }
  void Clear() noexcept { FHead = FCount = 0; }
  // Writes behind the newest frame, in two pieces when the free space wraps. With capacity 8, head
  // 3 and count 3 the tail is 6, so pushing 4 frames puts two at 6 and 7 and two at 0 and 1.
  void Push(const float* Data, size_t Frames) {
    if (FCount + Frames > Capacity()) Grow(FCount + Frames);
    const size_t cap = Capacity();
    size_t tail = (FHead + FCount) % cap;
    for (size_t done = 0; done < Frames;) {
      const size_t n = std::min(Frames - done, cap - tail);
      std::memcpy(FBuf.data() + tail * FCh, Data + done * FCh, n * FCh * sizeof(float));
      done += n;
      tail = (tail + n) % cap;
    }
    FCount += Frames;
  }
  // Returns fewer frames than asked for when the ring runs dry and leaves the rest of Out
  // untouched, so the caller has to work with the returned count.
  size_t Pop(float* Out, size_t Frames) {
    const size_t cap = Capacity();
    const size_t want = std::min(Frames, FCount);
    for (size_t done = 0; done < want;) {
      const size_t n = std::min(want - done, cap - FHead);
      std::memcpy(Out + done * FCh, FBuf.data() + FHead * FCh, n * FCh * sizeof(float));
      done += n;
      FHead = (FHead + n) % cap;
    }
    FCount -= want;
    return want;
  }

 private:
  // At least doubles the ring, so repeated overshoots do not reallocate each time: with 23000 of
  // 24000 frames in use, pushing 4800 needs 27800 and gets 48000. Pop unrolls the old content to
  // the start of the new buffer and counts FCount down to 0, which is why head and count are set
  // again after the swap.
  void Grow(size_t Frames) {
    std::vector<float> next(std::max(Frames, Capacity() * 2) * FCh);
    const size_t n = Pop(next.data(), FCount);
    FBuf.swap(next);
    FHead = 0;
    FCount = n;
  }
  int FCh = 1;
  std::vector<float> FBuf;
  size_t FHead = 0, FCount = 0;
};

// Either a sample, with its frames in Data, or a stream, fed by Source or by the Read callback.
// Where both locks are needed, DecodeMutex is taken before RingMutex. The mixer takes only
// RingMutex, so it waits for a copy at most and not for a decoder.
struct SoundImpl {
  uintptr_t Id = 0;
  std::weak_ptr<SystemImpl> Sys;
  uint32_t Mode = 0;
  bool Stream = false;
  bool Loop = false;
  bool User = false;
  int Chans = 2;        // channels of the decoded frames
  int NativeRate = 44100;
  int MixRate = 44100;
  // Negative while the length is unknown; range checks on seeks and the wrapping of loop positions
  // are skipped then.
  int64_t LengthFrames = -1;   // at the mixer's rate
  uint32_t UserLengthBytes = LENGTH_UNKNOWN;
  int UserFormat = FORMAT_PCM16;
  int UserChannels = 2;
  // Atomic, so a read callback on another thread can fetch it without taking a lock.
  std::atomic<void*> UserData{nullptr};
  std::vector<detail::Id3Tag> Tags;
  // Sample: all frames.
  std::vector<float> Data;
  // Stream: the source, guarded by DecodeMutex (held by whoever reads or seeks it).
  std::mutex DecodeMutex;
  bool Released = false;  // under DecodeMutex: no source read starts any more
  std::unique_ptr<Decoder> Source;
  PcmReadCallback Read = nullptr;
  PcmSetPosCallback SetPos = nullptr;
  std::unique_ptr<PcmConverter> Converter;
  std::vector<uint8_t> UserBuffer;
  uint32_t UserChunkBytes = 0;
  // Position in the user's data, in bytes. FillStream subtracts it from UserLengthBytes to find
  // the end, so a seek has to set it too.
  uint64_t UserBytesRead = 0;
  std::vector<float> Scratch;
  // Stream: the frames ready for the mixer, guarded by RingMutex (held only for copies).
  std::mutex RingMutex;
  FrameRing Ring;
  bool SourceEnded = false;
  int64_t BasePos = 0;   // frame where the ring's content started after the last seek
  int64_t Consumed = 0;  // frames the mixer took since then
  // Under the system's mix lock: the channel that plays the stream.
  uintptr_t StreamChannel = 0;
};

// One playback of a sound. It owns a share of the sound, so the frames stay valid for the mixer
// until the channel has left ChannelList, whatever happens to the sound's handle.
struct ChannelImpl {
  uintptr_t Id = 0;
  std::shared_ptr<SoundImpl> Snd;
  // Under the system's mix lock.
  bool Paused = false;
  float Volume = 1.0f;
  int64_t Pos = 0;  // samples: the next frame
};

// A tap in the mix. It refers to its system weakly while the system's DspList holds the tap
// strongly, so the two do not keep each other alive.
struct DSPImpl {
  uintptr_t Id = 0;
  std::weak_ptr<SystemImpl> Sys;
  DspDescription Desc;
  DSPState State;
  // Under the system's mix lock.
  bool Active = false;
  bool Bypass = false;
};

class Output;

// One mixer with its output and threads. Mix, StreamsMutex, WakeMutex and FramesMutex are not
// nested in one another: each is released before the next is taken. Only RingMutex and the handle
// tables' locks are taken inside Mix, and new code has to keep that direction to avoid a deadlock.
struct SystemImpl : std::enable_shared_from_this<SystemImpl> {
  uintptr_t Id = 0;
  uintptr_t GroupId = 0;
  int32_t OutputType = OUTPUT_AUTODETECT;
  bool SdlStarted = false;
  int32_t Driver = 0;
  int32_t SpeakerMode = SPEAKERMODE_STEREO;
  uint32_t DspLength = 1024;
  int32_t DspCount = 4;
  int32_t Rate = 48000;
  int32_t Format = FORMAT_PCM16;
  int32_t OutCh = 2;
  int32_t MaxInCh = 6;
  int32_t Resampler = 1;
  bool Initialized = false;
  int32_t MaxChannels = 32;
  uint32_t Flags = 0;
  std::string WavFile;

  // The mix lock: channels, DSP taps, the master volume and the mix buffers.
  std::mutex Mix;
  std::vector<std::shared_ptr<ChannelImpl>> ChannelList;
  std::vector<std::shared_ptr<DSPImpl>> DspList;
  float MasterVolume = 1.0f;
  std::vector<float> MixBuf, ChanBuf, DspOut;

  // Streams of this system (weak: a released sound leaves on its own).
  std::mutex StreamsMutex;
  std::vector<std::weak_ptr<SoundImpl>> StreamList;
  std::vector<uintptr_t> SoundIds;

  // The read-ahead thread.
  std::thread ReadAhead;
  std::mutex WakeMutex;
  std::condition_variable WakeCv;
  bool StopReadAhead = false;
  bool WakeFlag = false;

  std::mutex FramesMutex;
  std::condition_variable FramesCv;
  uint64_t FramesOut = 0;

  // Last member, so it goes first: the output's thread or device callback mixes with every
  // member above (the mix lock, the channels, the frame count).
  std::unique_ptr<Output> Out;

  SystemImpl() = default;
  SystemImpl(const SystemImpl&) = delete;
  SystemImpl& operator=(const SystemImpl&) = delete;
  // A system that was never released (its table goes with the process's static objects) stops
  // its output and joins its read-ahead thread before any of its state goes.
  ~SystemImpl() {
    Out.reset();
    {
      std::lock_guard lock(WakeMutex);
      StopReadAhead = true;
    }
    WakeCv.notify_all();
    if (ReadAhead.joinable()) ReadAhead.join();
  }

  // In these two modes time advances only through System_Update, so no thread mixes or reads
  // ahead.
  bool NonRealtime() const noexcept { return OutputType == OUTPUT_NOSOUND_NRT || OutputType == OUTPUT_WAVWRITER_NRT; }
  bool UsesSdl() const noexcept {
    return OutputType == OUTPUT_AUTODETECT || OutputType == OUTPUT_DSOUND || OutputType == OUTPUT_WINMM ||
           OutputType == OUTPUT_WASAPI;
  }
  // Read-ahead per stream: twice the whole output buffering, but at least half a second. The
  // defaults give 1024 * 4 * 2 = 8192 against 48000 / 2 = 24000, so 24000 wins; a block length of
  // 4096 would give 32768.
  size_t RingFrames() const noexcept {
    return std::max<size_t>(static_cast<size_t>(DspLength) * std::max(DspCount, 2) * 2, static_cast<size_t>(Rate) / 2);
  }

  void MixBlock(float* Dest);
  void Pcm16Block(int16_t* Dest);
  void FillStream(SoundImpl& S, size_t TargetFrames);
  void FillStreams(bool OnlyPlaying, size_t TargetFrames);
  void ReadAheadLoop();
  void Wake() {
    {
      std::lock_guard lock(WakeMutex);
      // The flag remembers a wake that arrives while the loop is decoding and nobody waits on the
      // condition variable; a bare notify would be lost then.
      WakeFlag = true;
    }
    WakeCv.notify_one();
  }
  void CountFrames(uint64_t Frames) {
    {
      std::lock_guard lock(FramesMutex);
      // Changed under the mutex that System_WaitOutputFrames waits with, so a waiter cannot miss
      // the change between its test and its sleep.
      FramesOut += Frames;
    }
    FramesCv.notify_all();
  }
};

// ---- outputs --------------------------------------------------------------------------------

class Output {
 public:
  virtual ~Output() = default;
  virtual SResult Start(SystemImpl& Sys) = 0;
  // System_Release calls this, and the thread and SDL outputs call it again from their
  // destructors, so a second call has to do nothing.
  virtual void Stop() = 0;
  // Non-real-time outputs: one block per update.
  virtual void Block(SystemImpl& /*Sys*/) {}
};

// Writes a 16-bit PCM WAV file. The header goes out twice: on Open with a data size of 0 to
// reserve its place, and on Close over the same bytes, once the real size is known. Until Close
// has run, the sizes in the file do not match its content.
class WavFile {
 public:
  ~WavFile() { Close(); }
  bool Open(const std::string& Name, int Channels, int Rate) {
    FFile = std::fopen(Name.c_str(), "wb");
    if (!FFile) return false;
    FChannels = Channels;
    FRate = Rate;
    WriteHeader();
    return true;
  }
  void Write(const int16_t* Data, size_t Frames) {
    if (!FFile) return;
    // The element size is one frame, so fwrite returns whole frames and FBytes grows only by what
    // was written, for instance on a full disk.
    const size_t n = std::fwrite(Data, sizeof(int16_t) * FChannels, Frames, FFile);
    FBytes += n * sizeof(int16_t) * FChannels;
  }
  void Close() {
    if (!FFile) return;
    std::fseek(FFile, 0, SEEK_SET);
    WriteHeader();
    std::fclose(FFile);
    FFile = nullptr;
  }

 private:
  static void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  // The 44-byte header for integer PCM, built byte by byte in little-endian order whatever the
  // machine uses. For 1024 stereo frames FBytes is 4096, so the RIFF size is 36 + 4096 = 4132; at
  // 48000 Hz the byte rate is 48000 * 2 * 2 = 192000.
  void WriteHeader() {
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, static_cast<uint32_t>(36 + FBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, static_cast<uint16_t>(FChannels));
    Put32(h + 24, static_cast<uint32_t>(FRate));
    Put32(h + 28, static_cast<uint32_t>(FRate * FChannels * 2));
    Put16(h + 32, static_cast<uint16_t>(FChannels * 2));
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, static_cast<uint32_t>(FBytes));
    std::fwrite(h, 1, sizeof h, FFile);
    std::fflush(FFile);
  }
  std::FILE* FFile = nullptr;
  int FChannels = 2, FRate = 44100;
  uint64_t FBytes = 0;
};

// Non-real-time: one mixed block per update, written to a WAV file or discarded.
class NrtOutput final : public Output {
 public:
  explicit NrtOutput(bool Wav) : FWav(Wav) {}
  SResult Start(SystemImpl& Sys) override {
    FPcm.resize(static_cast<size_t>(Sys.DspLength) * Sys.OutCh);
    if (FWav && !FFile.Open(Sys.WavFile, Sys.OutCh, Sys.Rate)) return SR_ERR_OUTPUT_INIT;
    return SR_OK;
  }
  void Stop() override { FFile.Close(); }
  // Mixes on the thread that calls System_Update, which has filled the playing streams just
  // before, so the result does not depend on the machine's speed.
  void Block(SystemImpl& Sys) override {
    Sys.Pcm16Block(FPcm.data());
    if (FWav) FFile.Write(FPcm.data(), Sys.DspLength);
  }

 private:
  bool FWav;
  WavFile FFile;
  std::vector<int16_t> FPcm;
};

// Real-time without a device: a thread mixes one block per block time, written to a WAV file
// or discarded.
class ThreadOutput final : public Output {
 public:
  explicit ThreadOutput(bool Wav) : FWav(Wav) {}
  // Joins the thread before the members it uses are destroyed; destroying a std::thread that is
  // still joinable would terminate the process.
  ~ThreadOutput() override { Stop(); }
  SResult Start(SystemImpl& Sys) override {
    if (FWav && !FFile.Open(Sys.WavFile, Sys.OutCh, Sys.Rate)) return SR_ERR_OUTPUT_INIT;
    FSys = &Sys;
    FThread = std::thread([this] { Run(); });
    return SR_OK;
  }
  void Stop() override {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FCv.notify_all();
    if (FThread.joinable()) FThread.join();
    // Closed after the join, when Run can no longer write to the file.
    FFile.Close();
  }

 private:
  void Run() {
    SetThreadName("SoundOutput");
    std::vector<int16_t> pcm(static_cast<size_t>(FSys->DspLength) * FSys->OutCh);
    // Duration of one block: 1024 frames at 48000 Hz are 21333333 ns, about 21.3 ms.
    const auto slice = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * FSys->DspLength / FSys->Rate));
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(FMutex);
    while (!FStop) {
      // Mixing runs without FMutex, so Stop can set its flag at once and then waits for the
      // current block at most.
      lock.unlock();
      FSys->Pcm16Block(pcm.data());
      if (FWav) FFile.Write(pcm.data(), FSys->DspLength);
      lock.lock();
      // The deadline advances from the previous deadline and not from the current time, so the
      // time spent mixing does not slow the pace. After a late block the wait returns at once
      // until the thread has caught up.
      next += slice;
      FCv.wait_until(lock, next, [this] { return FStop; });
    }
  }
  bool FWav;
  WavFile FFile;
  SystemImpl* FSys = nullptr;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FStop = false;
};

// The default SDL device; SDL converts our rate and format to the device's. Systems of the same
// rate and channel count share one device (drivers such as SDL's dummy driver or exclusive ALSA
// devices open only one): its callback sums the blocks of every member, saturating.
class SdlOutput;

// FMutex guards the device list. The member list of an open device changes under FMutex and SDL's
// device lock together, because the callback reads it under SDL's lock alone. The callback must
// not take FMutex: Leave holds that mutex while it waits for the callback to finish.
class SdlHub {
 public:
  // Never destroyed: systems may still leave it while the process's static objects go (a
  // system released from another static object's destructor, or never released at all).
  static SdlHub& Get() {
    static SdlHub* hub = new SdlHub;
    return *hub;
  }
  SResult Join(SdlOutput* Out, int Rate, int Channels, uint32_t Samples);
  void Leave(SdlOutput* Out);

 private:
  // An open SDL device. Its callback reads this object, so closing the device (which stops the
  // callback and waits for a running one to return) comes before its memory goes.
  struct Device {
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() {
      if (Id != 0) SDL_CloseAudioDevice(Id);
    }
    SDL_AudioDeviceID Id = 0;
    int Rate = 0, Channels = 0;
    std::vector<SdlOutput*> Members;  // under SDL's lock of the device
    std::vector<int16_t> Scratch;
    std::vector<int32_t> Sum;
  };
  static void Callback(void* User, Uint8* Stream, int Len);
  std::mutex FMutex;
  std::vector<std::unique_ptr<Device>> FDevices;
};

// Fits SDL's request sizes to the mixer's fixed blocks by keeping the unread rest of a block. With
// 1024 stereo frames a block has 2048 samples; if SDL asks for 2000, the remaining 48 open the
// next request.
class SdlOutput final : public Output {
 public:
  ~SdlOutput() override { Stop(); }
  SResult Start(SystemImpl& Sys) override {
    FSys = &Sys;
    FBlock.resize(static_cast<size_t>(Sys.DspLength) * Sys.OutCh);
    // Marks the block as used up, so the first Fill mixes a fresh one instead of playing the empty
    // buffer.
    FPos = FBlock.size();
    // The system, block and position are set before joining, because SDL's thread may call Fill
    // before Join has returned.
    const SResult r = SdlHub::Get().Join(this, Sys.Rate, Sys.OutCh, Sys.DspLength);
    FJoined = r == SR_OK;
    return r;
  }
  void Stop() override {
    // The flag lets Stop run again from the destructor, and makes it harmless when Start failed to
    // join.
    if (FJoined) SdlHub::Get().Leave(this);
    FJoined = false;
  }
  // Fills Count samples from the mixed blocks (SDL's thread).
  void Fill(int16_t* Out, size_t Count) {
    while (Count > 0) {
      if (FPos == FBlock.size()) {
        FSys->Pcm16Block(FBlock.data());
        FPos = 0;
      }
      const size_t n = std::min(Count, FBlock.size() - FPos);
      std::memcpy(Out, FBlock.data() + FPos, n * sizeof(int16_t));
      FPos += n;
      Out += n;
      Count -= n;
    }
  }

 private:
  SystemImpl* FSys = nullptr;
  bool FJoined = false;
  std::vector<int16_t> FBlock;
  size_t FPos = 0;
};

SResult SdlHub::Join(SdlOutput* Out, int Rate, int Channels, uint32_t Samples) {
  std::lock_guard lock(FMutex);
  // A shared device keeps the buffer size of the system that opened it. The Samples value of later
  // ones is not used, which works because Fill serves requests of any length.
  for (auto& d : FDevices) {
    if (d->Rate == Rate && d->Channels == Channels) {
      SDL_LockAudioDevice(d->Id);
      d->Members.push_back(Out);
      SDL_UnlockAudioDevice(d->Id);
      return SR_OK;
    }
  }
  auto d = std::make_unique<Device>();
  d->Rate = Rate;
  d->Channels = Channels;
  // Entered before the device opens, so the first callback already finds its member. No SDL lock
  // is needed while no callback can run.
  d->Members.push_back(Out);
  SDL_AudioSpec want{};
  want.freq = Rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(Channels);
  // SDL's field has 16 bits, and the largest block length allowed, 65536, would become 0 in it. A
  // smaller device buffer does no harm, since Fill hands out a block in pieces.
  want.samples = static_cast<Uint16>(std::min<uint32_t>(Samples, 32768));
  want.callback = &SdlHub::Callback;
  // The callback keeps this address. It stays valid when FDevices grows, because the vector moves
  // the unique_ptr and not the Device behind it.
  want.userdata = d.get();
  SDL_AudioSpec have{};
  // The last argument, 0, allows no deviation from the wanted format, so SDL converts where the
  // hardware differs and the values in have need no check.
  d->Id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (d->Id == 0) return SR_ERR_OUTPUT_INIT;
  // SDL opens a device paused; this call starts the callbacks.
  SDL_PauseAudioDevice(d->Id, 0);
  FDevices.push_back(std::move(d));
  return SR_OK;
}

void SdlHub::Leave(SdlOutput* Out) {
  std::lock_guard lock(FMutex);
  for (auto it = FDevices.begin(); it != FDevices.end(); ++it) {
    Device& d = **it;
    // SDL's lock waits for a running callback. Once the member is erased under it, no further Fill
    // reaches this output, and its system may be taken apart.
    SDL_LockAudioDevice(d.Id);
    const bool member = std::erase(d.Members, Out) > 0;
    const bool empty = d.Members.empty();
    SDL_UnlockAudioDevice(d.Id);
    if (!member) continue;
    if (empty) FDevices.erase(it);  // ~Device closes it, so its callback has stopped
    return;
  }
}

void SdlHub::Callback(void* User, Uint8* Stream, int Len) {
  auto* d = static_cast<Device*>(User);
  auto* out = reinterpret_cast<int16_t*>(Stream);
  const size_t count = static_cast<size_t>(Len) / sizeof(int16_t);
  // A lone member writes straight into SDL's buffer and needs no summing.
  if (d->Members.size() == 1) {
    d->Members.front()->Fill(out, count);
    return;
  }
  // The zeroed sum also covers a callback that runs after Leave has removed the last member but
  // before the device closes: it plays silence.
  d->Sum.assign(count, 0);
  d->Scratch.resize(count);
  for (SdlOutput* m : d->Members) {
    m->Fill(d->Scratch.data(), count);
    for (size_t i = 0; i < count; ++i) d->Sum[i] += d->Scratch[i];
  }
  // Sums are kept in 32 bits and cut only at the end: 30000 + 10000 = 40000 becomes 32767 instead
  // of wrapping to a negative sample.
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(std::clamp(d->Sum[i], -32768, 32767));
}

// ---- mixing ---------------------------------------------------------------------------------

void SystemImpl::MixBlock(float* Dest) {
  const size_t len = DspLength;
  const int och = OutCh;
  std::vector<uintptr_t> ended;
  bool consumedStream = false;
  {
    std::lock_guard lock(Mix);
    std::fill(Dest, Dest + len * och, 0.0f);
    ChanBuf.resize(len * std::max(och, 2));
    for (const auto& ch : ChannelList) {
      if (ch->Paused) continue;
      SoundImpl& s = *ch->Snd;
      const int sc = s.Chans;
      size_t got = 0;
      bool finished = false;
      if (!s.Stream) {
        const int64_t total = static_cast<int64_t>(s.Data.size() / sc);
        // Copies until the block is full, starting over as often as a looping sample needs. A loop
        // of 300 frames fills a block of 1024 as 300 + 300 + 300 + 124 and leaves Pos at 124. The
        // test for total > 0 keeps an empty looping sample from spinning here for good.
        while (got < len && total > 0) {
          if (ch->Pos >= total) {
            if (!s.Loop) break;
            ch->Pos = 0;
          }
          const size_t n = static_cast<size_t>(std::min<int64_t>(total - ch->Pos, static_cast<int64_t>(len - got)));
          std::memcpy(ChanBuf.data() + got * sc, s.Data.data() + ch->Pos * sc, n * sc * sizeof(float));
          got += n;
          ch->Pos += static_cast<int64_t>(n);
        }
        finished = !s.Loop && ch->Pos >= total;
      } else {
        std::lock_guard ring(s.RingMutex);
        // If the ring runs dry, got is short and the rest of the block stays silent for this
        // channel. Consumed counts only frames really taken, so the reported position stands still
        // during such a gap.
        got = s.Ring.Pop(ChanBuf.data(), len);
        s.Consumed += static_cast<int64_t>(got);
        // An empty ring alone may just mean that the decoder is late; the channel ends only when
        // the source has ended as well.
        finished = s.SourceEnded && s.Ring.Count() == 0;
        consumedStream = true;
      }
      const float v = ch->Volume;
      if (sc == och) {
        const size_t n = got * och;
        for (size_t i = 0; i < n; ++i) Dest[i] += ChanBuf[i] * v;
      } else if (sc == 1) {
        // A mono sound is copied at full strength to every output channel.
        for (size_t f = 0; f < got; ++f) {
          const float x = ChanBuf[f] * v;
          for (int c = 0; c < och; ++c) Dest[f * och + c] += x;
        }
      }
      if (finished) ended.push_back(ch->Id);
    }
    for (uintptr_t id : ended) {
      auto it = std::find_if(ChannelList.begin(), ChannelList.end(), [&](auto& c) { return c->Id == id; });
      if (it != ChannelList.end()) {
        // Cleared together with the removal, so the sound does not go on naming a channel that no
        // longer exists.
        if ((*it)->Snd->StreamChannel == id) (*it)->Snd->StreamChannel = 0;
        ChannelList.erase(it);
      }
    }
    // Applied before the taps, so a tap sees the signal at the volume the listener gets.
    if (MasterVolume != 1.0f) {
      for (size_t i = 0; i < len * och; ++i) Dest[i] *= MasterVolume;
    }
    for (const auto& d : DspList) {
      if (!d->Active || d->Bypass || !d->Desc.read) continue;
      // The tap's output buffer starts as a copy of its input, so a callback that writes nothing
      // lets the signal pass unchanged.
      DspOut.assign(Dest, Dest + len * och);
      // The callback runs with the mix lock held. A call from it into a function that takes this
      // lock, such as a channel or volume function, would wait for itself.
      d->Desc.read(&d->State, Dest, DspOut.data(), static_cast<uint32_t>(len), och, och);
      std::copy(DspOut.begin(), DspOut.end(), Dest);
    }
  }
  // The table usually holds the last reference to an ended channel. Dropping it here, after the
  // mix lock, keeps the freeing of a channel and perhaps of its sound's memory out of the locked
  // part.
  for (uintptr_t id : ended) Channels().Take(id);
  CountFrames(len);
  // Asks for a refill only where a read-ahead thread exists; in the other modes System_Update
  // decodes.
  if (consumedStream && !NonRealtime() && !(Flags & INIT_STREAM_FROM_UPDATE)) Wake();
}

void SystemImpl::Pcm16Block(int16_t* Dest) {
  MixBuf.resize(static_cast<size_t>(DspLength) * OutCh);
  if (NonRealtime() || (Flags & INIT_STREAM_FROM_UPDATE)) {
    // Streams are decoded by the caller's update (non-real-time: before this very block).
  }
  MixBlock(MixBuf.data());
  for (size_t i = 0; i < MixBuf.size(); ++i) {
    // Clamped before the conversion, since a float out of the 16-bit range has no usable result.
    // 0.5 gives 16384, -1.0 gives -32768, and 1.0 would give 32768 and is cut to 32767.
    const float x = std::clamp(MixBuf[i] * 32768.0f, -32768.0f, 32767.0f);
    Dest[i] = static_cast<int16_t>(std::lrint(x));
  }
}

// Decodes the stream's source until its ring holds TargetFrames or the source ended.
void SystemImpl::FillStream(SoundImpl& S, size_t TargetFrames) {
  std::lock_guard decode(S.DecodeMutex);
  if (S.Released) return;
  while (true) {
    size_t have;
    {
      std::lock_guard ring(S.RingMutex);
      if (S.SourceEnded) return;
      have = S.Ring.Count();
    }
    if (have >= TargetFrames) return;
    // At most 4096 frames per pass for a file decoder: with 23000 of 24000 frames present it asks
    // for 1000. A user callback delivers its own chunk size instead, so its ring may end up above
    // the target and grow.
    const size_t want = std::min<size_t>(TargetFrames - have, 4096);
    S.Scratch.clear();
    bool ended = false;
    if (S.User) {
      uint32_t bytes = S.UserChunkBytes;
      if (S.UserLengthBytes != LENGTH_UNKNOWN) {
        // The inner minimum keeps the subtraction from going below zero after a seek past the end.
        // With a length of 10000 bytes, 8000 read and a chunk of 4096, 2000 are left and the last
        // request is for 2000.
        const uint64_t left = S.UserLengthBytes - std::min<uint64_t>(S.UserBytesRead, S.UserLengthBytes);
        if (left == 0) {
          if (S.Loop) {
            S.UserBytesRead = 0;
            continue;
          }
          ended = true;
        }
        bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, left));
      }
      if (!ended) {
        // Cleared first, so bytes the callback leaves unwritten are zero and not a repeat of the
        // previous chunk.
        std::fill(S.UserBuffer.begin(), S.UserBuffer.begin() + bytes, 0);
        // Runs the user's code with DecodeMutex held and the mix lock free. The callback must not
        // seek or release its own sound, since both wait for the mutex this thread already holds.
        const SResult r = S.Read(ToHandle<Sound>(S.Id), S.UserBuffer.data(), bytes);
        // A result other than SR_OK ends the stream, and whatever the callback wrote in that call
        // is dropped.
        if (r != SR_OK) {
          ended = true;
        } else {
          S.UserBytesRead += bytes;
          S.Converter->Convert(S.UserBuffer.data(), bytes, S.Scratch);
        }
      }
    } else {
      S.Scratch.resize(want * S.Chans);
      int64_t n = S.Source->Read(S.Scratch.data(), static_cast<int64_t>(want));
      // A looping file rewinds and reads again within the same pass, so no gap appears at the
      // seam. If the seek fails or the second read gives nothing, the stream ends instead of
      // retrying for good.
      if (n <= 0 && S.Loop && S.Source->SeekFrame(0)) n = S.Source->Read(S.Scratch.data(), static_cast<int64_t>(want));
      if (n <= 0) {
        ended = true;
        n = 0;
      }
      // Cut to the frames really decoded, because the push below takes its frame count from the
      // size of Scratch.
      S.Scratch.resize(static_cast<size_t>(n) * S.Chans);
    }
    std::lock_guard ring(S.RingMutex);
    if (!S.Scratch.empty()) S.Ring.Push(S.Scratch.data(), S.Scratch.size() / S.Chans);
    // Set under the same lock as the last push, so the mixer cannot see the end before it can see
    // the final frames.
    if (ended) {
      S.SourceEnded = true;
      return;
    }
  }
}

// Takes strong references to the live streams first and decodes after the locks are released. A
// sound released meanwhile stays in memory until its turn, where FillStream sees Released and
// returns. Entries whose sound is gone are dropped on the way.
void SystemImpl::FillStreams(bool OnlyPlaying, size_t TargetFrames) {
  std::vector<std::shared_ptr<SoundImpl>> list;
  {
    std::lock_guard lock(StreamsMutex);
    for (auto it = StreamList.begin(); it != StreamList.end();) {
      if (auto s = it->lock()) {
        list.push_back(std::move(s));
        ++it;
      } else {
        it = StreamList.erase(it);
      }
    }
  }
  if (OnlyPlaying) {
    std::lock_guard lock(Mix);
    // Keeps only sounds with at least one channel that is not paused, so a non-real-time update
    // does not read from idle sources.
    std::erase_if(list, [&](const std::shared_ptr<SoundImpl>& s) {
      for (const auto& ch : ChannelList)
        if (ch->Snd == s && !ch->Paused) return false;
      return true;
    });
  }
  for (const auto& s : list) FillStream(*s, TargetFrames);
}

void SystemImpl::ReadAheadLoop() {
  SetThreadName("SoundReadAhead");
  std::unique_lock lock(WakeMutex);
  while (!StopReadAhead) {
    // Cleared before decoding and not after it, so a wake that arrives during the decoding makes
    // the wait below return at once.
    WakeFlag = false;
    lock.unlock();
    FillStreams(false, RingFrames());
    lock.lock();
    // The 20 ms limit is a fallback that tops up the rings without a wake; with at least half a
    // second buffered per stream it leaves ample room.
    WakeCv.wait_for(lock, std::chrono::milliseconds(20), [this] { return StopReadAhead || WakeFlag; });
  }
}

// ---- helpers --------------------------------------------------------------------------------

class LocalFileInput final : public SoundInput {
 public:
  LocalFileInput(std::FILE* F, std::string Path) : FFile(F), FPath(std::move(Path)) {}
  ~LocalFileInput() override { std::fclose(FFile); }
  std::string PlainPath() const override { return FPath; }
  int64_t Read(void* Buffer, int64_t Count) override {
    return static_cast<int64_t>(std::fread(Buffer, 1, static_cast<size_t>(Count), FFile));
  }
  // Returns the new offset, or -1 on failure; ReadTags relies on that when it compares the result
  // with the offset it asked for.
  int64_t Seek(int64_t Offset, int Whence) override {
    if (fseeko(FFile, Offset, Whence) != 0) return -1;
    return ftello(FFile);
  }
  // Measures by seeking to the end and back, so the read position is unchanged for the caller.
  int64_t Size() override {
    const off_t cur = ftello(FFile);
    fseeko(FFile, 0, SEEK_END);
    const off_t size = ftello(FFile);
    fseeko(FFile, cur, SEEK_SET);
    return size;
  }

 private:
  std::FILE* FFile;
  std::string FPath;
};

// Converts a value in the sound's own terms to frames at the mixer's rate. For a 44100 Hz sound in
// a 48000 Hz mix, 500 ms become 24000 frames and 44100 PCM frames become 48000. An unknown unit
// clears Ok and gives 0.
int64_t ToFrames(const SoundImpl& S, uint32_t Value, uint32_t Unit, bool& Ok) {
  Ok = true;
  switch (Unit) {
    case TIMEUNIT_MS: return static_cast<int64_t>(Value) * S.MixRate / 1000;
    case TIMEUNIT_PCM: return static_cast<int64_t>(Value) * S.MixRate / std::max(S.NativeRate, 1);
    case TIMEUNIT_PCMBYTES: {
      // A file counts as 16-bit whatever it holds, so a stereo one has 2 * 2 = 4 bytes per frame;
      // a user sound counts in the format it was created with. The division drops an incomplete
      // frame.
      const int bpf = S.User ? detail::BytesPerSample(S.UserFormat) * S.UserChannels : 2 * S.Chans;
      return static_cast<int64_t>(Value / std::max(bpf, 1)) * S.MixRate / std::max(S.NativeRate, 1);
    }
    default: Ok = false; return 0;
  }
}

// A length or position in the 32 bits of a unit: values beyond them (a MIDI file can announce
// years) answer the largest one below LENGTH_UNKNOWN instead of wrapping round to a short one.
uint32_t SaturatedUnit(__int128 Value) {
  if (Value < 0) return 0;
  return Value >= LENGTH_UNKNOWN ? LENGTH_UNKNOWN - 1 : static_cast<uint32_t>(Value);
}

uint32_t FromFrames(const SoundImpl& S, int64_t Frames, uint32_t Unit, bool& Ok) {
  Ok = true;
  // 128 bits, because a huge frame count times a sample rate may not fit 64; SaturatedUnit brings
  // the result back into range.
  const __int128 frames = Frames;
  switch (Unit) {
    case TIMEUNIT_MS: return SaturatedUnit(frames * 1000 / std::max(S.MixRate, 1));
    case TIMEUNIT_PCM: return SaturatedUnit(frames * S.NativeRate / std::max(S.MixRate, 1));
    case TIMEUNIT_PCMBYTES: {
      const int bpf = S.User ? detail::BytesPerSample(S.UserFormat) * S.UserChannels : 2 * S.Chans;
      // Divided down to whole frames before the multiplication, so the result stays on a frame
      // boundary: 24000 frames at 48000 Hz are 22050 at 44100 Hz, and at 4 bytes each 88200.
      return SaturatedUnit(frames * S.NativeRate / std::max(S.MixRate, 1) * bpf);
    }
    default: Ok = false; return 0;
  }
}

// Current frame of a channel (under the mix lock).
int64_t ChannelFrame(const ChannelImpl& Ch) {
  const SoundImpl& s = *Ch.Snd;
  if (!s.Stream) return Ch.Pos;
  // The sound is only read here, but locking changes the mutex, hence the cast.
  std::lock_guard ring(const_cast<SoundImpl&>(s).RingMutex);
  int64_t pos = s.BasePos + s.Consumed;
  // Consumed keeps growing through the repeats of a loop: with a length of 48000 and 50000 frames
  // taken since the start, the position is 2000.
  if (s.Loop && s.LengthFrames > 0) pos %= s.LengthFrames;
  return pos;
}

// Moves a stream to a frame: the source seeks, the set-position callback hears of it, and the
// frames read ahead are dropped.
SResult SeekStream(SoundImpl& S, int64_t Frame, uint32_t Position, uint32_t PosType, bool Notify) {
  std::lock_guard decode(S.DecodeMutex);
  SResult r = SR_OK;
  if (S.User) {
    // The callback gets the position in the caller's own unit and not the converted frame.
    if (Notify && S.SetPos) r = S.SetPos(ToHandle<Sound>(S.Id), 0, Position, PosType);
    if (S.Converter) S.Converter->Reset();
    const int bpf = detail::BytesPerSample(S.UserFormat) * S.UserChannels;
    // Brings the byte position in line with the target frame, so the remaining length is right
    // afterwards. Frame 48000 of a 48000 Hz mix is native frame 44100 at 44100 Hz, which is byte
    // 176400 for 16-bit stereo.
    S.UserBytesRead = static_cast<uint64_t>(Frame * S.NativeRate / std::max(S.MixRate, 1)) * bpf;
  } else if (S.Source && !S.Source->SeekFrame(Frame)) {
    r = SR_ERR_FILE_COULDNOTSEEK;
  }
  std::lock_guard ring(S.RingMutex);
  S.Ring.Clear();
  // Lets a stream that had reached its end be decoded again.
  S.SourceEnded = false;
  S.BasePos = Frame;
  S.Consumed = 0;
  return r;
}

}  // namespace

// ---- settings -------------------------------------------------------------------------------

void SetSoundOpener(SoundOpener Opener) {
  std::lock_guard lock(gSettingsMutex);
  gOpener = std::move(Opener);
}

std::unique_ptr<SoundInput> OpenLocalSoundFile(const std::string& Path, SResult& Result) {
  // Only a regular file: a FIFO, socket or device would block the open or the decoder.
  const int fd = platform::OpenRegularFile(Path, O_RDONLY);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!f) {
    // Saved before the close below, which may change errno. Something that exists but is no
    // regular file is reported as a bad file, other failures as not found.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    Result = error == platform::ENOTREGULARFILE || error == EISDIR ? SR_ERR_FILE_BAD : SR_ERR_FILE_NOTFOUND;
    return nullptr;
  }
  Result = SR_OK;
  return std::make_unique<LocalFileInput>(f, Path);
}

void SetMidiSoundFont(const std::string& Path) {
  std::lock_guard lock(gSettingsMutex);
  gSoundFont = Path;
}
std::string MidiSoundFont() {
  std::lock_guard lock(gSettingsMutex);
  return gSoundFont;
}

SResult LayerLoad() { return gLoadFails ? SR_ERR_INITIALIZATION : SR_OK; }
void SetLayerLoadFailsForTest(bool Fails) { gLoadFails = Fails; }

// ---- system ---------------------------------------------------------------------------------

SResult System_Create(System** ASystem) {
  if (!ASystem) return SR_ERR_INVALID_PARAM;
  auto sys = std::make_shared<SystemImpl>();
  sys->GroupId = gNextId.fetch_add(0x10);
  // The table holds the owning reference; the caller gets the number alone, so the system lives
  // until System_Release takes it out.
  sys->Id = Systems().Add(sys);
  *ASystem = ToHandle<System>(sys->Id);
  return SR_OK;
}

SResult System_Release(System* ASystem) {
  std::shared_ptr<SystemImpl> sys = Systems().Take(reinterpret_cast<uintptr_t>(ASystem));
  if (!sys) return SR_ERR_INVALID_HANDLE;
  // Stopped before the rest, because the output's thread or callback mixes from the channels,
  // streams and taps taken apart below. This call joins threads, so it must not come from a
  // callback that runs on one of them.
  if (sys->Out) sys->Out->Stop();
  {
    std::lock_guard lock(sys->WakeMutex);
    sys->StopReadAhead = true;
  }
  sys->WakeCv.notify_all();
  if (sys->ReadAhead.joinable()) sys->ReadAhead.join();
  std::vector<std::shared_ptr<ChannelImpl>> channels;
  {
    std::lock_guard lock(sys->Mix);
    channels.swap(sys->ChannelList);
    for (auto& d : sys->DspList) Dsps().Take(d->Id);
    sys->DspList.clear();
  }
  for (auto& c : channels) Channels().Take(c->Id);
  std::vector<uintptr_t> sounds;
  {
    std::lock_guard lock(sys->StreamsMutex);
    sounds.swap(sys->SoundIds);
  }
  for (uintptr_t id : sounds) {
    if (auto s = Sounds().Take(id)) {
      // Waits for a read of this source in progress. After that FillStream returns at once for the
      // sound, so the user's read callback is not called again.
      std::lock_guard decode(s->DecodeMutex);
      s->Released = true;
    }
  }
  sys->Out.reset();
  // SDL counts the starts of a subsystem, so this undoes the one start made by this system and
  // leaves others running. It comes after the output has let go of its device.
  if (sys->SdlStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return SR_OK;
}

SResult System_SetOutput(System* ASystem, int32_t Output) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  // Output, block size and format are fixed once initialised, because the block buffers, rings and
  // converters take their sizes from them.
  if (sys->Initialized) return SR_ERR_INITIALIZED;
  if (Output < OUTPUT_AUTODETECT || Output > OUTPUT_WASAPI) return SR_ERR_INVALID_PARAM;
  if (Output == OUTPUT_UNKNOWN) Output = OUTPUT_AUTODETECT;
  const bool sdl = Output == OUTPUT_AUTODETECT || Output == OUTPUT_DSOUND || Output == OUTPUT_WINMM ||
                   Output == OUTPUT_WASAPI;
  // Started here already, so a machine without usable audio fails on choosing the output, and
  // OutputType keeps its old value. The flag keeps it to one start per system, which
  // System_Release pairs with one quit.
  if (sdl && !sys->SdlStarted) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SR_ERR_OUTPUT_INIT;
    sys->SdlStarted = true;
  }
  sys->OutputType = Output;
  return SR_OK;
}

SResult System_GetOutput(System* ASystem, int32_t* Output) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!Output) return SR_ERR_INVALID_PARAM;
  *Output = sys->OutputType;
  return SR_OK;
}

SResult System_GetNumDrivers(System* ASystem, int32_t* NumDrivers) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!NumDrivers) return SR_ERR_INVALID_PARAM;
  const int32_t t = sys->OutputType;
  *NumDrivers = (t == OUTPUT_WAVWRITER || t == OUTPUT_NOSOUND_NRT || t == OUTPUT_WAVWRITER_NRT) ? 0 : 1;
  return SR_OK;
}

SResult System_GetDriverCaps(System* ASystem, int32_t Id, uint32_t* Caps, int32_t* ControlPanelRate,
                             int32_t* ControlPanelSpeakerMode) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  int32_t n = 0;
  System_GetNumDrivers(ASystem, &n);
  // At least one id is accepted: driver 0 is valid even for outputs that report no drivers.
  if (Id < 0 || Id >= std::max(n, 1)) return SR_ERR_INVALID_PARAM;
  int rate = 44100;
  if (sys->UsesSdl()) {
    SDL_AudioSpec spec{};
    char* name = nullptr;
    // The 44100 above stays in place when SDL cannot name a default device or gives no rate.
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && spec.freq > 0) rate = spec.freq;
    SDL_free(name);
  }
  if (Caps) *Caps = CAPS_OUTPUT_FORMAT_PCM16;
  if (ControlPanelRate) *ControlPanelRate = rate;
  if (ControlPanelSpeakerMode) *ControlPanelSpeakerMode = SPEAKERMODE_STEREO;
  return SR_OK;
}

SResult System_SetDriver(System* ASystem, int32_t Driver) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (sys->Initialized) return SR_ERR_INITIALIZED;
  int32_t n = 0;
  System_GetNumDrivers(ASystem, &n);
  if (Driver < 0 || Driver >= std::max(n, 1)) return SR_ERR_INVALID_PARAM;
  sys->Driver = Driver;
  return SR_OK;
}

SResult System_SetSpeakerMode(System* ASystem, int32_t SpeakerMode) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (sys->Initialized) return SR_ERR_INITIALIZED;
  if (SpeakerMode < SPEAKERMODE_RAW || SpeakerMode > SPEAKERMODE_STEREO) return SR_ERR_INVALID_PARAM;
  sys->SpeakerMode = SpeakerMode;
  return SR_OK;
}

SResult System_GetDSPBufferSize(System* ASystem, uint32_t* BufferLength, int32_t* NumBuffers) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (BufferLength) *BufferLength = sys->DspLength;
  if (NumBuffers) *NumBuffers = sys->DspCount;
  return SR_OK;
}

SResult System_SetDSPBufferSize(System* ASystem, uint32_t BufferLength, int32_t NumBuffers) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (sys->Initialized) return SR_ERR_INITIALIZED;
  // A block may have 1 to 65536 frames. Shorter blocks react sooner but have to be mixed more
  // often: 1024 at 48000 Hz last about 21.3 ms.
  if (BufferLength == 0 || BufferLength > 65536 || NumBuffers < 2) return SR_ERR_INVALID_PARAM;
  sys->DspLength = BufferLength;
  sys->DspCount = NumBuffers;
  return SR_OK;
}

SResult System_SetSoftwareFormat(System* ASystem, int32_t SampleRate, int32_t Format, int32_t NumOutputChannels,
                                 int32_t MaxInputChannels, int32_t Resampler) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (sys->Initialized) return SR_ERR_INITIALIZED;
  if (SampleRate < 8000 || SampleRate > 192000 || NumOutputChannels < 1 || NumOutputChannels > 8) {
    return SR_ERR_INVALID_PARAM;
  }
  if (Format < FORMAT_PCM8 || Format > FORMAT_PCMFLOAT) return SR_ERR_OUTPUT_FORMAT;
  sys->Rate = SampleRate;
  sys->Format = Format;
  sys->OutCh = NumOutputChannels;
  sys->MaxInCh = MaxInputChannels;
  sys->Resampler = Resampler;
  return SR_OK;
}

SResult System_GetSoftwareFormat(System* ASystem, int32_t* SampleRate, int32_t* Format, int32_t* NumOutputChannels,
                                 int32_t* MaxInputChannels, int32_t* Resampler, int32_t* Bits) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (SampleRate) *SampleRate = sys->Rate;
  if (Format) *Format = sys->Format;
  if (NumOutputChannels) *NumOutputChannels = sys->OutCh;
  if (MaxInputChannels) *MaxInputChannels = sys->MaxInCh;
  if (Resampler) *Resampler = sys->Resampler;
  if (Bits) *Bits = 8 * detail::BytesPerSample(sys->Format);
  return SR_OK;
}

SResult System_Init(System* ASystem, int32_t MaxChannels, uint32_t Flags, void* ExtraDriverData) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (sys->Initialized) return SR_ERR_INITIALIZED;
  if (MaxChannels < 0 || MaxChannels > 4093) return SR_ERR_INVALID_PARAM;
  sys->MaxChannels = MaxChannels;
  sys->Flags = Flags;
  const int32_t t = sys->OutputType;
  if (t == OUTPUT_WAVWRITER || t == OUTPUT_WAVWRITER_NRT) {
    // For the WAV outputs the extra data is the file's path as a C string; without one the file
    // goes to TMPDIR, or to /tmp if that is unset or empty.
    if (ExtraDriverData) {
      sys->WavFile = static_cast<const char*>(ExtraDriverData);
    } else {
      const char* tmp = std::getenv("TMPDIR");
      sys->WavFile = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillborne-soundoutput.wav";
    }
  }
  // Needed when System_SetOutput was not called, since the default type uses SDL too.
  if (sys->UsesSdl() && !sys->SdlStarted) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SR_ERR_OUTPUT_INIT;
    sys->SdlStarted = true;
  }
  std::unique_ptr<Output> out;
  switch (t) {
    case OUTPUT_NOSOUND: out = std::make_unique<ThreadOutput>(false); break;
    case OUTPUT_WAVWRITER: out = std::make_unique<ThreadOutput>(true); break;
    case OUTPUT_NOSOUND_NRT: out = std::make_unique<NrtOutput>(false); break;
    case OUTPUT_WAVWRITER_NRT: out = std::make_unique<NrtOutput>(true); break;
    default: out = std::make_unique<SdlOutput>(); break;
  }
  sys->Initialized = true;
  if (!sys->NonRealtime() && !(Flags & INIT_STREAM_FROM_UPDATE)) {
    // Takes a plain pointer: a shared_ptr held by the thread would keep the system alive, and the
    // destructor that stops the thread could not run.
    sys->ReadAhead = std::thread([s = sys.get()] { s->ReadAheadLoop(); });
  }
  // The read-ahead thread starts first, since an output may begin to mix before Start returns.
  const SResult r = out->Start(*sys);
  if (r != SR_OK) {
    sys->Initialized = false;
    {
      std::lock_guard lock(sys->WakeMutex);
      sys->StopReadAhead = true;
    }
    sys->WakeCv.notify_all();
    if (sys->ReadAhead.joinable()) sys->ReadAhead.join();
    // Reset after the join, so another System_Init on the same system starts a read-ahead thread
    // that does not quit at once.
    sys->StopReadAhead = false;
    return r;
  }
  sys->Out = std::move(out);
  return SR_OK;
}

SResult System_Update(System* ASystem) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!sys->Initialized) return SR_ERR_UNINITIALIZED;
  if (sys->NonRealtime()) {
    // Decodes just the one block that is mixed next. One update advances the sound by DspLength
    // frames, so at the defaults about 47 updates make a second.
    sys->FillStreams(true, sys->DspLength);
    sys->Out->Block(*sys);
  } else if (sys->Flags & INIT_STREAM_FROM_UPDATE) {
    sys->FillStreams(false, sys->RingFrames());
  }
  return SR_OK;
}

SResult System_GetVersion(System* ASystem, uint32_t* Version) {
  if (!Systems().Get(ASystem)) return SR_ERR_INVALID_HANDLE;
  if (!Version) return SR_ERR_INVALID_PARAM;
  *Version = SOUND_LAYER_VERSION;
  return SR_OK;
}

SResult System_GetMasterChannelGroup(System* ASystem, ChannelGroup** Group) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!Group) return SR_ERR_INVALID_PARAM;
  if (!sys->Initialized) return SR_ERR_UNINITIALIZED;
  *Group = ToHandle<ChannelGroup>(sys->Id);  // the master group is reached through its system
  return SR_OK;
}

SResult System_CreateSound(System* ASystem, const char* NameOrData, uint32_t Mode, CreateSoundExInfo* ExInfo,
                           Sound** ASound) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!ASound) return SR_ERR_INVALID_PARAM;
  *ASound = nullptr;
  if (!sys->Initialized) return SR_ERR_UNINITIALIZED;
  auto s = std::make_shared<SoundImpl>();
  s->Sys = sys;
  s->Mode = Mode;
  s->Loop = (Mode & MODE_LOOP_NORMAL) != 0;
  s->MixRate = sys->Rate;
  if (Mode & MODE_OPENUSER) {
    // The callback, channel count and rate are required, because the converter and the chunk size
    // below are computed from them. A user sound is a stream even if the mode does not ask for
    // one.
    if (!ExInfo || !ExInfo->pcmreadcallback || ExInfo->numchannels < 1 || ExInfo->defaultfrequency <= 0) {
      return SR_ERR_INVALID_PARAM;
    }
    s->User = true;
    s->Stream = true;
    s->UserFormat = ExInfo->format;
    s->UserChannels = ExInfo->numchannels;
    s->NativeRate = ExInfo->defaultfrequency;
    s->Read = ExInfo->pcmreadcallback;
    s->SetPos = ExInfo->pcmsetposcallback;
    s->UserData = ExInfo->userdata;
    s->Converter = std::make_unique<PcmConverter>(ExInfo->format, ExInfo->numchannels, ExInfo->defaultfrequency,
                                                  sys->Rate, sys->OutCh);
    if (!s->Converter->Ok()) return SR_ERR_FORMAT;
    // The channel count the converter delivers, which may differ from the user's; the ring and the
    // mixer count in this one.
    s->Chans = s->Converter->OutChannelsUsed();
    // Without a size from the caller a chunk is a quarter of 400 ms: 400 * 44100 / 1000 / 4 = 4410
    // frames, or 100 ms.
    const uint32_t chunkFrames = ExInfo->decodebuffersize ? ExInfo->decodebuffersize : 400 * s->NativeRate / 1000 / 4;
    s->UserChunkBytes = chunkFrames * static_cast<uint32_t>(s->Converter->BytesPerFrame());
    s->UserBuffer.resize(s->UserChunkBytes);
    s->UserLengthBytes = ExInfo->length;
    if (ExInfo->length != LENGTH_UNKNOWN && ExInfo->length != 0) {
      // 176400 bytes of 16-bit stereo are 44100 frames, which at 44100 Hz become 48000 frames of a
      // 48000 Hz mix. A length of 0 or unknown leaves LengthFrames at -1.
      s->LengthFrames = static_cast<int64_t>(ExInfo->length / s->Converter->BytesPerFrame()) * sys->Rate / s->NativeRate;
    }
  } else {
    if (!NameOrData) return SR_ERR_INVALID_PARAM;
    const std::string name = NameOrData;
    SResult r = SR_OK;
    std::unique_ptr<SoundInput> input;
    SoundOpener opener;
    {
      std::lock_guard lock(gSettingsMutex);
      // Copied so that the opener runs without the settings lock and may itself call functions
      // that take it.
      opener = gOpener;
    }
    input = opener ? opener(name, r) : OpenLocalSoundFile(name, r);
    // An opener that returns nothing but reports no error counts as file not found, so the caller
    // does not get success without a sound.
    if (!input) return r != SR_OK ? r : SR_ERR_FILE_NOTFOUND;
    // Read before the decoder takes the input over; ReadTags rewinds it, so decoding starts at the
    // beginning.
    s->Tags = ReadTags(*input);
    std::unique_ptr<Decoder> dec =
        detail::OpenFileDecoder(std::move(input), name, sys->Rate, sys->OutCh, (Mode & MODE_ACCURATETIME) != 0, r);
    if (!dec) return r;
    s->Chans = dec->Channels();
    s->NativeRate = dec->NativeRate();
    s->LengthFrames = dec->LengthFrames();
    s->Stream = (Mode & MODE_CREATESTREAM) != 0;
    if (s->Stream) {
      s->Source = std::move(dec);
    } else {
      // A sample is decoded whole into memory: one that would take more than 2 GB (a file can
      // announce years, and a few bytes of MIDI do) is refused as the memory error, before or
      // while it is decoded, as is one whose memory runs out on the way.
      constexpr int64_t kMaxSampleBytes = int64_t{1} << 31;
      // 2 GB divided by 8 bytes per stereo frame are 268435456 frames, about 93 minutes at 48000
      // Hz.
      const int64_t maxFrames = kMaxSampleBytes / static_cast<int64_t>(sizeof(float) * s->Chans);
      if (dec->LengthFrames() > maxFrames) return SR_ERR_MEMORY;
      try {
        std::vector<float> chunk(static_cast<size_t>(16384) * s->Chans);
        int64_t n;
        while ((n = dec->Read(chunk.data(), 16384)) > 0) {
          // Checked again per chunk, because the announced length may be unknown or smaller than
          // what the decoder really delivers.
          if (static_cast<int64_t>(s->Data.size() / s->Chans) + n > maxFrames) return SR_ERR_MEMORY;
          s->Data.insert(s->Data.end(), chunk.begin(), chunk.begin() + n * s->Chans);
        }
      } catch (const std::bad_alloc&) {
        return SR_ERR_MEMORY;
      }
      // The decoded count replaces the announced length, so it matches Data exactly.
      s->LengthFrames = static_cast<int64_t>(s->Data.size() / s->Chans);
    }
  }
  if (s->Stream) s->Ring.Reset(s->Chans, sys->RingFrames());
  // Registered only after the last step that can refuse the sound, so a failed creation leaves no
  // handle behind.
  s->Id = Sounds().Add(s);
  {
    std::lock_guard lock(sys->StreamsMutex);
    sys->SoundIds.push_back(s->Id);
    if (s->Stream) sys->StreamList.push_back(s);
  }
  *ASound = ToHandle<Sound>(s->Id);
  // Wakes the reader now, so the ring fills before the sound is played and the first block has
  // frames to take.
  if (s->Stream && !sys->NonRealtime() && !(sys->Flags & INIT_STREAM_FROM_UPDATE)) sys->Wake();
  return SR_OK;
}

SResult System_PlaySound(System* ASystem, int32_t ChannelId, Sound* ASound, bool Paused, Channel** AChannel) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  auto s = Sounds().Get(ASound);
  if (!s) return SR_ERR_INVALID_HANDLE;
  if (!sys->Initialized) return SR_ERR_UNINITIALIZED;
  if (ChannelId != CHANNEL_FREE) return SR_ERR_INVALID_PARAM;
  // A stream has one source and one ring, so it can play on one channel only. Playing it again
  // removes the old channel and rewinds the source, while a sample can play on several channels at
  // once.
  if (s->Stream) {
    uintptr_t old;
    {
      std::lock_guard lock(sys->Mix);
      old = s->StreamChannel;
      if (old) {
        std::erase_if(sys->ChannelList, [&](auto& c) { return c->Id == old; });
        s->StreamChannel = 0;
      }
    }
    if (old) {
      Channels().Take(old);
      // Done after the mix lock is released, since the seek may wait for a decoder and runs the
      // user's callback.
      SeekStream(*s, 0, 0, TIMEUNIT_PCM, true);
    }
  }
  auto ch = std::make_shared<ChannelImpl>();
  ch->Snd = s;
  ch->Paused = Paused;
  {
    std::lock_guard lock(sys->Mix);
    // Paused channels count towards the limit as well, and a limit of 0 refuses every play.
    if (static_cast<int32_t>(sys->ChannelList.size()) >= sys->MaxChannels) return SR_ERR_CHANNEL_ALLOC;
    // Given its number under the mix lock and before it enters the list, because the mixer uses
    // the Id to remove ended channels.
    ch->Id = Channels().Add(ch);
    sys->ChannelList.push_back(ch);
    if (s->Stream) s->StreamChannel = ch->Id;
  }
  if (AChannel) *AChannel = ToHandle<Channel>(ch->Id);
  return SR_OK;
}

SResult System_CreateDSP(System* ASystem, const DspDescription* Description, DSP** ADSP) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!Description || !ADSP) return SR_ERR_INVALID_PARAM;
  auto d = std::make_shared<DSPImpl>();
  d->Sys = sys;
  // The description is copied, so the caller's structure need not outlive this call. The tap stays
  // silent until System_AddDSP puts it in the list.
  d->Desc = *Description;
  d->Id = Dsps().Add(d);
  d->State.instance = ToHandle<DSP>(d->Id);
  d->State.plugindata = d->Desc.userdata;
  *ADSP = ToHandle<DSP>(d->Id);
  return SR_OK;
}

SResult System_AddDSP(System* ASystem, DSP* ADSP) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  auto d = Dsps().Get(ADSP);
  if (!d) return SR_ERR_INVALID_HANDLE;
  std::lock_guard lock(sys->Mix);
  // Adding a tap twice does not make it run twice; the second call only activates it again.
  if (std::find(sys->DspList.begin(), sys->DspList.end(), d) == sys->DspList.end()) sys->DspList.push_back(d);
  d->Active = true;
  return SR_OK;
}

SResult System_GetChannelsPlaying(System* ASystem, int32_t* ChannelsPlaying) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!ChannelsPlaying) return SR_ERR_INVALID_PARAM;
  std::lock_guard lock(sys->Mix);
  *ChannelsPlaying = static_cast<int32_t>(
      std::count_if(sys->ChannelList.begin(), sys->ChannelList.end(), [](auto& c) { return !c->Paused; }));
  return SR_OK;
}

uint64_t System_WaitOutputFrames(System* ASystem, uint64_t MinFrames, int64_t TimeoutMs) {
  auto sys = Systems().Get(ASystem);
  if (!sys) return 0;
  std::unique_lock lock(sys->FramesMutex);
  // Counts frames mixed since initialisation. The count is returned after a timeout too, so the
  // caller has to compare it with MinFrames to tell the two apart.
  sys->FramesCv.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return sys->FramesOut >= MinFrames; });
  return sys->FramesOut;
}

// ---- sound ----------------------------------------------------------------------------------

SResult Sound_Release(Sound* ASound) {
  auto s = Sounds().Take(reinterpret_cast<uintptr_t>(ASound));
  if (!s) return SR_ERR_INVALID_HANDLE;
  if (auto sys = s->Sys.lock()) {
    std::vector<uintptr_t> gone;
    {
      std::lock_guard lock(sys->Mix);
      for (auto& c : sys->ChannelList)
        if (c->Snd == s) gone.push_back(c->Id);
      // Once the channels have left the list under the mix lock, the mixer no longer touches the
      // sound. Their handles go afterwards, using the numbers gathered above.
      std::erase_if(sys->ChannelList, [&](auto& c) { return c->Snd == s; });
    }
    for (uintptr_t id : gone) Channels().Take(id);
    std::lock_guard lock(sys->StreamsMutex);
    std::erase(sys->SoundIds, s->Id);
  }
  // Waits for a read of the source in progress; none starts afterwards.
  std::lock_guard decode(s->DecodeMutex);
  s->Released = true;
  return SR_OK;
}

SResult Sound_GetLength(Sound* ASound, uint32_t* Length, uint32_t LengthType) {
  auto s = Sounds().Get(ASound);
  if (!s) return SR_ERR_INVALID_HANDLE;
  if (!Length) return SR_ERR_INVALID_PARAM;
  // An unknown length is an answer and not an error, and it is given before the unit is looked at.
  if (s->LengthFrames < 0) {
    *Length = LENGTH_UNKNOWN;
    return SR_OK;
  }
  bool ok;
  *Length = FromFrames(*s, s->LengthFrames, LengthType, ok);
  return ok ? SR_OK : SR_ERR_INVALID_PARAM;
}

SResult Sound_GetNumTags(Sound* ASound, int32_t* NumTags, int32_t* NumTagsUpdated) {
  auto s = Sounds().Get(ASound);
  if (!s) return SR_ERR_INVALID_HANDLE;
  if (NumTags) *NumTags = static_cast<int32_t>(s->Tags.size());
  if (NumTagsUpdated) *NumTagsUpdated = 0;
  return SR_OK;
}

// Without a name each tag matches, and Index counts among the matches only: index 1 with a name
// gives the second tag of that name. The pointers handed out lead into the sound's own tag list,
// so they are valid only as long as the sound exists.
SResult Sound_GetTag(Sound* ASound, const char* Name, int32_t Index, Tag* ATag) {
  auto s = Sounds().Get(ASound);
  if (!s) return SR_ERR_INVALID_HANDLE;
  if (!ATag || Index < 0) return SR_ERR_INVALID_PARAM;
  int32_t seen = 0;
  for (const detail::Id3Tag& t : s->Tags) {
    if (Name && t.Name != Name) continue;
    if (seen++ != Index) continue;
    ATag->type = t.TagType;
    ATag->datatype = t.DataType;
    ATag->name = t.Name.c_str();
    ATag->data = t.Data.data();
    ATag->datalen = static_cast<uint32_t>(t.Data.size());
    ATag->updated = false;
    return SR_OK;
  }
  return SR_ERR_INVALID_PARAM;
}

SResult Sound_GetUserData(Sound* ASound, void** UserData) {
  auto s = Sounds().Get(ASound);
  if (!s) return SR_ERR_INVALID_HANDLE;
  if (!UserData) return SR_ERR_INVALID_PARAM;
  *UserData = s->UserData.load();
  return SR_OK;
}

SResult Sound_SetUserData(Sound* ASound, void* UserData) {
  auto s = Sounds().Get(ASound);
  if (!s) return SR_ERR_INVALID_HANDLE;
  s->UserData = UserData;
  return SR_OK;
}

SResult Sound_GetFormat(Sound* ASound, int32_t* ChannelCount, int32_t* Frequency) {
  auto s = Sounds().Get(ASound);
  if (!s) return SR_ERR_INVALID_HANDLE;
  // A user sound reports the channels it was created with, and a file those of its decoded frames;
  // the rate is the source's own, not the mixer's.
  if (ChannelCount) *ChannelCount = s->User ? s->UserChannels : s->Chans;
  if (Frequency) *Frequency = s->NativeRate;
  return SR_OK;
}

// ---- channel --------------------------------------------------------------------------------

namespace {
// Runs Fn under the mix lock, and only for a channel still in its system's list. The handle lookup
// alone is not enough, since the mixer may end the channel before the lock is taken. Fn must not
// take the mix lock again.
template <class F>
SResult WithChannel(Channel* AChannel, F&& Fn) {
  auto ch = Channels().Get(AChannel);
  if (!ch) return SR_ERR_INVALID_HANDLE;
  auto sys = ch->Snd->Sys.lock();
  if (!sys) return SR_ERR_INVALID_HANDLE;
  std::lock_guard lock(sys->Mix);
  // Ended in the meantime?
  if (std::find(sys->ChannelList.begin(), sys->ChannelList.end(), ch) == sys->ChannelList.end()) {
    return SR_ERR_INVALID_HANDLE;
  }
  return Fn(*sys, *ch);
}
}  // namespace

SResult Channel_Stop(Channel* AChannel) {
  // Taking the handle first means that of two concurrent stops only one succeeds; the other gets
  // the invalid handle result.
  auto ch = Channels().Take(reinterpret_cast<uintptr_t>(AChannel));
  if (!ch) return SR_ERR_INVALID_HANDLE;
  if (auto sys = ch->Snd->Sys.lock()) {
    std::lock_guard lock(sys->Mix);
    std::erase(sys->ChannelList, ch);
    if (ch->Snd->StreamChannel == ch->Id) ch->Snd->StreamChannel = 0;
  }
  return SR_OK;
}

SResult Channel_SetPaused(Channel* AChannel, bool Paused) {
  return WithChannel(AChannel, [&](SystemImpl&, ChannelImpl& c) {
    c.Paused = Paused;
    return SR_OK;
  });
}

SResult Channel_GetPaused(Channel* AChannel, bool* Paused) {
  if (!Paused) return SR_ERR_INVALID_PARAM;
  return WithChannel(AChannel, [&](SystemImpl&, ChannelImpl& c) {
    *Paused = c.Paused;
    return SR_OK;
  });
}

SResult Channel_SetVolume(Channel* AChannel, float Volume) {
  // Checked before the clamp, which would let a NaN through and spoil the whole mix. Other values
  // are cut to 0..1, so 1.5 becomes 1.
  if (!std::isfinite(Volume)) return SR_ERR_INVALID_PARAM;
  return WithChannel(AChannel, [&](SystemImpl&, ChannelImpl& c) {
    c.Volume = std::clamp(Volume, 0.0f, 1.0f);
    return SR_OK;
  });
}

SResult Channel_GetVolume(Channel* AChannel, float* Volume) {
  if (!Volume) return SR_ERR_INVALID_PARAM;
  return WithChannel(AChannel, [&](SystemImpl&, ChannelImpl& c) {
    *Volume = c.Volume;
    return SR_OK;
  });
}

SResult Channel_SetPosition(Channel* AChannel, uint32_t Position, uint32_t PosType) {
  auto ch = Channels().Get(AChannel);
  if (!ch) return SR_ERR_INVALID_HANDLE;
  SoundImpl& s = *ch->Snd;
  bool ok;
  int64_t frame = ToFrames(s, Position, PosType, ok);
  if (!ok) return SR_ERR_INVALID_PARAM;
  // The end itself is a valid target, and with an unknown length no upper limit is checked.
  if (s.LengthFrames >= 0 && frame > s.LengthFrames) return SR_ERR_INVALID_POSITION;
  // Streams bypass WithChannel, because the seek must not run under the mix lock.
  if (s.Stream) return SeekStream(s, frame, Position, PosType, true);
  return WithChannel(AChannel, [&](SystemImpl&, ChannelImpl& c) {
    c.Pos = frame;
    return SR_OK;
  });
}

SResult Channel_GetPosition(Channel* AChannel, uint32_t* Position, uint32_t PosType) {
  if (!Position) return SR_ERR_INVALID_PARAM;
  return WithChannel(AChannel, [&](SystemImpl&, ChannelImpl& c) {
    bool ok;
    *Position = FromFrames(*c.Snd, ChannelFrame(c), PosType, ok);
    return ok ? SR_OK : SR_ERR_INVALID_PARAM;
  });
}

SResult Channel_IsPlaying(Channel* AChannel, bool* IsPlaying) {
  if (!IsPlaying) return SR_ERR_INVALID_PARAM;
  // A paused channel still counts as playing. For an ended one the flag is false and the result is
  // the invalid handle error, so callers can read either.
  const SResult r = WithChannel(AChannel, [&](SystemImpl&, ChannelImpl&) { return SR_OK; });
  *IsPlaying = r == SR_OK;
  return r;
}

// ---- channel group --------------------------------------------------------------------------

SResult ChannelGroup_SetVolume(ChannelGroup* Group, float Volume) {
  // A master group handle carries its system's number, so it is looked up in the table of systems.
  auto sys = Systems().Get(Group);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!std::isfinite(Volume)) return SR_ERR_INVALID_PARAM;
  std::lock_guard lock(sys->Mix);
  sys->MasterVolume = std::clamp(Volume, 0.0f, 1.0f);
  return SR_OK;
}

SResult ChannelGroup_GetVolume(ChannelGroup* Group, float* Volume) {
  auto sys = Systems().Get(Group);
  if (!sys) return SR_ERR_INVALID_HANDLE;
  if (!Volume) return SR_ERR_INVALID_PARAM;
  std::lock_guard lock(sys->Mix);
  *Volume = sys->MasterVolume;
  return SR_OK;
}

// ---- DSP ------------------------------------------------------------------------------------

namespace {
// Changes the tap under its system's mix lock, so a change falls between two blocks. If the system
// is gone, no mixer can be using the tap and Fn runs without a lock.
template <class F>
SResult WithDsp(DSP* ADSP, F&& Fn) {
  auto d = Dsps().Get(ADSP);
  if (!d) return SR_ERR_INVALID_HANDLE;
  if (auto sys = d->Sys.lock()) {
    std::lock_guard lock(sys->Mix);
    return Fn(*d);
  }
  return Fn(*d);
}
}  // namespace

SResult DSP_Release(DSP* ADSP) {
  auto d = Dsps().Take(reinterpret_cast<uintptr_t>(ADSP));
  if (!d) return SR_ERR_INVALID_HANDLE;
  if (auto sys = d->Sys.lock()) {
    std::lock_guard lock(sys->Mix);
    // The lock waits for a block being mixed, so the read callback is not called again once this
    // function has returned.
    std::erase(sys->DspList, d);
  }
  return SR_OK;
}

SResult DSP_SetActive(DSP* ADSP, bool Active) {
  return WithDsp(ADSP, [&](DSPImpl& d) {
    // An inactive tap keeps its place in the list and is skipped by the mixer, so activating it
    // again does not change the order of the taps.
    d.Active = Active;
    return SR_OK;
  });
}

SResult DSP_GetActive(DSP* ADSP, bool* Active) {
  if (!Active) return SR_ERR_INVALID_PARAM;
  return WithDsp(ADSP, [&](DSPImpl& d) {
    *Active = d.Active;
    return SR_OK;
  });
}

SResult DSP_SetBypass(DSP* ADSP, bool Bypass) {
  return WithDsp(ADSP, [&](DSPImpl& d) {
    // Independent of Active: the tap's callback runs only while it is active and not bypassed.
    d.Bypass = Bypass;
    return SR_OK;
  });
}

SResult DSP_GetBypass(DSP* ADSP, bool* Bypass) {
  if (!Bypass) return SR_ERR_INVALID_PARAM;
  return WithDsp(ADSP, [&](DSPImpl& d) {
    *Bypass = d.Bypass;
    return SR_OK;
  });
}

// The user data is fixed at creation, so a tap's read callback may ask for it while the mixer
// holds its lock.
SResult DSP_GetUserData(DSP* ADSP, void** UserData) {
  if (!UserData) return SR_ERR_INVALID_PARAM;
  auto d = Dsps().Get(ADSP);
  if (!d) return SR_ERR_INVALID_HANDLE;
  *UserData = d->Desc.userdata;
  return SR_OK;
}

}  // namespace qb::snd
