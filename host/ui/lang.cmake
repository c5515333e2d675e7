# The launcher texts and the screen-fitting components with their tests. host/ui's
# CMakeLists.txt compiles the sources into velmor_host_ui; include this file from there (or from
# tests/CMakeLists.txt) for the test executable. Paths are relative to this file, so any
# directory may include it.
#
# With VELMOR_UI_LANG_STANDALONE set, the sources build into a library of their own,
# velmor_host_ui_lang, so they can be built and tested while the rest of the folder is not.

set(_velmor_ui_lang_dir ${CMAKE_CURRENT_LIST_DIR})
set(VELMOR_UI_LANG_SOURCES
  ${_velmor_ui_lang_dir}/Language_GameCodeCfg.cpp
  ${_velmor_ui_lang_dir}/LanguageMgr.cpp
  ${_velmor_ui_lang_dir}/AotCanvasScalerMatchReso.cpp
  ${_velmor_ui_lang_dir}/AotResolutionFitRoot.cpp
  ${_velmor_ui_lang_dir}/SpriteFill.cpp)

if(VELMOR_UI_LANG_STANDALONE)
  if(NOT TARGET velmor_host_ui_lang)
    add_library(velmor_host_ui_lang ${VELMOR_UI_LANG_SOURCES})
    target_include_directories(velmor_host_ui_lang PUBLIC ${_velmor_ui_lang_dir}/../..)
    target_link_libraries(velmor_host_ui_lang
      PUBLIC velmor_engine_ui velmor_engine_scene velmor_engine_core velmor_engine_app
             velmor_engine_log velmor_host_common
      PRIVATE velmor_engine_prefs fmt::fmt nlohmann_json::nlohmann_json)
  endif()
  set(_velmor_ui_lang_lib velmor_host_ui_lang)
else()
  set(_velmor_ui_lang_lib velmor_host_ui)
endif()

if(NOT TARGET host_ui_lang_test)
  velmor_add_gtest(NAME host_ui_lang_test
    SOURCES ${_velmor_ui_lang_dir}/tests/LanguageMgrTest.cpp
            ${_velmor_ui_lang_dir}/tests/ScreenFitTest.cpp
    LIBS ${_velmor_ui_lang_lib} velmor_engine_app velmor_engine_prefs velmor_engine_ui
         velmor_engine_scene velmor_engine_core velmor_engine_log fmt::fmt)
endif()
