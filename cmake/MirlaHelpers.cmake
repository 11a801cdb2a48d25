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

# mirla_layer_ranks(RANK layer... RANK layer... ...)
# The order of the layers, lowest first: a layer links and includes only
# layers of a lower rank, never one of its own rank or above.
function(mirla_layer_ranks)
  set(rank "")
  foreach(word IN LISTS ARGN)
    if(word MATCHES "^[0-9]+$")
      set(rank ${word})
    else()
      set_property(GLOBAL PROPERTY MIRLA_RANK_${word} ${rank})
      set_property(GLOBAL APPEND PROPERTY MIRLA_RANKED ${word})
    endif()
  endforeach()
endfunction()

# mirla_expose_headers(TARGET SCOPE FILE...)
# Gives TARGET an include folder that holds its own headers only, each
# under its path in src/ ("mail/OrnPOP3.h"), as links to the sources. A
# target that does not link a layer cannot include that layer's headers.
function(mirla_expose_headers target scope)
  set(dir ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${dir})
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.h$")
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${file})
      get_filename_component(parent ${dir}/${rel} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${file} ${dir}/${rel} SYMBOLIC)
      set_property(GLOBAL APPEND PROPERTY MIRLA_HEADER_OWNERS "${rel}>${target}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${dir})
  target_include_directories(${target} ${scope} ${dir})
endfunction()

# mirla_layer(NAME [AUTOMOC] [SOURCES f...] [PUBLIC dep...] [PRIVATE dep...])
# One layer library from the .cpp/.h files of the current folder (or
# SOURCES). Headers are included by their path under src/ ("mail/OrnPOP3.h")
# and only through the layer's own include folder (mirla_expose_headers).
# A layer without sources yet is an interface library, so windows to come
# already have their place in the order. Every mirla_* dependency is checked
# by mirla_check_layers once all folders are read; every include at build
# time (cmake/CheckLayerIncludes.cmake).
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
    mirla_expose_headers(${name} PUBLIC ${L_SOURCES})
    target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
    if(L_AUTOMOC)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    mirla_expose_headers(${name} INTERFACE ${L_SOURCES})
    target_link_libraries(${name} INTERFACE ${L_PUBLIC} ${L_PRIVATE})
  endif()
  set_property(GLOBAL PROPERTY MIRLA_SOURCES_${name} ${L_SOURCES})
  set_property(GLOBAL APPEND PROPERTY MIRLA_LAYERS ${name})
  foreach(dep IN LISTS L_PUBLIC L_PRIVATE)
    if(dep MATCHES "^mirla_")
      set_property(GLOBAL APPEND PROPERTY MIRLA_LAYER_NEEDS "${name}>${dep}")
    endif()
  endforeach()
endfunction()

# Refuses a layer that needs one no folder defines, or one of its own rank
# or above; then has every layer's includes checked the same way before it
# is compiled, against a table of which layer owns which header.
function(mirla_check_layers)
  get_property(layers GLOBAL PROPERTY MIRLA_LAYERS)
  foreach(layer IN LISTS layers)
    get_property(rank GLOBAL PROPERTY MIRLA_RANK_${layer})
    if(rank STREQUAL "")
      message(FATAL_ERROR "Layer ${layer} has no rank: add it to mirla_layer_ranks in src/CMakeLists.txt.")
    endif()
  endforeach()
  get_property(needs GLOBAL PROPERTY MIRLA_LAYER_NEEDS)
  foreach(pair IN LISTS needs)
    string(REPLACE ">" ";" pair "${pair}")
    list(GET pair 0 user)
    list(GET pair 1 dep)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "Layer ${user} needs ${dep}, which no folder defines.")
    endif()
    get_property(userRank GLOBAL PROPERTY MIRLA_RANK_${user})
    get_property(depRank GLOBAL PROPERTY MIRLA_RANK_${dep})
    if(NOT depRank LESS userRank)
      # One line that names both (a FATAL_ERROR text would be wrapped).
      message(NOTICE "Layer ${user} (rank ${userRank}) links ${dep} (rank ${depRank}): a layer uses only layers of a lower rank.")
      message(FATAL_ERROR "A link out of the layer order (above).")
    endif()
  endforeach()
  # header>layer>rank, one per line, for the include check.
  get_property(owners GLOBAL PROPERTY MIRLA_HEADER_OWNERS)
  set(table "")
  foreach(pair IN LISTS owners)
    string(REPLACE ">" ";" fields "${pair}")
    list(GET fields 1 owner)
    get_property(ownerRank GLOBAL PROPERTY MIRLA_RANK_${owner})
    # The programs' own headers have no rank: nothing includes them.
    if(NOT ownerRank STREQUAL "")
      string(APPEND table "${pair}>${ownerRank}\n")
    endif()
  endforeach()
  set(tableFile ${PROJECT_BINARY_DIR}/include/owners.txt)
  file(WRITE ${tableFile}.new "${table}")
  file(COPY_FILE ${tableFile}.new ${tableFile} ONLY_IF_DIFFERENT)
  foreach(layer IN LISTS layers)
    get_property(rank GLOBAL PROPERTY MIRLA_RANK_${layer})
    get_property(sources GLOBAL PROPERTY MIRLA_SOURCES_${layer})
    set(stamp ${PROJECT_BINARY_DIR}/include/${layer}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DRANK=${rank} -DTABLE=${tableFile}
              -DSTAMP=${stamp} "-DSOURCES=${sources}"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
      DEPENDS ${sources} ${tableFile} ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
      COMMENT "Checking the includes of ${layer}"
      VERBATIM)
    add_custom_target(${layer}_includes DEPENDS ${stamp})
    add_dependencies(${layer} ${layer}_includes)
  endforeach()
endfunction()
