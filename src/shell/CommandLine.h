#pragma once
// What the program's command line means: the start mode, the flags of the start-up sequence in
// each mode, the setup starter's values, the language switch and the document to open. Plain
// logic over a TParameterParser (core/ParameterParser.h); the program entry asks it once.
//
// Switches (letters in any case): "-d<address>" selects the setup-starter mode with the
// download address of a setup program; with it "-a<address|width|height>" (information
// channel), "-e<program>" (the program to start again) and "-f<file>" (the project file that
// was open). "-l<language>" chooses the user-interface language by name or abbreviation, or
// "-lDialog" the language box. "-p<module> <arguments>" is for an external plug-in module (only
// when external plug-ins load). In the normal mode the first word that is no switch names a
// document to open.
#include <cstdint>
#include <string>

namespace qb {
class TParameterParser;
}

namespace qb::shell {

enum class TStartMode : uint8_t { Normal, SetupStarter };

// The six flags of the start-up sequence, in the order RunAppStart takes them.
struct TAppStartFlags {
  bool LoadPlugins = false;
  bool MultiLanguage = true;
  bool AllowCommandLineParams = true;
  bool ShowSplash = true;
  bool AllowShowLanguageBoxAtStartup = true;
  bool AllowSkinning = true;
  bool operator==(const TAppStartFlags&) const = default;
};

// The setup starter's window values, each the value of its switch.
struct TSetupStarterArguments {
  std::string AdInfo;           // "a": address, width and height separated by "|"
  std::string DownloadURL;      // "d"
  std::string ParentExe;        // "e"
  std::string LastProjectFile;  // "f"
  bool operator==(const TSetupStarterArguments&) const = default;
};

enum class TLanguageSwitchKind : uint8_t {
  None,      // no "-l" or an empty value
  Dialog,    // "-lDialog" in any case: the language box may show as without the switch, its
             // show-at-start check preset to on
  Language,  // a language name or abbreviation
};

struct TLanguageSwitch {
  TLanguageSwitchKind Kind = TLanguageSwitchKind::None;
  std::string Value;  // the switch's value as written
  bool operator==(const TLanguageSwitch&) const = default;
};

struct TCommandLine {
  TStartMode Mode = TStartMode::Normal;
  TAppStartFlags Flags;
  TSetupStarterArguments SetupStarter;  // filled in the setup-starter mode only
  TLanguageSwitch Language;
  // The document to open once the main window exists (normal mode only); empty for none.
  std::string DocumentFile;
};

// The setup-starter mode when switch "d" is present, else the normal mode.
TStartMode StartModeOf(const TParameterParser& Parser);
// Normal mode: no external plug-ins, every other flag on. Setup-starter mode: no external
// plug-ins, no logo window, no language box at start.
TAppStartFlags AppStartFlagsOf(TStartMode Mode);
TSetupStarterArguments SetupStarterArgumentsOf(const TParameterParser& Parser);
// The switch of letter Letter ("l" by default) as a language choice.
TLanguageSwitch LanguageSwitchOf(const TParameterParser& Parser, char Letter = 'l');
// The first word that is no switch word (the program path not counted); empty when none.
std::string DocumentFileOf(const TParameterParser& Parser);
// Everything above at once.
TCommandLine ReadCommandLine(const TParameterParser& Parser);

// The plug-in hand-over of switch "p": the whole switch word without its prefix and letter is
// the plug-in's command line; its first word (split like any text, quotes kept together) is
// the module name. Both empty without the switch.
struct TPluginCommandLine {
  std::string CommandLine;
  std::string ModuleName;
};
TPluginCommandLine PluginCommandLineOf(const TParameterParser& Parser);

}  // namespace qb::shell
