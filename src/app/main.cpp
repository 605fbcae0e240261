// The program "quillborne".
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"
#include "platform/display/XRandRDisplayModes.h"

int main(int argc, char** argv) {
  // The display mode a killed show left is put back first; started only for that, the program
  // ends here.
  if (qb::platform::StartDisplayModes(argc, argv)) return 0;
  qb::RegisterBuiltInLayouts();
  return qb::RunQuillborne(argc, argv);
}
