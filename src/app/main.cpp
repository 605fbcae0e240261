// The program "quillborne".
#include "app/QuillborneProgram.h"

int main(int argc, char** argv) { return qb::RunQuillborne(argc, argv); }
