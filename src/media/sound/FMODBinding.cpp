#include "media/sound/FMODBinding.h"

#include <cstdio>
#include <mutex>

#include "core/Logging.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAccess.h"

namespace qb {
namespace {

// The texts of the result codes 0..95 (codes without a text have an empty one).
constexpr ResourceString FMODErrorTexts[96] = {
    {"SFMODError0", "OK"},
    {"SFMODError1", "Ressource ist bereits gesperrt."},
    {"SFMODError2", "Ungültiger Aufruf."},
    {"SFMODError3", "Fehler beim Initialisieren von NTSCSIS oder ASPI."},
    {"SFMODError4", "Fehler beim Initialisieren des CDDA-Subsystems."},
    {"SFMODError5", "Ungültiges Gerät."},
    {"SFMODError6", "Keine Audiotracks vorhanden."},
    {"SFMODError7", "Keine CD/DVD-Laufwerke vorhanden."},
    {"SFMODError8", "Keine Disk im Laufwerk."},
    {"SFMODError9", "Fehler beim Lesen von CDDA-Informationen."},
    {"SFMODError10", "Kanal kann nicht reserviert werden."},
    {"SFMODError11", "Kanal wird bereits verwendet."},
    {"SFMODError12", "COM-Fehler."},
    {"SFMODError13", "DMA-Fehler."},
    {"SFMODError14", "DSP-Verbindungsfehler."},
    {"SFMODError15", "DSP-Formatfehler."},
    {"SFMODError16", "DSP kann nicht gefunden werden."},
    {"SFMODError17", "DSP läuft bereits."},
    {"SFMODError18", "DSP-Einheit besitzt zu viele Verbindungen."},
    {"SFMODError19", "Fehler beim Lesen aus einer Datei."},
    {"SFMODError20", "Fehler bei Seek-Operation."},
    {"SFMODError21", "Medium wurde ausgeworfen."},
    {"SFMODError22", "Dateieende wurde erreicht."},
    {"SFMODError23", "Datei wurde nicht gefunden."},
    {"SFMODError24", "Ein unerwünschter Zugriff auf die Datei ist erfolgt."},
    {"SFMODError25", "Nicht unterstütztes Datei- oder Audioformat."},
    {"SFMODError26", "HTTP-Fehler."},
    {"SFMODError27", "HTTP-Authentifizierungsfehler."},
    {"SFMODError28", "HTTP-Authentifizierungsfehler (Proxy erforderlich)."},
    {"SFMODError29", "Serverfehler."},
    {"SFMODError30", "Zeitüberschreitung bei HTTP-Anfrage."},
    {"SFMODError31", "FMOD wurde nicht korrekt initialisiert."},
    {"SFMODError32", "FMOD wurde nicht initialisiert."},
    {"SFMODError33", "Interner Fehler."},
    {"SFMODError34", "Ungültige Adresse."},
    {"SFMODError35", "Ungültiger Fließkommawert."},
    {"SFMODError36", "Ungültiges Handle."},
    {"SFMODError37", "Ungültiger Parameter."},
    {"SFMODError38", "Ungültige Position."},
    {"SFMODError39", "Ungültige Lautsprecherangabe."},
    {"SFMODError40", "Ungültiger Synchronisierungspunkt"},
    {"SFMODError41", "Ungültiger Vektor."},
    {"SFMODError42", "Zu viele Sounds in Soundgruppe."},
    {"SFMODError43", "Nicht genügend Speicher oder Ressourcen."},
    {"SFMODError44", "Ungültiger Soundmodus."},
    {"SFMODError45", "Nicht genügend Speicher oder Ressourcen im Sound-RAM."},
    {"SFMODError46", "Unzulässige 3D-Sound-Operation auf 2D-Sound."},
    {"SFMODError47", "Unzulässige 2D-Sound-Operation auf 3D-Sound."},
    {"SFMODError48", "Operation erfordert Hardwareunterstützung."},
    {"SFMODError49", "Operation erfordert Softwareunterstützung."},
    {"SFMODError50", "Verbindungsaufbau fehlgeschlagen."},
    {"SFMODError51", "Windows-Socketfehler."},
    {"SFMODError52", "Adresse konnte nicht aufgelöst werden."},
    {"SFMODError53", "Socketoperation konnte nicht abgeschlossen werden."},
    {"SFMODError54", "Sound ist nicht bereit."},
    {"SFMODError55", "Soundgerät wird bereits verwendet."},
    {"SFMODError56", "Fehler beim Erzeugen eines Hardwaresoundpuffers."},
    {"SFMODError57", "Fehler bei Aufruf einer Soundtreiberfunktion."},
    {"SFMODError58", "Fehler beim Abrufen der Soundtreiber."},
    {"SFMODError59", "Soundausgabeformat wird vom Gerät nicht unterstützt."},
    {"SFMODError60", "Fehler beim Initialisieren des Ausgabegerätes."},
    {"SFMODError61", "Fehler bei hardwaregestützter Wiedergabe (keine Ressourcen verfügbar)."},
    {"SFMODError62", "Keine Softwarekanäle verfügbar."},
    {"SFMODError63", "Panning nicht verfügbar."},
    {"SFMODError64", "Fehler in Drittanbieterplugin."},
    {"SFMODError65", "Zu viele Plug-in-Instanzen."},
    {"SFMODError66", "Codec oder Plug-in nicht verfügbar."},
    {"SFMODError67", "Plug-in-Ressource nicht verfügbar."},
    {"SFMODError68", "Sound wird noch verwendet."},
    {"SFMODError69", ""},
    {"SFMODError70", "Fehler beim Initialisieren des Aufnahmegerätes."},
    {"SFMODError71", "Fehler bei Hardware-Nachhall."},
    {"SFMODError72", "Untersound wird bereits verwendet."},
    {"SFMODError73", ""},
    {"SFMODError74", ""},
    {"SFMODError75", "Sound enthält Untersounds."},
    {"SFMODError76", "Tag existiert nicht."},
    {"SFMODError77", "Zu viele Eingangskanäle."},
    {"SFMODError78", "Funktion ist nicht implementiert."},
    {"SFMODError79", "Soundsystem ist nicht initalisiert."},
    {"SFMODError80", "Befehl wird nicht unterstützt."},
    {"SFMODError81", "Fehler beim Aktualisieren des Soundsystems."},
    {"SFMODError82", "Version des Dateiformats wird nicht unterstützt."},
    {"SFMODError83", "Ereignis ist fehlgeschlagen."},
    {"SFMODError84", "Unzulässiger Befehl für Informationsereignis."},
    {"SFMODError85", "Unerwarteter Fehler bei Ereignisbehandlung."},
    {"SFMODError86", "Zu viele Streams."},
    {"SFMODError87", "Ereignis stimmt nicht mit Vorgabe überein."},
    {"SFMODError88", "Kategorie existiert bereits."},
    {"SFMODError89", "Ereignis existiert nicht."},
    {"SFMODError90", ""},
    {"SFMODError91", ""},
    {"SFMODError92", ""},
    {"SFMODError93", ""},
    {"SFMODError94", ""},
    {"SFMODError95", ""},
};

std::mutex gRefMutex;
Ref<IFMODRef> gFMODRef;

// A sound source over a stream of the file-access layer (package and container entries).
class TStreamSoundInput final : public snd::SoundInput {
 public:
  explicit TStreamSoundInput(Owned<TStream> AStream) : FStream(std::move(AStream)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    try {
      return FStream->Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX)));
    } catch (...) {
      return -1;
    }
  }
  int64_t Seek(int64_t Offset, int Whence) override {
    try {
      const TSeekOrigin origin = Whence == SEEK_SET ? soBeginning : Whence == SEEK_CUR ? soCurrent : soEnd;
      return FStream->Seek(Offset, origin);
    } catch (...) {
      return -1;
    }
  }
  int64_t Size() override {
    try {
      return FStream->GetSize();
    } catch (...) {
      return -1;
    }
  }

 private:
  Owned<TStream> FStream;
};

