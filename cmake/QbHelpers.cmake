# -Werror is for development and CI (the dev, tsan and fuzz presets turn it on), so that a new
# compiler's false positive does not stop a release build.
option(QB_WERROR "Treat warnings as errors" OFF)

# The standard headers most units include, precompiled once per target: they are most of the
# ~55k lines every unit starts with. Off by default: measured on 2 cores, a clean Debug+ASan
# build of core, platform and three streams libraries took 770 s with them and 721 s without
# (the large precompiled files cost more to write and load than the parsing they save). With
# ccache, precompiled headers are cached only with pch_defines,time_macros sloppiness (the top
# CMakeLists.txt sets it for the launcher). Test programs as unity batches gain no more: a batch of
# eight core test files took 18.9 s of processor time with GoogleTest precompiled and 20.7 s
# without, and writing the precompiled header (once per program) took 9.4 s.
option(QB_PCH "Precompile the common standard library headers" OFF)
set(QB_PCH_HEADERS <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <optional> <span> <string> <string_view> <utility> <vector>)

option(QB_UNITY "Compile the units of each library in batches (unity build)" OFF)
# Unity builds (on in the dev preset): a library's units are compiled QB_UNITY_BATCH at a time as
# one unit, so the heavy common headers are parsed and instrumented once per batch, not once per
# file. Which files share a batch follows the sorted file list and shifts when a file is added,
# so every name at namespace scope of a library's .cpp files (anonymous namespaces and static
# functions included) must be unique within the whole library, and no .cpp may leave a macro
# defined or a using-directive at namespace scope behind for the next one. A unit that cannot
# follow that rule is compiled alone: set_source_files_properties(X.cpp PROPERTIES
# SKIP_UNITY_BUILD_INCLUSION ON) in its folder's CMakeLists.txt.
# Test programs (qb_add_test, qb_add_folder_test) are batched the same way, and the same rule holds
# within each program: GoogleTest, the test headers and the libraries' headers are then parsed and
# instrumented once per batch instead of once per test file. A test file whose helpers (fakes,
# fixtures, constants, file-local functions) would share a name with another file's puts its code
# in a namespace named after the file: everything after the #include lines in
# `namespace test_foo { ... }` (using-directives inside it then stay in that file too), or, for a
# file written inside `namespace qb { namespace { ... } }`, in `namespace qb::test_foo`. Two
# overloads of one helper name in two unwrapped files compile silently and may call the other
# file's helper, so a name is never reused with a different signature either.
set(QB_UNITY_BATCH 16 CACHE STRING "Units per batch of a unity build")

# mold links the large ASan test programs several times faster than GNU ld; used when installed.
option(QB_MOLD "Link with mold when it is installed" ON)
if(QB_MOLD)
  find_program(QB_MOLD_PROGRAM mold)
  if(QB_MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# The sanitized test programs each link most of the program, about 400 MB apiece at -O0 (the
# sanitizers' per-check records are most of it), and there are thirty of them. Linked as plain
# (not position-independent) executables they need none of the 5 million relative relocations a
# PIE carries for those records, and every sanitized program's debug sections are zlib-compressed:
# together a third off each test program, and so off the disk a cold CI build fills. The units
# stay -fPIC (Qt's headers ask for it; the code reaches Qt's data through the GOT either way). The
# program and the saver program stay PIEs as shipped (their crash reports and the saver's packed
# relocations are tested). The sanitizers' reports and addr2line read the compressed sections.
set(QB_SANITIZE_LINK_OPTIONS)
set(QB_SANITIZE_TEST_LINK_OPTIONS)
if(QB_SANITIZE)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:--compress-debug-sections=zlib" QB_LINKER_HAS_COMPRESSED_DEBUG)
  if(QB_LINKER_HAS_COMPRESSED_DEBUG)
    list(APPEND QB_SANITIZE_LINK_OPTIONS "LINKER:--compress-debug-sections=zlib")
  endif()
  check_linker_flag(CXX "-no-pie" QB_LINKER_HAS_NO_PIE)
  if(QB_LINKER_HAS_NO_PIE)
    list(APPEND QB_SANITIZE_TEST_LINK_OPTIONS "-no-pie")
  endif()
  # Thin archives: a library's archive names its objects instead of holding a second copy.
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

# qb_use_unity(target): with QB_UNITY, compile the target's units in batches. A batch includes
# the .cpp files, so GCC takes them for headers and warns about every class that derives from a
# class of an anonymous namespace (-Wsubobject-linkage: a header's class must not depend on one
# unit's types); for an included .cpp that is no fault.
function(qb_use_unity target)
  if(QB_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QB_UNITY_BATCH})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# qb_use_pch(target sources... [EXTRA headers...]): precompiled headers for a target of at least
