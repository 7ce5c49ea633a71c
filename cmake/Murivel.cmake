# murivel_library(name SOURCES ... [DEPS ...]) -> static library murivel_<name>,
# alias murivel::<name>. Headers are included as "<name>/<file>.h".
function(murivel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(murivel_${name} STATIC ${ARG_SOURCES})
  target_include_directories(murivel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(murivel_${name} PUBLIC ${ARG_DEPS})
  add_library(murivel::${name} ALIAS murivel_${name})
endfunction()

# murivel_test(name SOURCES ... [DEPS ...]) -> GoogleTest executable test_<name>
# under ctest. Tests run with a private HOME so they never touch the user's files.
function(murivel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    MURIVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MURIVEL_BIN_DIR="${MURIVEL_BIN_DIR}")
  add_dependencies(test_${name} murivel_data)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-home)
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/.config;QT_QPA_PLATFORM=offscreen")
endfunction()
