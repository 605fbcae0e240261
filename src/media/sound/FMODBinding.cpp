/*
 * Starts the sound layer once per process, hands out one shared lockable reference to it, and
 * turns result codes into logged German messages. GetFMODRef builds the chain of TFMODEx,
 * TFModInstance and TFModRef; loading fills the entry points and registers
 * OpenMediaThroughFileAccess as the layer's opener. Status queries and sound creation copy the
 * global reference through CurrentRef and then take its own lock with TFMODLock. The opener runs
 * the other way, from the layer into this code, and answers with a local file or a stream wrapped
 * as a sound input. Finalisation drops the global reference.
 */
#include "media/sound/FMODBinding.h"

#include <cstdio>
#include <mutex>

#include "core/Logging.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAccess.h"

namespace qb {
namespace {

// The texts of the result codes 0..95 (codes without a text have none).
QB_RESOURCESTRING(SFMODError0, "OK")
QB_RESOURCESTRING(SFMODError1, "Ressource ist bereits gesperrt.")
QB_RESOURCESTRING(SFMODError2, "Ungültiger Aufruf.")
QB_RESOURCESTRING(SFMODError3, "Fehler beim Initialisieren von NTSCSIS oder ASPI.")
QB_RESOURCESTRING(SFMODError4, "Fehler beim Initialisieren des CDDA-Subsystems.")
QB_RESOURCESTRING(SFMODError5, "Ungültiges Gerät.")
QB_RESOURCESTRING(SFMODError6, "Keine Audiotracks vorhanden.")
QB_RESOURCESTRING(SFMODError7, "Keine CD/DVD-Laufwerke vorhanden.")
QB_RESOURCESTRING(SFMODError8, "Keine Disk im Laufwerk.")
QB_RESOURCESTRING(SFMODError9, "Fehler beim Lesen von CDDA-Informationen.")
QB_RESOURCESTRING(SFMODError10, "Kanal kann nicht reserviert werden.")
QB_RESOURCESTRING(SFMODError11, "Kanal wird bereits verwendet.")
QB_RESOURCESTRING(SFMODError12, "COM-Fehler.")
QB_RESOURCESTRING(SFMODError13, "DMA-Fehler.")
QB_RESOURCESTRING(SFMODError14, "DSP-Verbindungsfehler.")
QB_RESOURCESTRING(SFMODError15, "DSP-Formatfehler.")
QB_RESOURCESTRING(SFMODError16, "DSP kann nicht gefunden werden.")
QB_RESOURCESTRING(SFMODError17, "DSP läuft bereits.")
QB_RESOURCESTRING(SFMODError18, "DSP-Einheit besitzt zu viele Verbindungen.")
QB_RESOURCESTRING(SFMODError19, "Fehler beim Lesen aus einer Datei.")
QB_RESOURCESTRING(SFMODError20, "Fehler bei Seek-Operation.")
QB_RESOURCESTRING(SFMODError21, "Medium wurde ausgeworfen.")
QB_RESOURCESTRING(SFMODError22, "Dateieende wurde erreicht.")
QB_RESOURCESTRING(SFMODError23, "Datei wurde nicht gefunden.")
QB_RESOURCESTRING(SFMODError24, "Ein unerwünschter Zugriff auf die Datei ist erfolgt.")
QB_RESOURCESTRING(SFMODError25, "Nicht unterstütztes Datei- oder Audioformat.")
QB_RESOURCESTRING(SFMODError26, "HTTP-Fehler.")
QB_RESOURCESTRING(SFMODError27, "HTTP-Authentifizierungsfehler.")
QB_RESOURCESTRING(SFMODError28, "HTTP-Authentifizierungsfehler (Proxy erforderlich).")
QB_RESOURCESTRING(SFMODError29, "Serverfehler.")
QB_RESOURCESTRING(SFMODError30, "Zeitüberschreitung bei HTTP-Anfrage.")
QB_RESOURCESTRING(SFMODError31, "FMOD wurde nicht korrekt initialisiert.")
QB_RESOURCESTRING(SFMODError32, "FMOD wurde nicht initialisiert.")
QB_RESOURCESTRING(SFMODError33, "Interner Fehler.")
QB_RESOURCESTRING(SFMODError34, "Ungültige Adresse.")
QB_RESOURCESTRING(SFMODError35, "Ungültiger Fließkommawert.")
QB_RESOURCESTRING(SFMODError36, "Ungültiges Handle.")
QB_RESOURCESTRING(SFMODError37, "Ungültiger Parameter.")
QB_RESOURCESTRING(SFMODError38, "Ungültige Position.")
QB_RESOURCESTRING(SFMODError39, "Ungültige Lautsprecherangabe.")
QB_RESOURCESTRING(SFMODError40, "Ungültiger Synchronisierungspunkt")
QB_RESOURCESTRING(SFMODError41, "Ungültiger Vektor.")
QB_RESOURCESTRING(SFMODError42, "Zu viele Sounds in Soundgruppe.")
QB_RESOURCESTRING(SFMODError43, "Nicht genügend Speicher oder Ressourcen.")
QB_RESOURCESTRING(SFMODError44, "Ungültiger Soundmodus.")
QB_RESOURCESTRING(SFMODError45, "Nicht genügend Speicher oder Ressourcen im Sound-RAM.")
QB_RESOURCESTRING(SFMODError46, "Unzulässige 3D-Sound-Operation auf 2D-Sound.")
QB_RESOURCESTRING(SFMODError47, "Unzulässige 2D-Sound-Operation auf 3D-Sound.")
QB_RESOURCESTRING(SFMODError48, "Operation erfordert Hardwareunterstützung.")
QB_RESOURCESTRING(SFMODError49, "Operation erfordert Softwareunterstützung.")
QB_RESOURCESTRING(SFMODError50, "Verbindungsaufbau fehlgeschlagen.")
QB_RESOURCESTRING(SFMODError51, "Windows-Socketfehler.")
QB_RESOURCESTRING(SFMODError52, "Adresse konnte nicht aufgelöst werden.")
QB_RESOURCESTRING(SFMODError53, "Socketoperation konnte nicht abgeschlossen werden.")
QB_RESOURCESTRING(SFMODError54, "Sound ist nicht bereit.")
QB_RESOURCESTRING(SFMODError55, "Soundgerät wird bereits verwendet.")
QB_RESOURCESTRING(SFMODError56, "Fehler beim Erzeugen eines Hardwaresoundpuffers.")
QB_RESOURCESTRING(SFMODError57, "Fehler bei Aufruf einer Soundtreiberfunktion.")
QB_RESOURCESTRING(SFMODError58, "Fehler beim Abrufen der Soundtreiber.")
QB_RESOURCESTRING(SFMODError59, "Soundausgabeformat wird vom Gerät nicht unterstützt.")
QB_RESOURCESTRING(SFMODError60, "Fehler beim Initialisieren des Ausgabegerätes.")
QB_RESOURCESTRING(SFMODError61, "Fehler bei hardwaregestützter Wiedergabe (keine Ressourcen verfügbar).")
QB_RESOURCESTRING(SFMODError62, "Keine Softwarekanäle verfügbar.")
QB_RESOURCESTRING(SFMODError63, "Panning nicht verfügbar.")
QB_RESOURCESTRING(SFMODError64, "Fehler in Drittanbieterplugin.")
QB_RESOURCESTRING(SFMODError65, "Zu viele Plug-in-Instanzen.")
QB_RESOURCESTRING(SFMODError66, "Codec oder Plug-in nicht verfügbar.")
QB_RESOURCESTRING(SFMODError67, "Plug-in-Ressource nicht verfügbar.")
QB_RESOURCESTRING(SFMODError68, "Sound wird noch verwendet.")
QB_RESOURCESTRING(SFMODError70, "Fehler beim Initialisieren des Aufnahmegerätes.")
QB_RESOURCESTRING(SFMODError71, "Fehler bei Hardware-Nachhall.")
QB_RESOURCESTRING(SFMODError72, "Untersound wird bereits verwendet.")
QB_RESOURCESTRING(SFMODError75, "Sound enthält Untersounds.")
QB_RESOURCESTRING(SFMODError76, "Tag existiert nicht.")
QB_RESOURCESTRING(SFMODError77, "Zu viele Eingangskanäle.")
QB_RESOURCESTRING(SFMODError78, "Funktion ist nicht implementiert.")
QB_RESOURCESTRING(SFMODError79, "Soundsystem ist nicht initalisiert.")
QB_RESOURCESTRING(SFMODError80, "Befehl wird nicht unterstützt.")
QB_RESOURCESTRING(SFMODError81, "Fehler beim Aktualisieren des Soundsystems.")
QB_RESOURCESTRING(SFMODError82, "Version des Dateiformats wird nicht unterstützt.")
QB_RESOURCESTRING(SFMODError83, "Ereignis ist fehlgeschlagen.")
QB_RESOURCESTRING(SFMODError84, "Unzulässiger Befehl für Informationsereignis.")
QB_RESOURCESTRING(SFMODError85, "Unerwarteter Fehler bei Ereignisbehandlung.")
QB_RESOURCESTRING(SFMODError86, "Zu viele Streams.")
QB_RESOURCESTRING(SFMODError87, "Ereignis stimmt nicht mit Vorgabe überein.")
QB_RESOURCESTRING(SFMODError88, "Kategorie existiert bereits.")
QB_RESOURCESTRING(SFMODError89, "Ereignis existiert nicht.")

constexpr const ResourceString* FMODErrorTexts[96] = {
    &SFMODError0,
    &SFMODError1,
    &SFMODError2,
    &SFMODError3,
    &SFMODError4,
    &SFMODError5,
    &SFMODError6,
    &SFMODError7,
    &SFMODError8,
    &SFMODError9,
    &SFMODError10,
    &SFMODError11,
    &SFMODError12,
    &SFMODError13,
    &SFMODError14,
    &SFMODError15,
    &SFMODError16,
    &SFMODError17,
    &SFMODError18,
    &SFMODError19,
    &SFMODError20,
    &SFMODError21,
    &SFMODError22,
    &SFMODError23,
    &SFMODError24,
    &SFMODError25,
    &SFMODError26,
    &SFMODError27,
    &SFMODError28,
    &SFMODError29,
    &SFMODError30,
    &SFMODError31,
    &SFMODError32,
    &SFMODError33,
    &SFMODError34,
    &SFMODError35,
    &SFMODError36,
    &SFMODError37,
    &SFMODError38,
    &SFMODError39,
    &SFMODError40,
    &SFMODError41,
    &SFMODError42,
    &SFMODError43,
    &SFMODError44,
    &SFMODError45,
    &SFMODError46,
    &SFMODError47,
    &SFMODError48,
    &SFMODError49,
    &SFMODError50,
    &SFMODError51,
    &SFMODError52,
    &SFMODError53,
    &SFMODError54,
    &SFMODError55,
    &SFMODError56,
    &SFMODError57,
    &SFMODError58,
    &SFMODError59,
    &SFMODError60,
    &SFMODError61,
    &SFMODError62,
    &SFMODError63,
    &SFMODError64,
    &SFMODError65,
    &SFMODError66,
    &SFMODError67,
    &SFMODError68,
    nullptr,
    &SFMODError70,
    &SFMODError71,
    &SFMODError72,
    nullptr,
    nullptr,
    &SFMODError75,
    &SFMODError76,
    &SFMODError77,
    &SFMODError78,
    &SFMODError79,
    &SFMODError80,
    &SFMODError81,
    &SFMODError82,
    &SFMODError83,
    &SFMODError84,
    &SFMODError85,
    &SFMODError86,
    &SFMODError87,
    &SFMODError88,
    &SFMODError89,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Guards only the pointer gFMODRef. Calls into the layer are serialised by the lock of the
// reference itself, taken through TFMODLock.
std::mutex gRefMutex;
// Null until the first GetFMODRef and again after finalisation, so readers go through CurrentRef
// and test the result.
Ref<IFMODRef> gFMODRef;

// A sound source over a stream of the file-access layer (package and container entries).
class TStreamSoundInput final : public snd::SoundInput {
 public:
  // Takes over the stream, which then lives exactly as long as this input.
  explicit TStreamSoundInput(Owned<TStream> AStream) : FStream(std::move(AStream)) {}
  // The stream's Read takes a 32-bit count, so larger requests are capped and come back short:
  // asked for 3,000,000,000 bytes, it requests 2,147,483,647. A caller must go by the returned
  // count, not by the one it asked for.
  int64_t Read(void* Buffer, int64_t Count) override {
    try {
      return FStream->Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX)));
    } catch (...) {
      // The exception ends here, and the caller sees -1 instead, which keeps a failure apart from
      // a read of 0 bytes. Seek and Size report their failures the same way.
      LogSwallowedException("TStreamSoundInput.Read: the sound's data is not read");
      return -1;
    }
  }
  int64_t Seek(int64_t Offset, int Whence) override {
    try {
      // Whatever is neither SEEK_SET nor SEEK_CUR counts from the end, not just SEEK_END.
      const TSeekOrigin origin = Whence == SEEK_SET ? soBeginning : Whence == SEEK_CUR ? soCurrent : soEnd;
      return FStream->Seek(Offset, origin);
    } catch (...) {
      LogSwallowedException("TStreamSoundInput.Seek: the sound's position is not moved");
      return -1;
    }
  }
  int64_t Size() override {
    try {
      return FStream->GetSize();
    } catch (...) {
      LogSwallowedException("TStreamSoundInput.Size: the sound's size is not known");
      return -1;
    }
  }

