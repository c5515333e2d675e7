# `cmake --install` (and `make install PREFIX=...`): the three programs, the engine and host
# libraries with their headers, the CMake package (find_package(Velmor)) and a pkg-config file,
# and the files the player finds beside itself at run time:
#   bin/velmor-player, velmor-pack, velmor-devserver
#   lib/libvelmor_*.a, lib/cmake/Velmor/, lib/pkgconfig/velmor.pc
#   include/engine/..., include/host/..., include/velmor/...
#   share/velmor/package/          the player's default application package
#   share/velmor/demo/content/     what `velmor-player --demo` serves
#   share/velmor/java/             the Java components (--platform android)
#   lib/velmor/                    the iOS native host stand-in (--platform ios)
# Included last by the root CMakeLists.txt, once every target exists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Libraries in link order (a library before those it needs), for the pkg-config file.
set(VELMOR_INSTALL_LIBRARIES
  velmor_host_launcher velmor_host_version velmor_host_content velmor_host_ui velmor_host_webgl
  velmor_host_gamecode velmor_host_analytics velmor_host_config
  velmor_host_platform_android velmor_host_sdk_android velmor_host_sdk_minigame
  velmor_host_platform velmor_host_sdk velmor_host_common
  velmor_engine_render velmor_engine_ui velmor_engine_image velmor_engine_page velmor_engine_code
  velmor_engine_content velmor_engine_content_format velmor_engine_http velmor_engine_prefs
  velmor_engine_java velmor_engine_native velmor_engine_app velmor_engine_scene
  velmor_engine_json velmor_engine_core velmor_engine_encoding velmor_engine_log)

set(_velmor_exported)
set(_velmor_pc_libs)
foreach(lib IN LISTS VELMOR_INSTALL_LIBRARIES)
  if(NOT TARGET ${lib})
    continue()
  endif()
  # Paths into the source and build trees hold only while building; installed, every header
  # is under include/.
  get_target_property(_dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  set(_kept)
  if(_dirs)
    foreach(dir IN LISTS _dirs)
      string(FIND "${dir}" "${PROJECT_SOURCE_DIR}" _in_source)
      string(FIND "${dir}" "${PROJECT_BINARY_DIR}" _in_build)
      if(_in_source EQUAL 0 OR _in_build EQUAL 0)
        list(APPEND _kept "$<BUILD_INTERFACE:${dir}>")
      else()
        list(APPEND _kept "${dir}")
      endif()
    endforeach()
  endif()
  list(APPEND _kept "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  string(REGEX REPLACE "^velmor_" "" _export_name ${lib})
  set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_kept}"
                        EXPORT_NAME ${_export_name})
  list(APPEND _velmor_exported ${lib})
  get_target_property(_type ${lib} TYPE)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND _velmor_pc_libs "-l${lib}")
  endif()
endforeach()

install(TARGETS ${_velmor_exported} EXPORT VelmorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS velmor-player velmor-pack velmor-devserver
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers, as the sources include them ("engine/...", "host/...", "velmor/...").
foreach(tree engine host)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${tree}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${tree}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "tests" EXCLUDE PATTERN "testing" EXCLUDE PATTERN "src" EXCLUDE
    PATTERN "web" EXCLUDE PATTERN "include" EXCLUDE)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/sdk/ios/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/generated/version/velmor/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmor)

# What the player looks for beside itself (engine/app/InstalledFiles.h names the same places).
install(DIRECTORY ${VELMOR_SAMPLE_PACKAGE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmor/package)
if(VELMOR_DEMO_CONTENT_ROOT)
  install(DIRECTORY ${VELMOR_DEMO_CONTENT_ROOT}/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/velmor/demo/content)
endif()
get_target_property(_velmor_engine_jar velmor_engine_java_classes JAR_FILE)
install(FILES ${VELMOR_HOSTSDK_JAR} ${_velmor_engine_jar}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/velmor/java)
install(TARGETS velmor_ios_host_standin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmor)

# The CMake package.
set(_velmor_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Velmor)
install(EXPORT VelmorTargets NAMESPACE Velmor:: DESTINATION ${_velmor_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelmorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/generated/package/VelmorConfig.cmake
  INSTALL_DESTINATION ${_velmor_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/package/VelmorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/package/VelmorConfig.cmake
              ${PROJECT_BINARY_DIR}/generated/package/VelmorConfigVersion.cmake
  DESTINATION ${_velmor_cmake_dir})

# The pkg-config file. The libraries call one another both ways (the launcher and the parts it
# drives), so they are linked as one group.
list(JOIN _velmor_pc_libs " " VELMOR_PC_LIBS)
set(VELMOR_PC_JNI_CFLAGS "-I${JAVA_INCLUDE_PATH} -I${JAVA_INCLUDE_PATH2}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmor.pc.in ${PROJECT_BINARY_DIR}/generated/package/velmor.pc
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/package/velmor.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
