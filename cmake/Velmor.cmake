# Helpers shared by every folder's CMakeLists.txt.

# velmor_add_subdirs(a b c ...): adds each listed folder that has a CMakeLists.txt, so modules
# can land one at a time.
function(velmor_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# velmor_add_gtest(NAME name SOURCES ... LIBS ...): a GoogleTest executable whose cases ctest
# runs one per process, so every case starts from a clean process state (singletons included).
function(velmor_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    VELMOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELMOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# velmor_version: the generated velmor/Version.h (VELMOR_VERSION, VersionLine) for --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
               ${PROJECT_BINARY_DIR}/generated/version/velmor/Version.h @ONLY)
add_library(velmor_version INTERFACE)
target_include_directories(velmor_version INTERFACE ${PROJECT_BINARY_DIR}/generated/version)
# Linked where the formats are: the engine defines their version numbers.
function(velmor_link_version target)
  target_link_libraries(${target} PRIVATE velmor_version velmor_engine_content_format fmt::fmt)
endfunction()