 private:
  Owned<TStream> FStream;
};

// A library can be loaded more than once through FMOD_Load, but the opener is registered a single
// time for the process; the static flag is shared by all TFMODEx objects.
void InstallOpener() {
  static std::once_flag once;
  std::call_once(once, [] { snd::SetSoundOpener(&OpenMediaThroughFileAccess); });
}


// Shared by ErrCheck and ErrCheckContext so that both log the same form. The code is printed in
// hexadecimal: 23 shows as 17 with leading zeros, followed by "(Datei wurde nicht gefunden.)". A
// code without a text leaves the parentheses empty. Suffix is appended as it is, so the caller
// supplies its own separator.
std::string ErrorLine(FMOD_RESULT Result, const std::string& Suffix) {
  return Format("FMOD-Fehler: %0.08x (%s)%s", static_cast<uint32_t>(Result), GetFMODErrorText(Result), Suffix);
}

}  // namespace

std::unique_ptr<snd::SoundInput> OpenMediaThroughFileAccess(const std::string& Name, snd::SResult& Result) {
  // Names starting with '|' or '?' are never looked up on disk and go straight to the file-access
  // layer, as does an empty name.
  if (!Name.empty() && Name[0] != '|' && Name[0] != '?') {
    const std::string local = platform::LocalFullName(Name);
    if (!local.empty()) {
      const std::string found = platform::FindFileIgnoringCase(local);
      // A plain file that exists settles the matter: whatever OpenLocalSoundFile returns,
      // including a failure in Result, goes back to the caller without a second try through file
      // access. A directory of that name does not count and falls through.
      if (!found.empty() && platform::FileExistsNotDir(found)) return snd::OpenLocalSoundFile(found, Result);
    }
  }
  // Three outcomes end in the not-found result below: no file-access object, a null stream, or an
  // exception. GetFile receives the name as passed in, not the local form worked out above.
  try {
    if (Ref<IFileAccess> access = GetFileAccess()) {
      if (Owned<TStream> stream = access->GetFile(Name, nullptr)) {
        Result = snd::SR_OK;
        return std::make_unique<TStreamSoundInput>(std::move(stream));
      }
    }
  } catch (...) {
    // A handler that fails to open the entry: the file counts as not found.
    LogSwallowedException("OpenMediaThroughFileAccess: the sound is not opened and counts as not found");
  }
  Result = snd::SR_ERR_FILE_NOTFOUND;
  return nullptr;
}

