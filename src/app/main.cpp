// The program "quillborne".
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"

int main(int argc, char** argv) {
  qb::RegisterBuiltInLayouts();
  return qb::RunQuillborne(argc, argv);
}
