# Shared settings for every target of the project: standard, warnings, sanitizers and
# floating-point contraction off (results must not depend on the compiler's choice of FMA).
function(qb_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -ffp-contract=off)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(QB_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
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
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# qb_add_folder_library(name DEPENDS ...): the folder's *.cpp (and detail/*.cpp) as one library.
function(qb_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  qb_add_library(${name} SOURCES ${srcs} DEPENDS ${ARG_DEPENDS})
endfunction()

# qb_add_folder_test(name DEPENDS ...): the folder's *.cpp as one test executable (none: skipped).
function(qb_add_folder_test name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    qb_add_test(${name} SOURCES ${srcs} DEPENDS ${ARG_DEPENDS})
  endif()
endfunction()

# qb_add_test(name SOURCES ... DEPENDS ...): one GoogleTest executable, discovered by ctest.
set(QB_TEST_TIMEOUT 300 CACHE STRING "Seconds one test may run before ctest stops it")
function(qb_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qb_target_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Every test has a time limit, and no single allocation may exceed 512 MB: a reader whose
  # bounds check is broken then fails at once (a hang or a giant allocation from a damaged
  # count) instead of running for minutes.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${QB_TEST_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;MESA_SHADER_CACHE_DISABLE=true;EGL_PLATFORM=surfaceless;ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=512:allocator_may_return_null=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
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
# (main module, TYPE, upper-cased file name without extension) when the generated unit runs.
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
  target_sources(${target} PRIVATE ${out})
endfunction()
