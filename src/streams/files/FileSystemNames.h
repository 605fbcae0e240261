#pragma once
// Which names the file-system handler of the file-access layer takes.
#include <string_view>

namespace qb {

// The names the file-system handler takes: a valid path (IsValidPath) in Windows form, and every
// other name of this system, where only "/" separates and any other character may belong to a
// name ("it's \"here\"?.jpg", "a<b>|c:d.jpg"), except the names of protected containers
// ("?...") and of resources ("*resource\..."), which have handlers of their own. A relative name
// with a "|" is a package's ("pk.kfp|a.jpg", "|a.jpg"); a full one goes to the package handler
// first, and to this one when no added package holds it.
bool IsFileSystemName(std::string_view Name);

// A file-system name that no package could claim: the file it names is a plain file wherever it
// is found (the cache of decoded pictures keeps only those).
bool IsPlainFileName(std::string_view Name);

}  // namespace qb