void InstallOpener() {
  static std::once_flag once;
  std::call_once(once, [] { snd::SetSoundOpener(&OpenMediaThroughFileAccess); });
}


std::string ErrorLine(FMOD_RESULT Result, const std::string& Suffix) {
  return Format("FMOD-Fehler: %0.08x (%s)%s", static_cast<uint32_t>(Result), GetFMODErrorText(Result), Suffix);
}

}  // namespace

std::unique_ptr<snd::SoundInput> OpenMediaThroughFileAccess(const std::string& Name, snd::SResult& Result) {
  if (!Name.empty() && Name[0] != '|' && Name[0] != '?') {
    const std::string local = platform::LocalFullName(Name);
    if (!local.empty()) {
      const std::string found = platform::FindFileIgnoringCase(local);
      if (!found.empty() && platform::FileExistsNotDir(found)) return snd::OpenLocalSoundFile(found, Result);
    }
  }
  try {
    if (Ref<IFileAccess> access = GetFileAccess()) {
      if (Owned<TStream> stream = access->GetFile(Name, nullptr)) {
        Result = snd::SR_OK;
        return std::make_unique<TStreamSoundInput>(std::move(stream));
      }
    }
  } catch (...) {
    // A handler that fails to open the entry: the file counts as not found.
  }
  Result = snd::SR_ERR_FILE_NOTFOUND;
  return nullptr;
}