// ---- TFMODEx --------------------------------------------------------------------------------

TFMODEx::TFMODEx(const std::string& LibraryName) { FMOD_Load(LibraryName); }

// The destructor does no more than FMOD_Unload; sounds or systems still open are not released
// here.
TFMODEx::~TFMODEx() { FMOD_Unload(); }

// Can be called again on a loaded object. The order matters: the handle is cleared first and set
// again only after LayerLoad succeeds, so a failed start leaves Loaded() false and NoSound() true.
FMOD_RESULT TFMODEx::FMOD_Load(const std::string& /*LibraryName*/) {
  FMOD_Unload();
  FNoSound = false;
  // Leaving here skips the opener and all assignments below, so on a new object the entry points
  // stay null. That is what CreateSoundShortPath tests for.
  if (snd::LayerLoad() != snd::SR_OK) {
    FNoSound = true;
    return FMOD_ERR_INITIALIZATION;
  }
  InstallOpener();
  // There is no real module behind this value. It only has to be non-zero for Loaded() to answer
  // true.
  FModuleHandle = 1;
  FMOD_System_Create = &snd::System_Create;
  FMOD_System_Release = &snd::System_Release;
  FMOD_System_SetOutput = &snd::System_SetOutput;
  FMOD_System_GetOutput = &snd::System_GetOutput;
  FMOD_System_GetNumDrivers = &snd::System_GetNumDrivers;
  FMOD_System_GetDriverCaps = &snd::System_GetDriverCaps;
  FMOD_System_SetDriver = &snd::System_SetDriver;
  FMOD_System_SetSpeakerMode = &snd::System_SetSpeakerMode;
  FMOD_System_GetDSPBufferSize = &snd::System_GetDSPBufferSize;
  FMOD_System_SetDSPBufferSize = &snd::System_SetDSPBufferSize;
  FMOD_System_SetSoftwareFormat = &snd::System_SetSoftwareFormat;
  FMOD_System_GetSoftwareFormat = &snd::System_GetSoftwareFormat;
  FMOD_System_Init = &snd::System_Init;
  FMOD_System_Update = &snd::System_Update;
  FMOD_System_GetVersion = &snd::System_GetVersion;
  FMOD_System_GetMasterChannelGroup = &snd::System_GetMasterChannelGroup;
  // Both members have the same function type, so the compiler would not notice a mix-up. The
  // wrapper calls FMOD_System_CreateSoundA; if that also pointed to the wrapper, it would call
  // itself without end.
  FMOD_System_CreateSound = &CreateSoundShortPath;
  FMOD_System_CreateSoundA = &snd::System_CreateSound;
  FMOD_System_PlaySound = &snd::System_PlaySound;
  FMOD_System_CreateDSP = &snd::System_CreateDSP;
  FMOD_System_AddDSP = &snd::System_AddDSP;
  FMOD_System_GetChannelsPlaying = &snd::System_GetChannelsPlaying;
  FMOD_Sound_GetLength = &snd::Sound_GetLength;
  FMOD_Sound_GetNumTags = &snd::Sound_GetNumTags;
  FMOD_Sound_GetTag = &snd::Sound_GetTag;
  FMOD_Sound_GetUserData = &snd::Sound_GetUserData;
  FMOD_Sound_SetUserData = &snd::Sound_SetUserData;
  FMOD_Sound_Release = &snd::Sound_Release;
  FMOD_Channel_Stop = &snd::Channel_Stop;
  FMOD_Channel_SetPaused = &snd::Channel_SetPaused;
  FMOD_Channel_GetPaused = &snd::Channel_GetPaused;
  FMOD_Channel_SetVolume = &snd::Channel_SetVolume;
  FMOD_Channel_GetVolume = &snd::Channel_GetVolume;
  FMOD_Channel_SetPosition = &snd::Channel_SetPosition;
  FMOD_Channel_GetPosition = &snd::Channel_GetPosition;
  FMOD_Channel_IsPlaying = &snd::Channel_IsPlaying;
  FMOD_ChannelGroup_SetVolume = &snd::ChannelGroup_SetVolume;
  FMOD_ChannelGroup_GetVolume = &snd::ChannelGroup_GetVolume;
  FMOD_DSP_SetBypass = &snd::DSP_SetBypass;
  FMOD_DSP_SetActive = &snd::DSP_SetActive;
  FMOD_DSP_GetUserData = &snd::DSP_GetUserData;
  FMOD_DSP_Release = &snd::DSP_Release;
  return FMOD_OK;
}

