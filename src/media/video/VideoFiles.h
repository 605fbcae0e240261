#pragma once
// How the video layer finds files: the way every medium of the program is found. Local files
// open directly (also by a Windows-form name, case-insensitively); other names, such as the
// entries of a distributable show's package, through the file-access layer.
namespace qb {

// Installs that opener in the video layer once; the video decoder calls it, and so should any
// other user of the layer (still pictures, probes) before opening a name.
void InstallVideoFileAccess();

}  // namespace qb
