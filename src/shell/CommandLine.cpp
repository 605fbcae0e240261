/*
 * Turns a parsed command line into one TCommandLine value. ReadCommandLine settles the start mode
 * first, because the flags follow from it and it decides whether the setup starter's values or the
 * document name are read; the other keeps its default. PluginCommandLineOf works apart from that
 * and runs a second parser over the value of switch "p".
 */
#include "shell/CommandLine.h"

#include "core/ParameterParser.h"

namespace qb::shell {

namespace {

std::string CommandLineUpperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

TStartMode StartModeOf(const TParameterParser& Parser) {
  return Parser.Param('d') ? TStartMode::SetupStarter : TStartMode::Normal;
}

TAppStartFlags AppStartFlagsOf(TStartMode Mode) {
  TAppStartFlags flags;
  if (Mode == TStartMode::SetupStarter) {
    flags.ShowSplash = false;
    flags.AllowShowLanguageBoxAtStartup = false;
  }
  return flags;
}

TSetupStarterArguments SetupStarterArgumentsOf(const TParameterParser& Parser) {
  TSetupStarterArguments a;
  a.AdInfo = Parser.GetParamFileName('a');
  a.DownloadURL = Parser.GetParamFileName('d');
  a.ParentExe = Parser.GetParamFileName('e');
  a.LastProjectFile = Parser.GetParamFileName('f');
  return a;
}

TLanguageSwitch LanguageSwitchOf(const TParameterParser& Parser, char Letter) {
  TLanguageSwitch s;
  s.Value = Parser.GetParamFileName(Letter);
  // The test ignores ASCII case, so "dialog" and "DIALOG" both ask for the box, while Value keeps
  // the spelling as written.
  if (s.Value.empty())
    s.Kind = TLanguageSwitchKind::None;
  else if (CommandLineUpperAscii(s.Value) == "DIALOG")
    s.Kind = TLanguageSwitchKind::Dialog;
  else
    s.Kind = TLanguageSwitchKind::Language;
  return s;
}

std::string DocumentFileOf(const TParameterParser& Parser) { return Parser.GetFileName(1); }

TCommandLine ReadCommandLine(const TParameterParser& Parser) {
  TCommandLine c;
  c.Mode = StartModeOf(Parser);
  c.Flags = AppStartFlagsOf(c.Mode);
  c.Language = LanguageSwitchOf(Parser);
  if (c.Mode == TStartMode::SetupStarter)
    c.SetupStarter = SetupStarterArgumentsOf(Parser);
  else
    c.DocumentFile = DocumentFileOf(Parser);
  return c;
}

TPluginCommandLine PluginCommandLineOf(const TParameterParser& Parser) {
  TPluginCommandLine p;
  const std::string word = Parser.GetParam('p');
  // The word still carries its prefix and letter: "-pFoo a b" gives the command line "Foo a b" and
  // the module name "Foo". Two characters or fewer hold no value, so both fields stay empty.
  if (word.size() <= 2) return p;
  p.CommandLine = word.substr(2);
  TParameterParser words(pkString);
  words.SetText(p.CommandLine);
  words.GetParameters();
  p.ModuleName = words.PParamStr(0);
  return p;
}

}  // namespace qb::shell
