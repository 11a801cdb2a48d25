# Adds every immediate sub-folder of the current source folder that has a
# CMakeLists.txt, so each layer plugs itself in without editing this file.
function(mirla_add_subfolders)
  cmake_parse_arguments(A "" "" "EXCLUDE" ${ARGN})
  # CONFIGURE_DEPENDS: a folder added later is noticed by existing builds.
  file(GLOB children CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND NOT child IN_LIST A_EXCLUDE
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# mirla_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [QT] [LABELS l])
# One GoogleTest executable; its tests are listed by CTest one by one.
# QT runs them on Qt's offscreen platform so no display is needed.
function(mirla_add_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    MIRLA_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MIRLA_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(env "")
  if(T_QT)
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
