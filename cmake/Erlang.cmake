# Locates the Erlang/OTP runtime by asking erl itself, so no erts version is written down.
find_program(ERL_EXECUTABLE erl REQUIRED)
find_program(ESCRIPT_EXECUTABLE escript REQUIRED)
find_program(ERLC_EXECUTABLE erlc REQUIRED)

execute_process(
  COMMAND ${ERL_EXECUTABLE} -noshell -eval
          "io:format(\"~s;~s\", [code:root_dir(), code:lib_dir(erl_interface)])" -s init stop
  OUTPUT_VARIABLE _erl_dirs
  RESULT_VARIABLE _erl_rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _erl_rc EQUAL 0)
  message(FATAL_ERROR "erl did not answer: ${_erl_rc}")
endif()
list(GET _erl_dirs 0 ERLANG_ROOT_DIR)
list(GET _erl_dirs 1 ERLANG_EI_DIR)
set(ERLANG_INCLUDE_DIR ${ERLANG_ROOT_DIR}/usr/include)
if(NOT EXISTS ${ERLANG_INCLUDE_DIR}/erl_driver.h)
  message(FATAL_ERROR "erl_driver.h not found under ${ERLANG_INCLUDE_DIR}: install erlang-dev")
endif()

add_library(erlang_headers INTERFACE)
target_include_directories(erlang_headers SYSTEM INTERFACE ${ERLANG_INCLUDE_DIR})

add_library(erlang_ei STATIC IMPORTED)
set_target_properties(erlang_ei PROPERTIES
  IMPORTED_LOCATION ${ERLANG_EI_DIR}/lib/libei.a
  INTERFACE_INCLUDE_DIRECTORIES ${ERLANG_EI_DIR}/include)