// Only the handle is reset. The entry points and NoSound keep their values, so Loaded() is the
// test for whether the layer is in use.
FMOD_RESULT TFMODEx::FMOD_Unload() {
  FModuleHandle = 0;
  return FMOD_OK;
}

bool TFMODEx::ErrCheck(FMOD_RESULT Result) {
  if (Result == FMOD_OK) return true;
  LogCategoryError(LogCatFMODEx, ErrorLine(Result, {}));
  return false;
}

// ---- TFModRef -------------------------------------------------------------------------------

HResult TFModRef::QueryInterface(const Guid& iid, void** out) noexcept {
  // Answers IFMODRef here and leaves every other interface to the base class. The cast selects the
  // IFMODRef part of the object, whose address can differ from that of the TLockableObject part.
  if (!out) return E_POINTER;
  if (iid == IFMODRef::IID) {
    *out = static_cast<IFMODRef*>(this);
    // The pointer handed out carries its own count, which the caller has to give back with
    // _Release.
    _AddRef();
    return S_OK;
  }
  return TSwitchableReference::QueryInterface(iid, out);
}

Ref<IFMODRef> TFModRef::ActAsFMODRef() {
  // Held until the returned Ref has been built. Without it the count taken by ActAsInterface could
  // fall back before the new reference exists, and the wrapper could be destroyed on the way out.
  Ref<IInterface> hold = ActAsInterface();
  return Ref<IFMODRef>(static_cast<IFMODRef*>(this));
}

