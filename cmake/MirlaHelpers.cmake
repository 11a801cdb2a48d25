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

# mirla_layer(NAME [AUTOMOC] [SOURCES f...] [PUBLIC dep...] [PRIVATE dep...])
# One layer library from the .cpp/.h files of the current folder (or
# SOURCES). Headers are included by their path under src/ ("mail/OrnPOP3.h").
# A layer without sources yet is an interface library, so windows to come
# already have their place in the order. Every mirla_* dependency is checked
# by mirla_check_layers once all folders are read: a missing layer stops the
# configuration instead of turning into a bare "-lmirla_x" at link time.
function(mirla_layer name)
  cmake_parse_arguments(L "AUTOMOC" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT L_SOURCES)
    # Headers are listed too, so AUTOMOC notices a new Q_OBJECT header in an
    # existing build folder.
    file(GLOB L_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(cpp ${L_SOURCES})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
    if(L_AUTOMOC)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_PUBLIC} ${L_PRIVATE})
  endif()
  foreach(dep IN LISTS L_PUBLIC L_PRIVATE)
    if(dep MATCHES "^mirla_")
      set_property(GLOBAL APPEND PROPERTY MIRLA_LAYER_NEEDS "${name}>${dep}")
    endif()
  endforeach()
endfunction()

function(mirla_check_layers)
  get_property(needs GLOBAL PROPERTY MIRLA_LAYER_NEEDS)
  foreach(pair IN LISTS needs)
    string(REPLACE ">" ";" pair "${pair}")
    list(GET pair 0 user)
    list(GET pair 1 dep)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "Layer ${user} needs ${dep}, which no folder defines.")
    endif()
  endforeach()
endfunction()