// ---- TFMODEx --------------------------------------------------------------------------------

TFMODEx::TFMODEx(const std::string& LibraryName) { FMOD_Load(LibraryName); }

TFMODEx::~TFMODEx() { FMOD_Unload(); }

FMOD_RESULT TFMODEx::FMOD_Load(const std::string& /*LibraryName*/) {
  FMOD_Unload();
  FNoSound = false;
  if (snd::LayerLoad() != snd::SR_OK) {
    FNoSound = true;
    return FMOD_ERR_INITIALIZATION;
  }
  InstallOpener();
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
  if (!out) return E_POINTER;
  if (iid == IFMODRef::IID) {
    *out = static_cast<IFMODRef*>(this);
    _AddRef();
    return S_OK;
  }
  return TSwitchableReference::QueryInterface(iid, out);
}

Ref<IFMODRef> TFModRef::ActAsFMODRef() {
  Ref<IInterface> hold = ActAsInterface();
  return Ref<IFMODRef>(static_cast<IFMODRef*>(this));
}

// ---- routines -------------------------------------------------------------------------------

Ref<IFMODRef> GetFMODRef(const std::string& LibraryName) {
  std::lock_guard lock(gRefMutex);
  if (!gFMODRef) {
    auto* fmod = New<TFMODEx>(LibraryName);
    auto* instance = New<TFModInstance>(fmod);
    auto* wrapper = New<TFModRef>(instance, true);
    gFMODRef = wrapper->ActAsFMODRef();
  }
  return gFMODRef;
}

namespace {
Ref<IFMODRef> CurrentRef() {
  std::lock_guard lock(gRefMutex);
  return gFMODRef;
}
}  // namespace

bool FMODLoaded() {
  Ref<IFMODRef> ref = CurrentRef();
  if (!ref) return false;
  TFMODLock lock(ref.get());
  return lock.FMod()->Loaded();
}

bool FMODNoSound() {
  Ref<IFMODRef> ref = CurrentRef();
  if (!ref) return true;
  TFMODLock lock(ref.get());
  return !lock.FMod()->Loaded() || lock.FMod()->NoSound();
}

bool ErrCheckContext(FMOD_RESULT Result, const std::string& Context) {
  if (Result == FMOD_OK) return true;
  LogCategoryError(LogCatFMODEx, ErrorLine(Result, Context.empty() ? std::string() : ": " + Context));
  return false;
}

bool ErrCheckStore(FMOD_RESULT Result, FMOD_RESULT& Store, const std::string& Context) {
  Store = Result;
  return ErrCheckContext(Result, Context);
}

std::string GetFMODErrorText(int32_t Code) {
  if (Code < 0 || Code > 95) return {};
  return LoadResString(FMODErrorTexts[Code]);
}

FMOD_RESULT CreateSoundShortPath(FMOD_SYSTEM* System, const char* NameOrData, uint32_t Mode,
                                 snd::CreateSoundExInfo* ExInfo, FMOD_SOUND** Sound) {
  Ref<IFMODRef> ref = CurrentRef();
  if (!ref) return FMOD_ERR_INITIALIZED;
  TFMODLock lock(ref.get());
  TFMODEx* fmod = lock.FMod();
  if (!fmod->FMOD_System_CreateSoundA) return FMOD_ERR_INITIALIZATION;
  return fmod->FMOD_System_CreateSoundA(System, NameOrData, Mode, ExInfo, Sound);
}

Unit FMODBindingUnit{"FMODBinding", nullptr, [] {
                       Ref<IFMODRef> old;
                       std::lock_guard lock(gRefMutex);
                       old.swap(gFMODRef);
                     }};

}  // namespace qb
