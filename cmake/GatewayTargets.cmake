# The recipes of the project's targets: one per deliverable kind (port driver, NIF library,
# port program, which also builds the tool), one for the tests of a folder, and Erlang modules.
#
# Every deliverable exports only its entry (driver_init, nif_init, or nothing for a program),
# installs into DIR/priv/ with `cmake --install build --prefix DIR` (the folder an OTP
# application loads native code from), and registers the tests of its folder's tests/:
# each test_*.cpp is a GoogleTest binary and each e2e_*.escript an end-to-end test, both named
# <owner>_<file stem>.

set(GATEWAY_EXPORTS_MAP_DIR ${CMAKE_BINARY_DIR}/exports)

# Compiles Erlang modules into OUTPUT_DIR under a target built with everything else.
function(gateway_compile_erlang target)
  cmake_parse_arguments(E "" "OUTPUT_DIR" "SOURCES" ${ARGN})
  set(beams)
  foreach(src IN LISTS E_SOURCES)
    get_filename_component(stem ${src} NAME_WE)
    add_custom_command(
      OUTPUT ${E_OUTPUT_DIR}/${stem}.beam
      COMMAND ${CMAKE_COMMAND} -E make_directory ${E_OUTPUT_DIR}
      COMMAND ${ERLC_EXECUTABLE} -o ${E_OUTPUT_DIR} ${src}
      DEPENDS ${src})
    list(APPEND beams ${E_OUTPUT_DIR}/${stem}.beam)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${beams})
endfunction()