# three units (for fewer the header costs more than it saves).
function(qb_use_pch target)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXTRA" ${ARGN})
  list(LENGTH ARG_SOURCES count)
  if(QB_PCH AND count GREATER_EQUAL 3)
    target_precompile_headers(${target} PRIVATE ${QB_PCH_HEADERS} ${ARG_EXTRA})
  endif()
endfunction()

# Shared settings for every target of the project: standard, warnings, sanitizers and
# floating-point contraction off (results must not depend on the compiler's choice of FMA).
function(qb_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  # Outside Debug every function and object gets a section of its own, so that a program linked
  # with --gc-sections (the saver program) leaves out what it never reaches of a library's
  # units. Debug builds keep one section per unit: their links stay as fast as before.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-ffunction-sections -fdata-sections>)
  if(QB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(QB_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined ${QB_SANITIZE_LINK_OPTIONS})
    get_target_property(type ${target} TYPE)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    if(type STREQUAL "EXECUTABLE" AND folder MATCHES "^(tests|bench)(/|$)")
      target_link_options(${target} PRIVATE ${QB_SANITIZE_TEST_LINK_OPTIONS})
    endif()
  endif()
  if(QB_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# qb_add_library(name SOURCES ... DEPENDS ...)
# A folder without sources yet becomes an interface library, so dependants link unchanged.
function(qb_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  qb_target_settings(${name})
  qb_use_unity(${name})
  qb_use_pch(${name} SOURCES ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# qb_add_folder_library(name DEPENDS ...): the folder's *.cpp (and detail/*.cpp) as one library.
function(qb_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  qb_add_library(${name} SOURCES ${srcs} DEPENDS ${ARG_DEPENDS})
endfunction()

# qb_add_folder_test(name [SHARDS n] [COST s] DEPENDS ...): the folder's *.cpp as one test executable
# (none: skipped).
function(qb_add_folder_test name)
  cmake_parse_arguments(ARG "" "SHARDS;COST" "DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    qb_add_test(${name} SHARDS ${ARG_SHARDS} COST ${ARG_COST} SOURCES ${srcs} DEPENDS ${ARG_DEPENDS})
  endif()
endfunction()

# Every test has a time limit, and no single allocation may exceed 512 MB: a reader whose
# bounds check is broken then fails at once (a hang or a giant allocation from a damaged
# count) instead of running for minutes.
set(QB_TEST_TIMEOUT 300 CACHE STRING "Seconds one test entry may run before ctest stops it")
# The environment of every test: headless and the sanitizer settings. (Every test program also
# moves HOME into a fresh folder of its own: tests/common/TestHome.cpp.)
# intercept_tls_get_addr=0: GCC 12's sanitizer runtime records each dynamic TLS block it sees in
# __tls_get_addr, and when a block starts 16 bytes into a page it takes the 16 bytes before it for
# the header of an old glibc's TLS allocator and reads the block's start and size from them. Since
# glibc 2.25 the block is a plain malloc'd chunk, so those bytes are ASan's chunk header: the
# recorded range is garbage (on the main thread it starts at the allocation's stack id, a small
# number), and the leak check at exit faults scanning it ("Tracer caught signal 11", addr ~0x2000).
# Which run hits it depends only on where the heap puts the block (here LLVM's thread_local that
# llvmpipe's shader compiler touches on the first GPU draw). Without the interception nothing is
# lost: what a dynamic TLS block points to is still reached (the blocks are heap chunks the
# dynamic linker allocated and keeps pointers to).
# QB_GPU_SOFTWARE_AS_HARDWARE=1: the test machines have no graphics card, and the tests of the
# GPU player window play it on Mesa's software rasteriser (tests of the fallback to the software
# player take the variable away for the program they start).
# DBUS_SESSION_BUS_ADDRESS names a bus that is not there: the test machines have no session bus,
# and without an address libdbus "autolaunches" one, forking the test program and running code
# in the child before its exec. A window that becomes active asks for the session bus (Qt's
# accessibility bridge), and in a sanitized program the forked child can spin for ever on a lock
# of the sanitizer that another thread held at the fork; the window's thread then waits for ever
# for the bus (a GPU player window at a scale factor showed black for minutes, the child spun at
# 100 % after the test). With an address that cannot be reached the connection fails at once.
set(QB_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen" "SDL_AUDIODRIVER=dummy" "MESA_SHADER_CACHE_DISABLE=true" "EGL_PLATFORM=surfaceless"
    "QB_GPU_SOFTWARE_AS_HARDWARE=1" "DBUS_SESSION_BUS_ADDRESS=unix:path=${PROJECT_BINARY_DIR}/no-session-bus"
    "ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=512:allocator_may_return_null=1:intercept_tls_get_addr=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
# The tsan preset: Qt is not built with ThreadSanitizer, so what its own threads hand over (its
# thread pool, the platform plugin's threads) would show as races of the allocator and memmove
# calls inside Qt's libraries; ignore_noninstrumented_modules checks interceptors only where the
# program's own code calls them (tests/tsan.supp says why it suppresses nothing). A race in the
# project's code still fails the test (exit code 66 after the report). The same environment runs
# the build-time tools (qb_make_layout).
if(QB_TSAN)
  list(APPEND QB_TEST_ENVIRONMENT
       "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:ignore_noninstrumented_modules=1:second_deadlock_stack=1:history_size=4")
endif()

# The order in which ctest starts the entries: on a fresh build folder (CI) it knows no entry's
# time yet and starts them in the order they were added, so a long entry added late (a window
# test holding the lock "x_server_players", a large test program's shard) starts near the end and
# runs on alone while the other processor has nothing left to do. The long entries carry a COST
# (about their seconds in the dev build on two busy cores) and start first; ctest keeps its own
# measured times in the build folder (Testing/Temporary/CTestCostData.txt) for the runs after.
# The entries counting as two processors run one at a time with nothing beside them wherever
# they are started.
# qb_add_test(name [SHARDS n] [COST s] SOURCES ... DEPENDS ...): one GoogleTest executable, run by
# ctest as n entries "<name>/<i>of<n>" (default 2), each one process running its share of the test
# cases (GoogleTest's sharding), so that the suite costs a few processes per program, not one
# per case. Only failing cases print their output. One case by hand:
#   build/dev/tests/<folder>/<name> --gtest_filter=Suite.Case
# COST: about how many seconds a shard takes (see above).
function(qb_add_test name)
  cmake_parse_arguments(ARG "" "SHARDS;COST" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 2)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qb_target_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} qb_test_common GTest::gtest GTest::gtest_main GTest::gmock)
  qb_use_unity(${name})
  qb_use_pch(${name} SOURCES ${ARG_SOURCES} EXTRA <gtest/gtest.h>)
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${name}/${index}of${ARG_SHARDS})
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${QB_TEST_ENVIRONMENT};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
      LABELS ${name} TIMEOUT ${QB_TEST_TIMEOUT})
    if(ARG_COST)
      set_tests_properties(${test} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()

# qb_add_scaled_screen_tests(name)
# The test program's cases named "...AtTheScreensPixels" once more on screens scaled by 2 and by
# 1.5 (offscreen, QT_SCALE_FACTOR), as entries "<name>/scaled-2" and "<name>/scaled-1.5": the
# pictures drawn twice as fine must show there (the shards run the cases at one pixel per unit).
function(qb_add_scaled_screen_tests name)
  foreach(scale 2 1.5)
    add_test(NAME ${name}/scaled-${scale} COMMAND ${name} --gtest_brief=1 --gtest_filter=*AtTheScreensPixels)
    set_tests_properties(${name}/scaled-${scale} PROPERTIES
      ENVIRONMENT "${QB_TEST_ENVIRONMENT};QT_SCALE_FACTOR=${scale}" LABELS ${name} TIMEOUT ${QB_TEST_TIMEOUT})
  endforeach()
endfunction()

# qb_add_bench(name SOURCES ... DEPENDS ...)
function(qb_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  qb_target_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()

# qb_add_resources(target TYPE <type> FILES <file>... [MODULE <module-var>])
# Embeds files into the target. Each file is registered in the resource store under
# (main module, TYPE, upper-cased file name without its last extension) when the generated unit runs.
# The generated registration function is qb_resources_<target>_<TYPE>().
function(qb_add_resources target)
  cmake_parse_arguments(ARG "" "TYPE;NAME" "FILES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}_${ARG_TYPE}" ident)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/qb_res_${ident}.cpp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/QbEmbed.cmake)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DIDENT=${ident} -DTYPE=${ARG_TYPE}
            "-DFILES=${ARG_FILES}" -P ${script}
    DEPENDS ${ARG_FILES} ${script}
    COMMENT "Embedding ${ARG_TYPE} resources into ${target}"
    VERBATIM)  # keeps the list of several files one argument
  # A unit of its own in a unity build: it is only data, and it changes when a resource does.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${out})
endfunction()
