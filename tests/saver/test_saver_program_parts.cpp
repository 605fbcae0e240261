// The saver program as the build engines copy it into every saver: its own unit table (the engine,
// the objects and the players, never the editor), no network, database or editor library, no
// debug information or symbol table (both stay beside it in "SlideShowScreenSaver.scr.debug"),
// its relative relocations packed, and at most 8 MB in a build without sanitizers (the release
// build's is 7.4 MB: 4.0 MB of code, 1.1 MB of read-only data with the embedded pictures, 0.7 MB
// of tables that point into the code, 1.5 MB of unwind tables, 0.1 MB of relocations). Prints its
// size and its libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PlayerUnits.h"
#include "common/ElfSections.h"
#include "platform/Dispatcher.h"
#include "saver/window/SaverUnits.h"

namespace test_saver_program_parts {

namespace fs = std::filesystem;

// The bytes of the symbol names (".strtab") of a 64-bit ELF file; empty when it has none.
std::string SymbolNames(const std::string& File) {
  const std::vector<std::string> names = qb::test::ElfSectionNames(File);
  const auto it = std::find(names.begin(), names.end(), ".strtab");
  if (it == names.end()) return {};
  std::ifstream in(File, std::ios::binary);
  Elf64_Ehdr h{};
  in.read(reinterpret_cast<char*>(&h), sizeof h);
  Elf64_Shdr s{};
  in.seekg(std::streamoff(h.e_shoff + uint64_t(it - names.begin()) * sizeof(Elf64_Shdr)));
  in.read(reinterpret_cast<char*>(&s), sizeof s);
  std::string bytes(s.sh_size, '\0');
  in.seekg(std::streamoff(s.sh_offset));
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return in ? bytes : std::string();
}

TEST(SaverProgramParts, LinksNoNetworkDatabaseOrEditorLibrary) {
  const std::vector<std::string> needed = qb::test::ElfNeededLibraries(QB_SAVER_PROGRAM);
  std::printf("the saver program is %.1f MB and links:\n", double(fs::file_size(QB_SAVER_PROGRAM)) / (1024 * 1024));
  for (const std::string& lib : needed) std::printf("  %s\n", lib.c_str());
  ASSERT_FALSE(needed.empty());
  auto links = [&](const std::string& Start) {
    return std::any_of(needed.begin(), needed.end(), [&](const std::string& L) { return L.rfind(Start, 0) == 0; });
  };
  EXPECT_TRUE(links("libQt6Widgets.so"));  // the player windows
  for (const char* lib : {"libQt6Network.so", "libcurl.so", "libcurl-gnutls.so", "libsqlite3.so", "libQt6Sql.so"})
    EXPECT_FALSE(links(lib)) << "the saver program links " << lib;
}

// The editor's libraries are static: what the program carries of them shows in its symbols,
// kept in the debug file beside it.
TEST(SaverProgramParts, CarriesThePlayersAndNoneOfTheEditorsUnits) {
  const std::string symbols = SymbolNames(std::string(QB_SAVER_PROGRAM) + ".debug");
  ASSERT_FALSE(symbols.empty()) << "no symbol table in the debug file beside the saver program";
  for (const char* unit : {"StandardSlideShowPlayerUnit", "DXPlayerWindowUnit", "VideoSlideShowObjectUnit",
                           "MaskTransitionsUnit", "SaverBaseServicesUnit"})
    EXPECT_NE(symbols.find(unit), std::string::npos) << unit;
  for (const char* unit : {"SlideShowMainApplicationUnit", "EditorTasksUnit", "ClipboardFormatsUnit", "CatalogUnit",
                           "PropertyListUnit", "AutoUpdateUnit", "WebCacheUnit", "PreviewWindowViewUnit",
                           "RegisterQuillborneBaseInterfacesUnit", "CDWizardUnit", "LanguagesUnit"})
    EXPECT_EQ(symbols.find(unit), std::string::npos) << "the saver program carries " << unit;
}

TEST(SaverProgramParts, ShipsWithoutDebugInformationOrSymbolTable) {
  const std::vector<std::string> sections = qb::test::ElfSectionNames(QB_SAVER_PROGRAM);
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(qb::test::ElfDebugSections(QB_SAVER_PROGRAM), std::vector<std::string>{});
  EXPECT_EQ(std::count(sections.begin(), sections.end(), ".symtab"), 0);
  EXPECT_EQ(std::count(sections.begin(), sections.end(), ".gnu_debuglink"), 1);  // where the debugger finds the rest
  // Its relative relocations packed into a bitmap (24 bytes each unpacked: 2 MB of the program).
  EXPECT_EQ(std::count(sections.begin(), sections.end(), ".relr.dyn"), 1);
  const auto size = fs::file_size(QB_SAVER_PROGRAM);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' checks and their static data make any program several times larger.
  std::printf("sanitized build: the saver program is %.1f MB (at most 8 MB hold for the shipped build)\n",
              double(size) / (1024 * 1024));
#else
  EXPECT_LE(size, 8u * 1024 * 1024) << "the saver program is " << size / 1024 << " KB";
#endif
}

// The saver plays a show as the program does: its table starts every unit the players need in
// the program's table.
TEST(SaverProgramParts, TheSaversTableHoldsEveryPlayerUnitOfTheProgram) {
  const std::vector<qb::Unit*> saver = qb::saver::SaverUnits(qb::platform::DispatcherUnit);
  for (qb::Unit* unit : qb::PlayerEngineUnits())
    EXPECT_NE(std::find(saver.begin(), saver.end(), unit), saver.end()) << unit->Name;
  // Each unit once.
  std::vector<qb::Unit*> sorted = saver;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace test_saver_program_parts
