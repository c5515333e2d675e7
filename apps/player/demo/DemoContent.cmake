# The demo content: the sample content with bulk bundles, packed with velmor-pack, and its
# version reply, in ${VELMOR_DEMO_CONTENT_ROOT} (update/ and version/ as the servers expect).
set(VELMOR_DEMO_CONTENT_ROOT ${PROJECT_BINARY_DIR}/demo/content CACHE INTERNAL "")
set(_demo ${PROJECT_BINARY_DIR}/demo)
set(_here ${CMAKE_CURRENT_LIST_DIR})
file(GLOB_RECURSE _sample_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/apps/sample/content/src/*)
add_custom_command(
  OUTPUT ${_demo}/pack.stamp
  COMMAND ${CMAKE_COMMAND} -DSAMPLE_SRC=${PROJECT_SOURCE_DIR}/apps/sample/content/src
          -DOUT=${_demo}/src -P ${_here}/MakeDemoSource.cmake
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMOR_DEMO_CONTENT_ROOT}/update ${_demo}/packaged
          ${_demo}/resources
  COMMAND velmor-pack build --source ${_demo}/src --layout ${_here}/layout.json
          --out ${VELMOR_DEMO_CONTENT_ROOT}/update --packaged ${_demo}/packaged
          --resources ${_demo}/resources
  COMMAND ${CMAKE_COMMAND} -E touch ${_demo}/pack.stamp
  DEPENDS velmor-pack ${_here}/layout.json ${_here}/MakeDemoSource.cmake ${_sample_src}
  COMMENT "Packing the demo content"
  VERBATIM)
add_custom_target(velmor_demo_content_pack DEPENDS ${_demo}/pack.stamp)
velmor_version_reply(
  TARGET velmor_demo_content
  UPDATE_DIR ${VELMOR_DEMO_CONTENT_ROOT}/update
  OUT ${VELMOR_DEMO_CONTENT_ROOT}/version/default.json
  DEPENDS ${_demo}/pack.stamp
  TARGETS velmor_demo_content_pack)
