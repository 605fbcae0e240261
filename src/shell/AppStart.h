#pragma once
// The start-up object: brings the process from its initialised units to the point where the
// first window can open. In order: the application info and the program properties are bound,
// the random generator seeded, the settings loaded (machine-wide, then the user's), the
// localisation initialised (language access, language folder, switch "-l", the first-start
// language box) and the stored language applied, the logo window shown, the after-initialization
// queue run, the settings loaded a second time (for the settings classes that queue added), and
// the application title set.
#include <cstdint>
#include <string>

#include "core/CountedObjects.h"
#include "shell/CommandLine.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {
class TParameterParser;
class TPropertiesList;
}  // namespace qb

namespace qb::shell {

struct IAppStart : IInterface {
  QB_INTERFACE(IAppStart, IInterface, "{DA1A3DF7-755A-4B66-A979-1D5807E208D6}")
  virtual class TAppStart* GetObject() = 0;
  virtual bool Execute() = 0;
};

class TAppStart : public Implements<TInterfacedObject, IAppStart> {
  QB_CLASS(TAppStart, TInterfacedObject)
 public:
  // Reads its switches from Parser (the process-wide parser when nil).
  explicit TAppStart(const TParameterParser* Parser = nullptr);

  TAppStart* GetObject() override { return this; }
  bool Execute() override;

  // Hooks, in the order the sequence runs them.
  virtual std::string ProgramFolder();   // the program file's folder, with "/"
  virtual std::string LanguageFolder();  // ProgramFolder + "Lang/"
  virtual void LoadProgramProperties();
  // One load of the program properties from the key under Root (HKEY_LOCAL_MACHINE first, then
  // HKEY_CURRENT_USER).
  virtual void LoadProgramPropertiesFrom(uint32_t Root);
  virtual bool InitLanguage();
  virtual void ApplyLanguage();
  virtual void ShowSplash();
  virtual void SaveLanguageProperties();
  virtual int32_t PropertiesFormat() { return 0; }
  virtual int32_t PropertiesFormatVersion() { return 0; }
  virtual char LanguageSwitchLetter() { return 'l'; }

  bool FAllowShowLanguageBoxAtStartup = true;
  bool FMultiLanguage = true;
  bool FLoadPlugins = true;
  bool FAllowCommandLineParams = true;
  bool FShowSplash = true;
  bool FAllowSkinning = false;
  Ref<IApplicationInfo> FApplicationInfo;
  TPropertiesList* FProgramProperties = nullptr;

 protected:
  const TParameterParser& Parser() const;

 private:
  const TParameterParser* FParser;
};

// The title the start-up gives the application: company, a blank and title.
std::string AppStartTitle(IApplicationInfo* Info);

// Runs a TAppStart with the flags (TAppStartFlags' order) and sets the application title
// (controls::ApplicationTitle, the title of untitled message boxes) to AppStartTitle when an
// application info is bound.
void RunAppStart(const TAppStartFlags& Flags, const TParameterParser* Parser = nullptr);
// The same with a start-up object of the caller's (tests): its flags are set from Flags.
void RunAppStart(TAppStart& AppStart, const TAppStartFlags& Flags);

}  // namespace qb::shell
