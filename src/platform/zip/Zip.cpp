/*
 * Packs files or a folder tree into a zip archive through libzip and reads entries of an archive
 * back into memory. The packing functions build a list of archive names and file paths and hand it
 * to WriteArchive, which writes a file beside the target and swaps it in when complete. Failures
 * of libzip or the system are turned into the program's own numbers by MapLibzipError and travel
 * in a TZipError, from which ZipErrorText makes the message. Packing hands errors to a callback
 * and returns false, whereas TZipReader throws EZipError.
 */
#include "platform/zip/Zip.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/Format.h"
#include "platform/FilePaths.h"

namespace qb::platform {

// ZipErrorText passes its arguments by position, so a change to the placeholders here needs the
// same change there. SZipVolumeNumber, for example, takes the volume before the file, and
// SZipUnknown ends with a %d for the number.
QB_RESOURCESTRING(SZipWrite, "Fehler beim Schreiben von Daten (Archive: \"%s\", Volume: \"%s\")")
QB_RESOURCESTRING(SZipClose, "Datei \"%s\" kann nicht geschlossen werden")
QB_RESOURCESTRING(SZipDamaged, "Datei \"%s\" des Archivs \"%s\" ist beschädigt")
QB_RESOURCESTRING(SZipCRC, "CRC-Fehler in der Datei \"%s\"")
QB_RESOURCESTRING(SZipDiskFull, "Der Datenträger ist voll (Datei: \"%s\")")
QB_RESOURCESTRING(SZipAccess, "Fehler beim Zugriff auf den Datenträger (Datei: \"%s\")")
QB_RESOURCESTRING(SZipReadOnly, "Datenträger ist schreibgeschützt (Datei: \"%s\")")
QB_RESOURCESTRING(SZipSameName, "Der Name der Zieldatei und Quelldatei sind identisch (\"%s\")")
QB_RESOURCESTRING(SZipNotFound, "Die Datei \"%s\" kann nicht gefunden werden")
QB_RESOURCESTRING(SZipCannotOpen, "Die Datei \"%s\" kann nicht geöffnet werden")
QB_RESOURCESTRING(SZipRead, "Fehler beim Lesen aus der Datei \"%s\"")
QB_RESOURCESTRING(SZipNoArchive, "Die Datei \"%s\" ist kein gültiges Archiv")
QB_RESOURCESTRING(SZipInvalidName, "Der Dateiname \"%s\" ist ungültig")
QB_RESOURCESTRING(SZipVolumeNumber, "Die Volume-Nummer \"%s\" der Datei \"%s\" ist zu groß")
QB_RESOURCESTRING(SZipMemory, "Speicherzugriffsfehler (Datei: \"%s\")")
QB_RESOURCESTRING(SZipNoRAR, "RAR-DLL ist nicht vorhanden (Datei: \"%s\")")
QB_RESOURCESTRING(SZipNoCAB, "CAB-DLL ist nicht vorhanden (Datei: \"%s\")")
QB_RESOURCESTRING(SZipNoACE, "ACE-DLL ist nicht vorhanden (Datei: \"%s\")")
QB_RESOURCESTRING(SZipNoFiles, "Keine Dateien zum komprimieren vorhanden (Datei: \"%s\")")
QB_RESOURCESTRING(SZipEventNotHandled, "Event \"%s\" wird nicht behandelt (Datei: \"%s\")")
QB_RESOURCESTRING(SZipPropertyNotSet, "Property \"%s\" wurde nicht gesetzt (Datei: \"%s\")")
QB_RESOURCESTRING(SZipSyntax, "Syntaxfehler (Datei: \"%s\")")
QB_RESOURCESTRING(SZipPasswordProtected, "Die Datei \"%s\" ist passwortgeschützt")
QB_RESOURCESTRING(SZipStackOverflow, "Stapelüberlauf (Datei: \"%s\")")
QB_RESOURCESTRING(SZipUnknownMethod, "Unbekannte Komprimierungsmethode (Datei: \"%s\", Volume: \"%s\")")
QB_RESOURCESTRING(SZipUnknownType, "Unbekannter Komprimierungstyp (Datei: \"%s\", Volume: \"%s\")")
QB_RESOURCESTRING(SZipInvalidVersion, "Ungültige Versionsnummer (Datei: \"%s\")")
QB_RESOURCESTRING(SZipCancelled, "Abbruch durch den Benutzer (Datei: %s\", Volume: \"%s\")")
QB_RESOURCESTRING(SZipWrongPassword, "Das Passwort ist ungültig (Datei: \"%s\")")
QB_RESOURCESTRING(SZipPasswordInput, "Passwort-Eingabe fehlgeschlagen (Datei: \"%s\")")
QB_RESOURCESTRING(SZipCannotExecute, "Die Aktion kann nicht ausgeführt werden (Datei: \"%s\")")
QB_RESOURCESTRING(SZipUnknown, "Unbekannter Fehler (Datei: \"%s\", Info: \"%s\", Volume: \"%s\", Fehler: \"%d\")")

int32_t MapLibzipError(int LibzipCode, int SystemErrno) {
  // Conditions the system tells apart whatever libzip step met them.
  if (SystemErrno == ENOSPC || SystemErrno == EDQUOT) return ZIPERR_DISK_FULL;
  if (SystemErrno == EROFS) return ZIPERR_READ_ONLY;
  // Several libzip codes fold into one number: a truncated entry (ZIP_ER_EOF) and bad compressed
  // data both count as damaged. A code without a case is returned as it came, so the result may
  // also be a plain libzip number.
  switch (LibzipCode) {
    case ZIP_ER_WRITE:
    case ZIP_ER_RENAME: return ZIPERR_WRITE;
    case ZIP_ER_CLOSE: return ZIPERR_CLOSE;
    case ZIP_ER_INCONS:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_EOF: return ZIPERR_DAMAGED;
    case ZIP_ER_CRC: return ZIPERR_CRC;
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL: return ZIPERR_ACCESS;
    case ZIP_ER_RDONLY: return ZIPERR_READ_ONLY;
    case ZIP_ER_NOENT: return ZIPERR_NOT_FOUND;
    // A missing file to read was not found; a file to create that cannot be made (its folder
    // missing among it) cannot be opened.
    case ZIP_ER_OPEN: return SystemErrno == ENOENT ? ZIPERR_NOT_FOUND : ZIPERR_CANNOT_OPEN;
    case ZIP_ER_TMPOPEN: return ZIPERR_CANNOT_OPEN;
    case ZIP_ER_READ: return ZIPERR_READ;
    case ZIP_ER_NOZIP: return ZIPERR_NO_ARCHIVE;
    case ZIP_ER_MEMORY: return ZIPERR_MEMORY;
    case ZIP_ER_COMPNOTSUPP: return ZIPERR_UNKNOWN_METHOD;
    case ZIP_ER_ENCRNOTSUPP: return ZIPERR_UNKNOWN_TYPE;
    case ZIP_ER_NOPASSWD: return ZIPERR_PASSWORD_PROTECTED;
    case ZIP_ER_WRONGPASSWD: return ZIPERR_WRONG_PASSWORD;
    case ZIP_ER_CANCELLED: return ZIPERR_CANCELLED;
    default: return LibzipCode;
  }
}

// A number without a case, such as a libzip code that MapLibzipError let through, falls to the
// default, whose text shows the number itself along with Info and Volume.
std::string ZipErrorText(const TZipError& E) {
  const std::string& f = E.FileName;
  switch (E.Code) {
    case 25136: return ResFmt(SZipWrite, f, E.Volume);
    case 25142: return ResFmt(SZipClose, f);
    case 25146: return ResFmt(SZipDamaged, f, E.Info);
    case 25151: return ResFmt(SZipCRC, f);
    case 25160: return ResFmt(SZipDiskFull, f);
    case 25170: return ResFmt(SZipAccess, f);
    case 25172: return ResFmt(SZipReadOnly, f);
    case 25191: return ResFmt(SZipSameName, f);
    case 25192: return ResFmt(SZipNotFound, f);
    case 25215: return ResFmt(SZipCannotOpen, f);
    case 25216: return ResFmt(SZipRead, f);
    case 25234: return ResFmt(SZipNoArchive, f);
    case 25235: return ResFmt(SZipInvalidName, f);
    case 25245: return ResFmt(SZipVolumeNumber, E.Volume, f);
    case 25246: return ResFmt(SZipMemory, f);
    case 25257: return ResFmt(SZipNoRAR, f);
    case 25258: return ResFmt(SZipNoCAB, f);
    case 25260: return ResFmt(SZipNoACE, f);
    case 25278: return ResFmt(SZipNoFiles, f);
    case 25281: return ResFmt(SZipEventNotHandled, E.Info, f);
    case 25282: return ResFmt(SZipPropertyNotSet, E.Info, f);
    case 25286:
    case 25287: return ResFmt(SZipSyntax, f);
    case 25290: return ResFmt(SZipPasswordProtected, f);
    case 25305: return ResFmt(SZipStackOverflow, f);
    case 25326: return ResFmt(SZipUnknownMethod, f, E.Volume);
    case 25328: return ResFmt(SZipUnknownType, f, E.Volume);
    case 25360: return ResFmt(SZipInvalidVersion, f);
    case 25361: return ResFmt(SZipCancelled, f, E.Volume);
    case 25717: return ResFmt(SZipWrongPassword, f);
    case 25722: return ResFmt(SZipPasswordInput, f);
    case 25728: return ResFmt(SZipCannotExecute, f);
    default: return ResFmt(SZipUnknown, f, E.Info, E.Volume, E.Code);
  }
}

namespace {

// Must run while the zip_error_t and its owner still live: the text from zip_error_strerror
// belongs to the error object. Callers therefore build the TZipError before zip_error_fini,
// zip_discard or zip_fclose.
TZipError FromLibzip(zip_error_t* Error, const std::string& File, const std::string& Archive) {
  TZipError e;
  e.Code = MapLibzipError(zip_error_code_zip(Error), zip_error_code_system(Error));
  e.FileName = File;
  e.Info = zip_error_strerror(Error);
  e.Volume = Archive;
  return e;
}

// Reaches ProgressCallback as its user data. It lies on WriteArchive's stack, which is enough
// because the callbacks come during the zip_close call in that same function.
struct TProgressState {
  const TZipProgress* OnProgress;
  double Entries;
};

// Turns libzip's one fraction into two percentages, for the whole archive and for the current
// entry. With 4 entries and a fraction of 0.625, at is 2.5: the third entry is half done, so the
// caller gets 62 and 50.
void ProgressCallback(zip_t*, double Fraction, void* UserData) {
  auto* state = static_cast<TProgressState*>(UserData);
  // Calling an empty std::function would throw, here in the middle of libzip's C code.
  if (!state->OnProgress || !*state->OnProgress) return;
  // libzip reports the whole write; each entry takes an equal share of it.
  const double f = std::clamp(Fraction, 0.0, 1.0);
  const double at = f * state->Entries;
  const double current = std::floor(at);
  // At the very end at is a whole number, so its remainder would report 0 for the last entry; 100
  // is given instead.
  const int32_t file = f >= 1.0 ? 100 : static_cast<int32_t>((at - current) * 100.0);
  (*state->OnProgress)(static_cast<int32_t>(f * 100.0), file);
}

}  // namespace

// Writes the entries (archive name, file; an empty file names a folder) into a new archive that
// replaces ArchiveFile once it is complete. Failures go to Report; false after any.
//
// The archive is written into a file beside ArchiveFile (CreateFileBeside: its name carries this
// process's id), through which libzip writes a file of its own beside that one: a failure leaves
// an earlier archive as it was, and what a write killed midway leaves is recognised by its name
// and removed by the next write of the same archive (or by whoever else asks for it,
// RemoveFilesOfEndedSavesBeside).
static bool WriteArchive(const std::vector<std::pair<std::string, std::filesystem::path>>& entries,
                         const std::string& ArchiveFile, const TZipProgress& OnProgress,
                         const std::function<void(const TZipError&)>& report) {
  // For steps outside libzip, where only errno tells the cause. The libzip code passed in names
  // the kind of step, so that these failures go through the same mapping as libzip's own.
  auto systemError = [&](int code, int err, const std::string& file) {
    report({MapLibzipError(code, err), file, std::strerror(err), ArchiveFile});
  };
  std::string written;
  try {
    written = CreateFileBeside(ArchiveFile);
  } catch (const Exception&) {
    systemError(ZIP_ER_TMPOPEN, errno, ArchiveFile);
    return false;
  }
  // Removes the half-written file on every early return below. Those returns call zip_discard
  // first where an archive is open, so libzip has let go of the file by then. Clearing Name
  // switches the removal off.
  struct TUnfinished {
    std::string Name;
    ~TUnfinished() {
      if (!Name.empty()) ::unlink(Name.c_str());
    }
  } unfinished{written};
  int err = 0;
  // ZIP_TRUNCATE starts from an empty archive whatever the file holds already.
  zip_t* za = zip_open(written.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t ze;
    // A failed zip_open leaves no archive to ask, only the code in err. This call also picks up
    // the current errno as the system error, so nothing that may change errno belongs between it
    // and zip_open.
    zip_error_init_with_code(&ze, err);
    report(FromLibzip(&ze, ArchiveFile, ArchiveFile));
    zip_error_fini(&ze);
    return false;
  }
  for (const auto& [name, file] : entries) {
    if (file.empty()) {
      // Folder names come with a trailing slash; it is cut off because zip_dir_add puts one on
      // itself.
      if (zip_dir_add(za, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        report(FromLibzip(zip_get_error(za), name, ArchiveFile));
        zip_discard(za);
        return false;
      }
      continue;
    }
    // Start 0 and length -1 stand for the whole file. Its contents are read only in zip_close, so
    // the file must stay in place until then, and a read error shows up there under the archive's
    // name.
    zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
    if (!src) {
      report(FromLibzip(zip_get_error(za), file.string(), ArchiveFile));
      zip_discard(za);
      return false;
    }
    // On success the archive owns src; on failure it is still ours and must be freed. Without
    // ZIP_FL_OVERWRITE a name that is already in the archive is refused, so a duplicate fails the
    // whole write.
    if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      report(FromLibzip(zip_get_error(za), file.string(), ArchiveFile));
      zip_discard(za);
      return false;
    }
  }
  TProgressState state{&OnProgress, static_cast<double>(entries.size())};
  // Has to be set before zip_close, which does the actual work. The callback comes in steps of
  // about one percent; no free function is given because state is a local variable.
  zip_register_progress_callback_with_state(za, 0.01, &ProgressCallback, nullptr, &state);
  // Compresses and writes everything added above. On success it frees za, which must not be
  // touched again; on failure za stays open and has to be discarded.
  if (zip_close(za) < 0) {
    report(FromLibzip(zip_get_error(za), ArchiveFile, ArchiveFile));
    zip_discard(za);
    return false;
  }
  // Complete: it takes the archive's name (an earlier archive is synced over, a new name is
  // taken by the rename alone).
  unfinished.Name.clear();
  // Cleared so that an errno left over from an earlier call is not reported as the cause of a
  // failed replacement.
  errno = 0;
  if (!ReplaceFileWith(written, -1, ArchiveFile, true)) {
    systemError(ZIP_ER_RENAME, errno, ArchiveFile);
    return false;
  }
  return true;
}

// Entry names are relative to RootDir, which gets no entry of its own. The tree is listed in full
// before WriteArchive creates its file, so that file is not packed even when the archive lies
// inside RootDir.
bool ZipFolder(const std::string& RootDir, const std::string& ArchiveFile, const TZipProgress& OnProgress,
               const std::function<void(const TZipError&)>& OnError) {
  namespace fs = std::filesystem;
  bool ok = true;
  auto report = [&](const TZipError& e) {
    ok = false;
    if (OnError) OnError(e);
  };
  auto systemError = [&](int code, int err, const std::string& file) {
    report({MapLibzipError(code, err), file, std::strerror(err), ArchiveFile});
  };

  // The entries, in a stable order: folders before what they hold, names sorted.
  std::vector<std::pair<std::string, fs::path>> entries;  // archive name, file ("" path: folder)
  std::error_code ec;
  const fs::path root(RootDir);
  if (!fs::is_directory(root, ec)) {
    report({ZIPERR_NOT_FOUND, RootDir, {}, ArchiveFile});
    return false;
  }
  std::vector<fs::path> all;
  // increment(ec) reports a failure in ec instead of throwing. A folder that cannot be read thus
  // ends the walk, and the check below gives up rather than pack part of the tree.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    all.push_back(it->path());
  if (ec) {
    systemError(ZIP_ER_READ, ec.value(), RootDir);
    return false;
  }
  std::sort(all.begin(), all.end());
  bool anyFile = false;
  for (const fs::path& p : all) {
    // Zip names use forward slashes: with root /data/x, the file /data/x/sub/a.txt becomes
    // sub/a.txt.
    const std::string name = p.lexically_relative(root).generic_string();
    // This test follows symbolic links but the walk above does not descend into them, so a link to
    // a folder is stored as an empty folder.
    if (fs::is_directory(p, ec)) {
      entries.emplace_back(name + "/", fs::path());
    } else {
      entries.emplace_back(name, p);
      anyFile = true;
    }
  }
  // A tree of nothing but folders counts as empty too. Returning here leaves an earlier archive
  // untouched.
  if (!anyFile) {
    report({ZIPERR_NO_FILES, ArchiveFile, {}, ArchiveFile});
    return false;
  }

  return WriteArchive(entries, ArchiveFile, OnProgress, report);
}

// Keeps only the last part of each path as the archive name. Two files of the same name from
// different folders, such as a/x.txt and b/x.txt, therefore collide and the write fails.
bool ZipFiles(const std::vector<std::string>& Files, const std::string& ArchiveFile, const TZipProgress& OnProgress,
              const std::function<void(const TZipError&)>& OnError) {
  std::vector<TZipNamedFile> named;
  named.reserve(Files.size());
  for (const std::string& f : Files) named.push_back({std::filesystem::path(f).filename().string(), f});
  return ZipNamedFiles(named, ArchiveFile, OnProgress, OnError);
}

// Stores each file under the Name given with it, unchanged. All files are checked before anything
// is written, and the first one that is missing or is no regular file, a folder for instance, ends
// the call.
bool ZipNamedFiles(const std::vector<TZipNamedFile>& Files, const std::string& ArchiveFile,
                   const TZipProgress& OnProgress, const std::function<void(const TZipError&)>& OnError) {
  namespace fs = std::filesystem;
  bool ok = true;
  auto report = [&](const TZipError& e) {
    ok = false;
    if (OnError) OnError(e);
  };
  std::vector<std::pair<std::string, fs::path>> entries;
  for (const TZipNamedFile& f : Files) {
    std::error_code ec;
    if (!fs::is_regular_file(f.File, ec)) {
      report({ZIPERR_NOT_FOUND, f.File, {}, ArchiveFile});
      return false;
    }
    entries.emplace_back(f.Name, fs::path(f.File));
  }
  if (entries.empty()) {
    report({ZIPERR_NO_FILES, ArchiveFile, {}, ArchiveFile});
    return false;
  }
  return WriteArchive(entries, ArchiveFile, OnProgress, report) && ok;
}

// ---- TZipReader

TZipReader::TZipReader(const std::string& ArchiveFile) : FFile(ArchiveFile) {
  int err = 0;
  // ZIP_CHECKCONS adds stricter consistency checks, so an archive whose directory contradicts its
  // entries is refused here rather than at a later Read.
  zip_t* za = zip_open(ArchiveFile.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // Filled before zip_error_fini and thrown after it, so that the error object is released on
    // this path as well.
    TZipError e = FromLibzip(&ze, ArchiveFile, ArchiveFile);
    zip_error_fini(&ze);
    throw EZipError(std::move(e));
  }
  FArchive = za;
}

TZipReader::~TZipReader() {
  // zip_discard closes the archive without writing anything back.
  if (FArchive) zip_discard(static_cast<zip_t*>(FArchive));
}

// Names come in archive order, folder entries with their trailing slash among them. An entry whose
// name libzip cannot give is left out, so a position in the result need not be the entry's index
// in the archive.
std::vector<std::string> TZipReader::Names() const {
  auto* za = static_cast<zip_t*>(FArchive);
  std::vector<std::string> names;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS)) names.emplace_back(name);
  return names;
}