# One GoogleTest binary registered with CTest under the "unit" label.
function(gateway_add_unit_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "unit" ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")
endfunction()

# In a sanitizer build a node loads a driver or NIF library built with the sanitizers only when
# their runtimes come first: every end-to-end test's node preloads them (the node's own
# allocations are no leaks of ours).
if(GATEWAY_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE _gateway_libasan OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE _gateway_libubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(GATEWAY_E2E_SANITIZER_ENV
      "LD_PRELOAD=${_gateway_libasan} ${_gateway_libubsan};ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()

# An end-to-end test: an escript run by a real erl node. The script gets the build tree,
# the source tree and the folder of the shared e2e helper module through the environment.
# LABELS replaces the label "e2e".
function(gateway_add_e2e_test name script)
  cmake_parse_arguments(E2E "" "TIMEOUT" "ENV;LABELS" ${ARGN})
  if(NOT E2E_TIMEOUT)
    set(E2E_TIMEOUT 300)
  endif()
  if(NOT E2E_LABELS)
    set(E2E_LABELS e2e)
  endif()
  add_test(NAME ${name} COMMAND ${ESCRIPT_EXECUTABLE} ${script})
  set_tests_properties(${name} PROPERTIES
    LABELS "${E2E_LABELS}"
    TIMEOUT ${E2E_TIMEOUT}
    ENVIRONMENT "GATEWAY_BUILD_DIR=${CMAKE_BINARY_DIR};GATEWAY_SOURCE_DIR=${CMAKE_SOURCE_DIR};E2E_UTIL_DIR=${CMAKE_BINARY_DIR}/tests/erl;LANG=C.UTF-8;${GATEWAY_E2E_SANITIZER_ENV};${E2E_ENV}")
endfunction()

# The tests of one folder (FOLDER, default: tests/ beside the calling CMakeLists.txt), named
# <owner>_<file stem>:
#   LINK      what the unit tests link
#   TSAN      stems of unit tests also run under the "tsan" label in a ThreadSanitizer build
#   ASAN_E2E  stems of end-to-end tests also labelled "asan_e2e" in a sanitizer build, which CI
#             runs beside the unit tests there
#   ASYNC8    stems of end-to-end tests run once more in a node with eight async threads
#   TIMEOUT   seconds an end-to-end test may take (300)
#   DEPENDS   targets the end-to-end tests need built (they are built with everything else)
function(gateway_add_tests owner)
  cmake_parse_arguments(T "" "FOLDER;TIMEOUT" "LINK;TSAN;ASAN_E2E;ASYNC8" ${ARGN})
  if(NOT T_FOLDER)
    set(T_FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(GLOB units CONFIGURE_DEPENDS ${T_FOLDER}/test_*.cpp)
  foreach(src IN LISTS units)
    get_filename_component(stem ${src} NAME_WE)
    gateway_add_unit_test(${owner}_${stem} ${src})
    target_link_libraries(${owner}_${stem} PRIVATE ${T_LINK})
    if(GATEWAY_TSAN AND stem IN_LIST T_TSAN)
      add_test(NAME ${owner}_${stem}_tsan COMMAND ${owner}_${stem})
      set_tests_properties(${owner}_${stem}_tsan PROPERTIES LABELS "tsan")
    endif()
  endforeach()
  file(GLOB scripts CONFIGURE_DEPENDS ${T_FOLDER}/e2e_*.escript)
  foreach(script IN LISTS scripts)
    get_filename_component(stem ${script} NAME_WE)
    set(labels e2e)
    if(GATEWAY_SANITIZE AND stem IN_LIST T_ASAN_E2E)
      list(APPEND labels asan_e2e)
    endif()
    gateway_add_e2e_test(${owner}_${stem} ${script} TIMEOUT ${T_TIMEOUT} LABELS ${labels})
    if(stem IN_LIST T_ASYNC8)
      gateway_add_e2e_test(${owner}_${stem}_async8 ${script} TIMEOUT ${T_TIMEOUT} ENV "ERL_FLAGS=+A 8")
    endif()
  endforeach()
endfunction()

# Hides every symbol but `entry` (none for a program), the static libraries' and the C++
# library's weak instantiations included, and lists the target for the export check.
function(_gateway_export_only target entry)
  set(map ${GATEWAY_EXPORTS_MAP_DIR}/${target}.map)
  if(entry)
    file(WRITE ${map} "{ global: ${entry}; local: *; };\n")
  else()
    file(WRITE ${map} "{ local: *; };\n")
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  set_property(GLOBAL APPEND PROPERTY GATEWAY_EXPORT_CHECKS "$<TARGET_FILE:${target}>=${entry}")
endfunction()

# The arguments of every deliverable recipe:
#   SOURCES     the deliverable's own sources
#   LINK        what it links
#   TEST_LINK   what the unit tests of its tests/ folder link
#   TSAN, ASAN_E2E, ASYNC8, TIMEOUT   as for gateway_add_tests
#   MODULE      (NIF libraries) the Erlang module the library loads into
#   NO_INSTALL  a target of the tests or benchmarks, not part of the release
#   NO_TESTS    the folder's tests are registered by another target of the folder
set(_GATEWAY_FLAGS NO_INSTALL NO_TESTS)
set(_GATEWAY_VALUES MODULE TIMEOUT)
set(_GATEWAY_LISTS SOURCES LINK TEST_LINK TSAN ASAN_E2E ASYNC8)

# What every deliverable recipe shares, from the A_ arguments its recipe parsed: the export
# map, the installation and the tests.
function(_gateway_deliverable name entry)
  target_link_libraries(${name} PRIVATE ${A_LINK})
  _gateway_export_only(${name} "${entry}")
  if(NOT A_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION priv RUNTIME DESTINATION priv)
  endif()
  if(NOT A_NO_TESTS)
    set(timeout)
    if(A_TIMEOUT)
      set(timeout TIMEOUT ${A_TIMEOUT})
    endif()
    gateway_add_tests(${name} LINK ${A_TEST_LINK} TSAN ${A_TSAN} ASAN_E2E ${A_ASAN_E2E} ASYNC8 ${A_ASYNC8}
                      ${timeout})
  endif()
endfunction()

# A library the runtime dlopens by its bare name (erl_ddll and load_nif refuse a file whose
# name differs from the driver or library name).
function(_gateway_erlang_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE erlang_headers)
endfunction()

# gateway_add_port_driver(name SOURCES ... [LINK ...] [TEST_LINK ...] [TSAN ...] [ASYNC8 ...]
#                         [TIMEOUT s] [NO_INSTALL] [NO_TESTS])
function(gateway_add_port_driver name)
  cmake_parse_arguments(A "${_GATEWAY_FLAGS}" "${_GATEWAY_VALUES}" "${_GATEWAY_LISTS}" ${ARGN})
  _gateway_erlang_module(${name} ${A_SOURCES})
  _gateway_deliverable(${name} driver_init)
endfunction()

# gateway_add_nif(name MODULE erlang_module SOURCES ... [as for a port driver])
# tests/<erlang_module>.erl, the stub module the library loads into, is compiled into
# <binary dir>/erl for the end-to-end tests and benchmarks.
# A NIF library is linked to stay mapped for the life of the process (-z nodelete): a purge of
# its module unloads it, while a call that yields may still have slices to run and a job of the
# old instance a destructor, and both must find their code where it was. Loading the same file
# again finds the same mapping (its statics as they were); a file of another path, a newer
# library, is mapped beside it.
function(gateway_add_nif name)
  cmake_parse_arguments(A "${_GATEWAY_FLAGS}" "${_GATEWAY_VALUES}" "${_GATEWAY_LISTS}" ${ARGN})
  _gateway_erlang_module(${name} ${A_SOURCES})
  target_link_options(${name} PRIVATE -Wl,-z,nodelete)
  _gateway_deliverable(${name} nif_init)
  set(stub ${CMAKE_CURRENT_SOURCE_DIR}/tests/${A_MODULE}.erl)
  if(A_MODULE AND EXISTS ${stub})
    gateway_compile_erlang(${name}_stub OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/erl SOURCES ${stub})
    add_dependencies(${name} ${name}_stub)
  endif()
endfunction()

# gateway_add_port_program(name SOURCES ... [as for a port driver]); also the recipe of the
# command-line tool.
function(gateway_add_port_program name)
  cmake_parse_arguments(A "${_GATEWAY_FLAGS}" "${_GATEWAY_VALUES}" "${_GATEWAY_LISTS}" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _gateway_deliverable(${name} "")
endfunction()

# One test over every deliverable: `nm -D --defined-only` may list its entry and nothing else.
# Sanitizer builds are left out: their runtimes, linked into every program, export their own.
function(gateway_add_export_check)
  if(GATEWAY_SANITIZE OR GATEWAY_TSAN)
    return()
  endif()
  get_property(checks GLOBAL PROPERTY GATEWAY_EXPORT_CHECKS)
  add_test(NAME deliverables_export_only_their_entry
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_exports.sh ${checks})
  set_tests_properties(deliverables_export_only_their_entry PROPERTIES LABELS "unit")
endfunction()

# One test over the sources: an include may name a file of its own area or of a lower tier
# (Common; charset, pattern; mime; nif/ and ports/ folders; drivers/ folders; bench, tests),
# and no file may reach itself through its includes (cmake/check_layers.sh holds the tiers).
function(gateway_add_layer_check)
  add_test(NAME sources_include_only_lower_layers
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_layers.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(sources_include_only_lower_layers PROPERTIES LABELS "unit")
endfunction()
