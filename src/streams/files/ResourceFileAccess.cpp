/*
 * Serves resources held inside a module as if they were read-only files, addressed by names that
 * begin with "*resource\". The parser splits such a name into module, type and resource name; the
 * type text becomes a number and then the text under which the resource is opened. A query opens
 * the resource once to learn its size, and OpenRead parses the stored full name again and opens a
 * new stream, so none is kept open in between.
 */
#include "streams/files/ResourceFileAccess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/FilePaths.h"
#include "streams/chunked/Streams.h"

namespace qb {

namespace {

constexpr std::string_view kMarker = "*resource\\";

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

struct TTypeName {
  const char* Name;
  int32_t Type;
};
// Names must be upper case, since they are compared exactly after the parser has upper-cased the
// type, and must start with "RT_", since ResourceTypeText cuts off three characters.
constexpr TTypeName kTypes[] = {
    {"RT_ANICURSOR", 21}, {"RT_ANIICON", 22},  {"RT_BITMAP", 2},        {"RT_CURSOR", 1},
    {"RT_DIALOG", 5},     {"RT_DLGINCLUDE", 17}, {"RT_FONT", 8},        {"RT_FONTDIR", 7},
    {"RT_GROUP_CURSOR", 12}, {"RT_GROUP_ICON", 14}, {"RT_HTML", 23},    {"RT_ICON", 3},
    {"RT_MANIFEST", 24},  {"RT_MENU", 4},      {"RT_MESSAGETABLE", 11}, {"RT_PLUGPLAY", 19},
    {"RT_STRING", 6},     {"RT_VERSION", 16},  {"RT_VXD", 20},          {"RT_RCDATA", 10},
};

// The module's file on disk (the program's own module only; no other module is loaded).
std::string ModuleFile(TModuleHandle Module) { return Module == HInstance() ? platform::ProgramFileName() : ""; }

}  // namespace

TResourceFilename ParseResourceFilename(const std::string& Name) {
  TResourceFilename r;
  const std::string_view s = SkipBlanks(Name);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The last part puts start at s.size() + 1, which ends the loop.
  while (start <= s.size()) {
    std::size_t end = s.find('\\', start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty() || LowerAscii(parts[0]) != "*resource") return r;
  r.Valid = true;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t eq = parts[i].find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = LowerAscii(parts[i].substr(0, eq));
    const std::string value(parts[i].substr(eq + 1));
    if (key == "modulename") {
      r.ModuleName = value;
    } else if (key == "modulehandle") {
      // std::all_of is true for an empty value and std::stoull throws on one, hence the first
      // test. Nineteen digits reach at most 9999999999999999999, which still fits 64 unsigned
      // bits, so the conversion cannot overflow.
      const bool number = !value.empty() && value.size() <= 19 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      r.ModuleHandle = number ? static_cast<TModuleHandle>(std::stoull(value)) : 0;
    } else if (key == "type") {
      r.Type = platform::UpperCaseAscii(value);
    } else if (key == "name") {
      r.Name = value;
    }
  }
  // Done after the loop so that a module name wins over a handle wherever the two stand in the
  // name.
  if (!r.ModuleName.empty()) {
    const std::string program = platform::ProgramFileName();
    const bool own = platform::UpperCaseAscii(r.ModuleName) == platform::UpperCaseAscii(program) ||
                     platform::UpperCaseAscii(r.ModuleName) == platform::UpperCaseAscii(platform::ExtractFileName(program));
    // A module that is not loaded has no handle; the look-up then falls to the program's own.
    r.ModuleHandle = own ? HInstance() : 0;
  }
  if (r.ModuleHandle == 0) r.ModuleHandle = HInstance();
  return r;
}

int32_t ResourceTypeFromName(const std::string& TypeName) {
  for (const TTypeName& t : kTypes)
    if (TypeName == t.Name) return t.Type;
  return 10;
}

// Type 10 gives "RCDATA"; a number outside the table, such as 9, gives "#9".
std::string ResourceTypeText(int32_t Type) {
  for (const TTypeName& t : kTypes)
    if (t.Type == Type) return std::string(t.Name + 3);
  return "#" + std::to_string(Type);
}

namespace {
// The resource of a parsed name as a stream; nil when it does not exist.
Owned<TStream> OpenResourceOf(const TResourceFilename& r) {
  Ref<TResourceStreamImp> res(New<TResourceStreamImp>());
  if (!res->OpenResource(r.ModuleHandle, r.Name, ResourceTypeText(ResourceTypeFromName(r.Type)))) return {};
  return Owned<TStream>(New<TIStreamWrapper>(Ref<IStream>(static_cast<IResourceStream*>(res.get()))));
}
}  // namespace

Owned<TStream> TResourceFileInfo::OpenRead() {
  if (!FExists) return {};
  try {
    return OpenResourceOf(ParseResourceFilename(FFullName));
  } catch (const Exception&) {
    return {};
  }
}

// Stricter than the parser: the backslash after "*resource" is required here, while
// ParseResourceFilename also accepts the bare word.
bool TResourceFileAccessHandler::CanHandle(const std::string& FileName) {
  return LowerAscii(SkipBlanks(FileName)).starts_with(kMarker);
}

Ref<IFileInfo> TResourceFileAccessHandler::QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1*) {
  TResourceFileInfo* info = New<TResourceFileInfo>();
  Ref<IFileInfo> result(info);
  try {
    const TResourceFilename r = ParseResourceFilename(AFile);
    info->SetFullName(AFile);
    info->SetAttributes(faReadOnly);
    info->SetIsReadOnly(true);
    info->SetExtension(platform::ExtractFileExt(r.Name));
    if (!r.Valid) return result;
    Owned<TStream> s = OpenResourceOf(r);
    const std::string module = ModuleFile(r.ModuleHandle);
    // The times come from the module's file. For a handle other than the program's own, ModuleFile
    // answers "", so the resource is not reported as existing even if it opened.
    if (s && !module.empty() && info->SetTimesOfFile(module)) {
      info->SetExists(true);
      info->SetLength(s->GetSize());
      info->SetName(r.Name);
    }
  } catch (const Exception&) {
    // An exception after SetExists(true) would otherwise leave half-filled information marked as
    // existing.
    info->SetExists(false);
  }
  return result;
}

Owned<TStream> TResourceFileAccessHandler::GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) {
  Ref<IFileInfo> info = QueryFileInfo(FileName, Options);
  if (!info || !info->Exists()) return {};
  Owned<TStream> s = info->OpenRead();
  if (s) SetOriginalFileExtension(Options, info->GetExtension());
  return s;
}

// Opens the resource through GetFile, so a true result also means that the extension was passed on
// to Options.
bool TResourceFileAccessHandler::FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) {
  return static_cast<bool>(GetFile(FileName, Options));
}

}  // namespace qb