// Returns the whole unpacked entry in memory. Name must match the stored one exactly, with its
// folders and in the same case, since the lookup uses no flags.
std::string TZipReader::Read(const std::string& Name) const {
  auto* za = static_cast<zip_t*>(FArchive);
  zip_stat_t st;
  zip_stat_init(&st);
  // The size is needed to set up the buffer, so an entry without a known one is refused like a
  // missing entry.
  if (zip_stat(za, Name.c_str(), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
    throw EZipError(FromLibzip(zip_get_error(za), Name, FFile));
  zip_file_t* f = zip_fopen(za, Name.c_str(), 0);
  if (!f) throw EZipError(FromLibzip(zip_get_error(za), Name, FFile));
  std::string data(static_cast<std::size_t>(st.size), '\0');
  // An empty entry needs no read and comes back as an empty string.
  const zip_int64_t got = data.empty() ? 0 : zip_fread(f, data.data(), data.size());
  // Fewer bytes than the archive states are a failure too, so a caller never receives a shortened
  // entry.
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
    // The read error belongs to f and must be taken before zip_fclose frees it.
    TZipError e = FromLibzip(zip_file_get_error(f), Name, FFile);
    zip_fclose(f);
    throw EZipError(std::move(e));
  }
  zip_fclose(f);
  return data;
}

}  // namespace qb::platform
