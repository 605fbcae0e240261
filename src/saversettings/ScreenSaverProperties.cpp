/*
 * Turns the settings objects into sub-chunks of a KVF stream and back. Each save or load method
 * lets the base class handle its part first and stops with false if that fails, then hands its own
 * fields to SaveFields or LoadFields as a callback. The calls pass no field names, so reads must
 * follow the writes in order and type; a field added later belongs at the end, behind a
 * SubChunkEnd check. The wizard's object embeds the other three by calling their own save and load
 * methods.
 */
#include "saversettings/ScreenSaverProperties.h"

namespace qb {

// ---- TScreenSaverProperties

bool TScreenSaverProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [&] {
    KVF.WriteString(FennickFile);
    KVF.WriteBool(UseSound);
    KVF.WriteBool(ResumeAtLastPos);
    KVF.WriteBool(Shuffle);
    KVF.WriteInteger(LastSlideshowTime);
    KVF.WriteInteger(PictureDuration);
    KVF.WriteBool(UseDXPlayer);
  });
}

bool TScreenSaverProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    KVF.ReadString(FennickFile);
    KVF.ReadBool(UseSound);
    KVF.ReadBool(ResumeAtLastPos);
    KVF.ReadBool(Shuffle);
    KVF.ReadInteger(LastSlideshowTime);
    KVF.ReadInteger(PictureDuration);
    // Data that ends after PictureDuration still loads. A fresh object then ends up with true from
    // its initializer, a reused one with whatever it held before.
    if (!KVF.SubChunkEnd()) KVF.ReadBool(UseDXPlayer);
  });
}

// ---- TLocalScreenSaverProperties

bool TLocalScreenSaverProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [&] { KVF.WriteBool(UseAsDefault); });
}

bool TLocalScreenSaverProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] { KVF.ReadBool(UseAsDefault); });
}

// ---- TDistributableScreenSaverProperties

bool TDistributableScreenSaverProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [&] {
    KVF.WriteString(ScreenSaverDir);
    KVF.WriteBool(CompressSaver);
    KVF.WriteBool(InstallSaver);
    KVF.WriteBool(SendViaEMail);
  });
}

bool TDistributableScreenSaverProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    KVF.ReadString(ScreenSaverDir);
    KVF.ReadBool(CompressSaver);
    KVF.ReadBool(InstallSaver);
    // Cleared before the check, so that loading shorter data into a reused object cannot leave an
    // earlier true behind.
    SendViaEMail = false;
    if (!KVF.SubChunkEnd()) KVF.ReadBool(SendViaEMail);
  });
}

// ---- TScreenSaverWizardProperties

TScreenSaverWizardProperties::TScreenSaverWizardProperties()
    : FDefault(New<TScreenSaverProperties>()),
      FLocal(New<TLocalScreenSaverProperties>()),
      FDistributable(New<TDistributableScreenSaverProperties>()) {}

TScreenSaverWizardProperties::~TScreenSaverWizardProperties() = default;

bool TScreenSaverWizardProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  // Four groups follow in a fixed order: own fields, default, local, distributable. Once one
  // fails, ok stays false and the later groups are not attempted.
  bool ok = SaveFields(KVF, [&] {
    KVF.WriteString(Title);
    KVF.WriteByte(static_cast<uint8_t>(BuilderEngine));
  });
  // Each nested object writes its own sub-chunk inside one of ours.
  ok = ok && SaveFields(KVF, [&] {
         // The callback returns nothing, so a false from the nested object has to leave it as an
         // exception; ignoring it would let an incomplete group count as written.
         if (!FDefault->SaveToKVFStream(KVF)) throw EWriteError(LoadResString(SWriteError));
       });
  ok = ok && SaveFields(KVF, [&] {
         if (!FLocal->SaveToKVFStream(KVF)) throw EWriteError(LoadResString(SWriteError));
       });
  ok = ok && SaveFields(KVF, [&] {
         if (!FDistributable->SaveToKVFStream(KVF)) throw EWriteError(LoadResString(SWriteError));
       });
  return ok;
}

bool TScreenSaverWizardProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  bool ok = LoadFields(KVF, [&] {
    KVF.ReadString(Title);
    uint8_t engine = KVF.ReadByte();
    // Only the byte 1 selects the distributable build. Any other value, such as 0 or 7, becomes
    // the local build, so the enum never holds a value without a name.
    BuilderEngine = engine == beDistributableBuild ? beDistributableBuild : beLocalBuild;
  });
  ok = ok && LoadFields(KVF, [&] {
         if (!FDefault->LoadFromKVFStream(KVF)) throw EReadError(LoadResString(SReadError));
       });
  ok = ok && LoadFields(KVF, [&] {
         if (!FLocal->LoadFromKVFStream(KVF)) throw EReadError(LoadResString(SReadError));
       });
  ok = ok && LoadFields(KVF, [&] {
         if (!FDistributable->LoadFromKVFStream(KVF)) throw EReadError(LoadResString(SReadError));
       });
  return ok;
}

}  // namespace qb