// ---- routines -------------------------------------------------------------------------------

Ref<IFMODRef> GetFMODRef(const std::string& LibraryName) {
  // Held through the whole construction, so two threads making the first call cannot build two
  // layers. The TFMODEx constructor loads the layer under this mutex, and std::mutex is not
  // recursive: nothing run by FMOD_Load may call GetFMODRef or CurrentRef on the same thread.
  std::lock_guard lock(gRefMutex);
  if (!gFMODRef) {
    // The constructor drops the result of FMOD_Load, so a reference is returned even when the
    // layer did not start. Callers find out through FMODLoaded or FMODNoSound.
    auto* fmod = New<TFMODEx>(LibraryName);
    auto* instance = New<TFModInstance>(fmod);
    // Ownership runs inwards: gFMODRef holds the wrapper, the wrapper owns the instance (the true
    // argument), and the instance holds the TFMODEx through its counted FModIntf.
    auto* wrapper = New<TFModRef>(instance, true);
    gFMODRef = wrapper->ActAsFMODRef();
  }
  return gFMODRef;
}

namespace {
// Copies the reference and frees the mutex before the caller takes the layer's lock. The copy
// keeps the wrapper alive even if finalisation clears the global meanwhile. Unlike GetFMODRef, it
// never starts the layer.
Ref<IFMODRef> CurrentRef() {
  std::lock_guard lock(gRefMutex);
  return gFMODRef;
}
}  // namespace

