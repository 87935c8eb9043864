# Small helpers so that every subsystem declares its targets the same way.

# zorv_library(name [QT] [SHARED] SOURCES ... [DEPS ...] [ROOMS folder ... | HEADERS file ...])
# The library's include root holds its own rooms (by default the folder of its CMakeLists.txt),
# or with HEADERS only those headers of its folder, and it links only DEPS, whose roots come
# with them: an include of a room it does not declare does not build. A library without QT
# never links Qt, so its code cannot include it.
function(zorv_library name)
  cmake_parse_arguments(A "QT;SHARED" "" "SOURCES;DEPS;ROOMS;HEADERS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${ZORV_WARNINGS})
  if(A_HEADERS)
    file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    list(TRANSFORM A_HEADERS PREPEND ${room}/)
    zorv_include_root(${name} FILES ${A_HEADERS})
  else()
    if(NOT A_ROOMS)
      file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
      set(A_ROOMS ${room})
    endif()
    zorv_include_root(${name} FOLDERS ${A_ROOMS})
  endif()
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(A_QT)
    target_link_libraries(${name} PUBLIC Qt6::Widgets)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    set_property(GLOBAL APPEND PROPERTY ZORV_QT_FREE_LIBRARIES ${name})
  endif()
endfunction()

# zorv_header_room(name FOLDERS folder ...) - a header-only room as an interface library.
function(zorv_header_room name)
  cmake_parse_arguments(A "" "" "FOLDERS;DEPS" ${ARGN})
  add_library(${name} INTERFACE)
  zorv_include_root(${name} FOLDERS ${A_FOLDERS})
  if(A_DEPS)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# zorv_test_home(out name) - the environment of the tests named `name`: a HOME and XDG
# config, data, cache, state and runtime folders of their own in the build tree, so that no
# test reads or changes the settings of the user who runs it, nor leaves a runtime folder of
# its own in /tmp.
function(zorv_test_home out name)
  set(home ${PROJECT_BINARY_DIR}/test-homes/${name})
  file(MAKE_DIRECTORY ${home}/.config ${home}/.local/share ${home}/.cache ${home}/.local/state ${home}/.run)
  file(CHMOD ${home}/.run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(${out} HOME=${home} XDG_CONFIG_HOME=${home}/.config XDG_DATA_HOME=${home}/.local/share
      XDG_CACHE_HOME=${home}/.cache XDG_STATE_HOME=${home}/.local/state XDG_RUNTIME_DIR=${home}/.run PARENT_SCOPE)
endfunction()

# zorv_discovered_test_home(target) - that environment for every test the GoogleTest discovery
# of `target` lists, set after the discovery's own file: the discovery cannot hand on a
# property whose value is a list.
function(zorv_discovered_test_home target)
  zorv_test_home(environment ${target})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_home.cmake)
  file(WRITE ${file} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# zorv_gtest(name SOURCES ... [DEPS ...] [LABELS ...])
function(zorv_gtest name)
  if(NOT ZORV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZORV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} zorv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}")
  zorv_discovered_test_home(${name})
endfunction()

# zorv_qttest(name SOURCES ... [DEPS ...]) - Qt Test, run offscreen.
function(zorv_qttest name)
  if(NOT ZORV_TESTS OR NOT ZORV_QT)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZORV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} zorv_testsupport Qt6::Widgets Qt6::Test)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  add_test(NAME ${name} COMMAND ${name})
  zorv_test_home(environment ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${environment}"
                       LABELS "qt;${A_LABELS}")
endfunction()

# zorv_qttests(prefix TESTS ... [DEPS ...] [LABELS ...] [DEFINITIONS ...] [DEPENDS ...]) - one
# Qt Test program per test file, named prefix_<file stem>, with the definitions and the build
# dependencies given.
function(zorv_qttests prefix)
  cmake_parse_arguments(A "" "" "TESTS;DEPS;LABELS;DEFINITIONS;DEPENDS" ${ARGN})
  foreach(test ${A_TESTS})
    get_filename_component(stem ${test} NAME_WE)
    set(name ${prefix}_${stem})
    zorv_qttest(${name} SOURCES ${test} DEPS ${A_DEPS} LABELS ${A_LABELS})
    if(TARGET ${name})
      if(A_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${A_DEFINITIONS})
      endif()
      if(A_DEPENDS)
        add_dependencies(${name} ${A_DEPENDS})
      endif()
    endif()
  endforeach()
endfunction()

