#pragma once
// The saver program's loading over untrusted bytes. The first byte picks the path:
//   0  the rest is a whole saver file (a program with a package appended);
//   1  the rest is "settings.dat", then "\n@@\n", the document: both are packed into a saver
//      file the way the distributable build packs them (and a third part, when there is one,
//      as one more entry whose name is the part's first line);
//   2  the rest is the registry value "Properties" of a local saver;
//   3  the rest is a stored record of the saver's settings classes (playing behaviour, local and
//      distributable build, the wizard's choices), each read and the ones read written back.
// LoadSaverDocument answers one of its exit codes and tells why whenever it fails; a slideshow
// it answers with kExitOk loaded completely. Settings that loaded save and load again to the
// same values. Anything else (a crash, a hang, a leak, an exception) is a fault.
// The caller has the program's units running (ProgramDocumentUnits); every run gets a fresh
// file-access layer, so that packages of earlier runs are not found again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "saversettings/ScreenSaverProperties.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "platform/Registry.h"
#include "saver/SaverProgram.h"
#include "streams/chunked/StreamBase.h"
#include "streams/files/FileAccess.h"
#include "streams/files/FileDecrypter.h"
#include "streams/files/Packager.h"
#include "streams/files/ResourceFileAccess.h"

namespace qb::fuzz {

inline void FreshFileAccess() {
  UnregisterFileAccess();
  RegisterFileAccess();
  if (Ref<IExtendableFileAccess> access = GetExtendableFileAccess()) {
    access->RegisterHandler(TEncryptedFileAccessHandler::StaticClass());
    access->RegisterHandler(TResourceFileAccessHandler::StaticClass());
  }
}

inline void AddPackageEntry(TPackager& P, const std::string& Name, std::string_view Bytes) {
  Owned<TMemoryStream> m(New<TMemoryStream>());
  if (!Bytes.empty()) m->WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  m->SetPosition(0);
  if (!P.AddStream(m.get(), Owned<TPackageFileListItem>(New<TPackageFileListItem>(Name)))) std::abort();
}

inline void LoadSaver(const std::string& Exe) {
  saver::TSaverDocument doc;
  std::string error;
  const int code = saver::LoadSaverDocument(Exe, doc, error);
  if (code == saver::kExitOk) {
    if (!error.empty() || !doc.Show) std::abort();
    (void)saver::PrepareToPlay(doc, {});
  } else if ((code != saver::kExitMissing && code != saver::kExitDamaged) || error.empty()) {
    std::abort();
  }
}

template <class TSettings>
inline void SettingsRoundTrip(std::string_view Bytes) {
  TMemoryStream in;
  if (!Bytes.empty()) in.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  in.SetPosition(0);
  Owned<TSettings> s(New<TSettings>());
  if (!s->LoadFromStream(in, 0, 0)) return;
  TMemoryStream out;
  if (!s->SaveToStream(out, 0, 0)) std::abort();
  out.SetPosition(0);
  Owned<TSettings> again(New<TSettings>());
  if (!again->LoadFromStream(out, 0, 0)) std::abort();
  TMemoryStream out2;
  if (!again->SaveToStream(out2, 0, 0)) std::abort();
  if (out2.GetSize() != out.GetSize() ||
      std::string_view(static_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.GetSize())) !=
          std::string_view(static_cast<const char*>(out2.Memory()), static_cast<std::size_t>(out2.GetSize())))
    std::abort();
}

inline void RunSaverDocument(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  FreshFileAccess();
  const uint8_t mode = data[0] % 4;
  ++data;
  --size;
  switch (mode) {
    case 0:
      LoadSaver(WriteFuzzFile("Fuzz Show.scr", data, size));
      break;
    case 1: {
      const std::vector<std::string_view> parts = SplitFuzzInput(data, size, 3);
      const std::string exe = WriteFuzzFile("Fuzz Package.scr", std::string_view("#!/bin/sh\n"));
      {
        Owned<TPackager> p(New<TPackager>());
        if (!p->CreateExePackage(exe)) std::abort();
        AddPackageEntry(*p, "settings.dat", parts[0]);
        AddPackageEntry(*p, "Fennick/Fennick.kfd", parts[1]);
        if (!parts[2].empty()) {
          const std::string_view name = parts[2].substr(0, parts[2].find('\n'));
          AddPackageEntry(*p, std::string(name), parts[2].substr(std::min(parts[2].size(), name.size() + 1)));
        }
        if (!p->ClosePackage()) std::abort();
      }
      LoadSaver(exe);
      break;
    }
    case 2: {
      {
        platform::TRegistry reg;
        if (!reg.OpenKey(ScreenSaverSettingsKey("Fuzz Local"), true)) std::abort();
        reg.WriteBinaryData("Properties", data, static_cast<int32_t>(size));
      }
      LoadSaver((FuzzFolder() / "Fuzz Local.scr").string());
      break;
    }
    default: {
      const std::string_view bytes(reinterpret_cast<const char*>(data), size);
      SettingsRoundTrip<TScreenSaverProperties>(bytes);
      SettingsRoundTrip<TLocalScreenSaverProperties>(bytes);
      SettingsRoundTrip<TDistributableScreenSaverProperties>(bytes);
      SettingsRoundTrip<TScreenSaverWizardProperties>(bytes);
      break;
    }
  }
}

}  // namespace qb::fuzz
