# Shared helpers for the targets of every area.

# A port driver or NIF library: a module the runtime dlopens by its bare name
# (erl_ddll refuses a file whose name differs from the driver name), exporting only its entry.
function(gateway_add_erlang_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE erlang_headers)
endfunction()

# A GoogleTest binary registered with CTest under the "unit" label.
function(gateway_add_unit_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "unit" ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")
endfunction()

# One GoogleTest binary per test_*.cpp file of `folder`, named <prefix>_<file stem> and linked
# with `library`.
function(gateway_add_unit_tests_in folder prefix library)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/test_*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    gateway_add_unit_test(${prefix}_${stem} ${src})
    target_link_libraries(${prefix}_${stem} PRIVATE ${library})
  endforeach()
endfunction()

# An end-to-end test: an escript run by a real erl node. The script gets the build tree,
# the source tree and the folder of the shared e2e helper module through the environment.
function(gateway_add_e2e_test name script)
  cmake_parse_arguments(E2E "" "TIMEOUT" "ENV" ${ARGN})
  if(NOT E2E_TIMEOUT)
    set(E2E_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${ESCRIPT_EXECUTABLE} ${script})
  set_tests_properties(${name} PROPERTIES
    LABELS "e2e"
    TIMEOUT ${E2E_TIMEOUT}
    ENVIRONMENT "GATEWAY_BUILD_DIR=${CMAKE_BINARY_DIR};GATEWAY_SOURCE_DIR=${CMAKE_SOURCE_DIR};E2E_UTIL_DIR=${CMAKE_BINARY_DIR}/tests/erl;LANG=C.UTF-8;${E2E_ENV}")
endfunction()