# zorv_program(name SOURCES ... [DEPS ...]) - a thin executable over libraries.
function(zorv_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZORV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# zorv_bench(name SOURCES ... [DEPS ...])
function(zorv_bench name)
  if(NOT ZORV_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZORV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} zorv_testsupport benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# zorv_folder_files(<sources_var> <tests_var> [DIR dir] [EXCLUDE file ...])
# The *.cpp files of the folder (not recursing) in two lists: the *_test.cpp files and the
# rest, less the EXCLUDE names (a program's main.cpp). New files are picked up without
# editing a list.
function(zorv_folder_files sources_var tests_var)
  cmake_parse_arguments(A "" "DIR" "EXCLUDE" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${A_DIR}/*_test.cpp)
  set(srcs ${all})
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  foreach(excluded ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${A_DIR}/${excluded})
  endforeach()
  set(${sources_var} ${srcs} PARENT_SCOPE)
  set(${tests_var} ${tests} PARENT_SCOPE)
endfunction()

# zorv_folder_library(name [QT] [DIR dir] [DEPS ...] [TEST_DEPS ...] [LABELS ...])
# Every *.cpp of the folder (not recursing) builds the library; every *_test.cpp builds one
# GoogleTest program ${name}_tests.
function(zorv_folder_library name)
  cmake_parse_arguments(A "QT" "DIR" "DEPS;TEST_DEPS;LABELS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  zorv_folder_files(srcs tests DIR ${A_DIR})
  if(NOT srcs)
    return()
  endif()
  file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR} ${A_DIR})
  if(A_QT)
    zorv_library(${name} QT SOURCES ${srcs} DEPS ${A_DEPS} ROOMS ${room})
  else()
    zorv_library(${name} SOURCES ${srcs} DEPS ${A_DEPS} ROOMS ${room})
  endif()
  if(tests)
    zorv_gtest(${name}_tests SOURCES ${tests} DEPS ${name} ${A_TEST_DEPS} LABELS ${A_LABELS})
  endif()
endfunction()

# zorv_include_root(target [FOLDERS folder ...] [FILES header ...])
# An include root in the build tree holds a link to each *.h file of the listed folders and to
# each listed header (all relative to the top); it is the target's own include path and what
# it gives to those that link it. New headers are picked up at the next build.
function(zorv_include_root target)
  cmake_parse_arguments(A "" "" "FOLDERS;FILES" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header ${A_FILES})
    get_filename_component(folder ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  foreach(folder ${A_FOLDERS})
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
  else()
    set_target_properties(${target} PROPERTIES INCLUDE_DIRECTORIES ${root} INTERFACE_INCLUDE_DIRECTORIES ${root})
  endif()
endfunction()

# zorv_include_probe(name target header [BUILDS])
# A test that compiles one line including `header` with the target's include path, as its own
# sources see it: the header must not be found, or with BUILDS it must be (the control that
# the probe itself works).
function(zorv_include_probe name target header)
  if(NOT ZORV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "BUILDS" "" "" ${ARGN})
  string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" path "${header}")
  # A probe of one of our headers that is not there would pass for nothing. The path comes
  # from its own step: a ${CMAKE_MATCH_1} in the if() of the match is read before it matches.
  if(header MATCHES "^\"" AND NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
    message(FATAL_ERROR "include probe ${name}: no header ${path}")
  endif()
  set(probe ${PROJECT_BINARY_DIR}/include_probes/${name}.cpp)
  file(WRITE ${probe} "#include ${header}\n")
  add_test(NAME include_probe.${name}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fPIC -fsyntax-only
                   "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;-I>" ${probe}
           COMMAND_EXPAND_LISTS)
  zorv_test_home(environment include_probe.${name})
  set_tests_properties(include_probe.${name} PROPERTIES ENVIRONMENT "${environment}")
  if(A_BUILDS)
    set_tests_properties(include_probe.${name} PROPERTIES LABELS "layering")
  else()
    # It must fail for the reason meant: this header not found, not another error.
    get_filename_component(file_name "${path}" NAME)
    string(REPLACE "." "\\." file_name "${file_name}")
    set_tests_properties(include_probe.${name} PROPERTIES LABELS "layering"
                         PASS_REGULAR_EXPRESSION "${file_name}: No such file or directory")
  endif()
endfunction()

# zorv_qt_free_probes() - at the end of the tree: every library built without Qt gets a probe
# that it cannot reach a Qt header.
function(zorv_qt_free_probes)
  get_property(libraries GLOBAL PROPERTY ZORV_QT_FREE_LIBRARIES)
  foreach(library ${libraries})
    zorv_include_probe(${library}_reaches_qt ${library} <QObject>)
  endforeach()
endfunction()

# zorv_program_paths(target program ...) - defines <PROGRAM>_PROGRAM (the name in upper case)
# as the path of each program on the target and makes it build them first.
function(zorv_program_paths target)
  foreach(program ${ARGN})
    string(TOUPPER ${program} define)
    target_compile_definitions(${target} PRIVATE ${define}_PROGRAM="$<TARGET_FILE:${program}>")
    add_dependencies(${target} ${program})
  endforeach()
endfunction()

# zorv_target_path(target DEFINE artifact) - DEFINE="path of the artifact target's file".
function(zorv_target_path target define artifact)
  target_compile_definitions(${target} PRIVATE ${define}="$<TARGET_FILE:${artifact}>")
  add_dependencies(${target} ${artifact})
endfunction()

# zorv_e2e_test(name SOURCES ... PROGRAMS program ... [DEPS ...] [LABELS ...]
#               [DEFINITIONS ...]) - a GoogleTest program that starts real programs: each of
# PROGRAMS is built first and its path defined as <PROGRAM>_PROGRAM; the shared child-process
# helpers (peers/testsupport/e2e_support.h) and the box record's reader (core/app/box_record.h)
# are on its include path. Run in the end-to-end pass.
function(zorv_e2e_test name)
  if(NOT ZORV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;PROGRAMS;DEPS;LABELS;DEFINITIONS" ${ARGN})
  zorv_gtest(${name} SOURCES ${A_SOURCES} DEPS zorv_e2e_support zorv_core_app ${A_DEPS} LABELS "e2e;${A_LABELS}")
  zorv_program_paths(${name} ${A_PROGRAMS})
  if(A_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${A_DEFINITIONS})
  endif()
endfunction()

# zorv_string_table(OUT_SOURCE FUNCTION header_path header_include TABLES...)
function(zorv_string_table out_source function header include)
  get_filename_component(header_dir ${header} DIRECTORY)
  get_filename_component(header_name ${header} NAME_WE)
  set(source ${header_dir}/${header_name}.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${header_dir}
    COMMAND zorv_strtab_gen ${function} ${header} ${source} ${include} ${ARGN}
    DEPENDS zorv_strtab_gen ${ARGN}
    COMMENT "String table ${function}"
    VERBATIM)
  set(${out_source} ${source} PARENT_SCOPE)
endfunction()