bool FMODLoaded() {
  Ref<IFMODRef> ref = CurrentRef();
  if (!ref) return false;
  // Declared after ref and therefore destroyed before it. TFMODLock keeps a plain pointer, so its
  // Unlock must run while ref still holds the wrapper; the other functions that lock rely on the
  // same order.
  TFMODLock lock(ref.get());
  return lock.FMod()->Loaded();
}

// Having no reference yet also counts as no sound. Loaded() is tested as well because FMOD_Unload
// does not set NoSound.
bool FMODNoSound() {
  Ref<IFMODRef> ref = CurrentRef();
  if (!ref) return true;
  TFMODLock lock(ref.get());
  return !lock.FMod()->Loaded() || lock.FMod()->NoSound();
}

// Context names what was being done and follows the error text after ": "; an empty one adds
// nothing, not even the colon.
bool ErrCheckContext(FMOD_RESULT Result, const std::string& Context) {
  if (Result == FMOD_OK) return true;
  LogCategoryError(LogCatFMODEx, ErrorLine(Result, Context.empty() ? std::string() : ": " + Context));
  return false;
}

bool ErrCheckStore(FMOD_RESULT Result, FMOD_RESULT& Store, const std::string& Context) {
  // Stored before the check and on success too, so Store reflects the latest call and an earlier
  // error in it is overwritten by FMOD_OK.
  Store = Result;
  return ErrCheckContext(Result, Context);
}

std::string GetFMODErrorText(int32_t Code) {
  // The bounds must match the 96 entries of FMODErrorTexts. Inside them, 69, 73, 74 and 90 to 95
  // are null and give an empty string.
  if (Code < 0 || Code > 95) return {};
  return FMODErrorTexts[Code] ? LoadResString(*FMODErrorTexts[Code]) : std::string();
}

FMOD_RESULT CreateSoundShortPath(FMOD_SYSTEM* System, const char* NameOrData, uint32_t Mode,
                                 snd::CreateSoundExInfo* ExInfo, FMOD_SOUND** Sound) {
  // Code that got this function from FMOD_System_CreateSound usually holds the layer's lock
  // already. Taking it again works only because that lock is recursive.
  Ref<IFMODRef> ref = CurrentRef();
  if (!ref) return FMOD_ERR_INITIALIZED;
  TFMODLock lock(ref.get());
  TFMODEx* fmod = lock.FMod();
  // Separates two failures: 32 above means nobody has created the global reference, 31 here means
  // it exists but the layer never started.
  if (!fmod->FMOD_System_CreateSoundA) return FMOD_ERR_INITIALIZATION;
  return fmod->FMOD_System_CreateSoundA(System, NameOrData, Mode, ExInfo, Sound);
}

Unit FMODBindingUnit{"FMODBinding", nullptr, [] {
                       // Declared before the mutex guard so that it is destroyed after it. If this
                       // was the last reference, the wrapper and the layer object are torn down
                       // with gRefMutex already free, and a destructor that reaches CurrentRef
                       // does not deadlock.
                       Ref<IFMODRef> old;
                       std::lock_guard lock(gRefMutex);
                       old.swap(gFMODRef);
                     }};

}  // namespace qb
