#pragma once
// Memory-stream helpers of the build tests.
#include "common/MemoryStreamBytes.h"
#include "streams/chunked/Streams.h"
