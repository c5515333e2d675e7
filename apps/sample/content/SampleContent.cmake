# Builds the sample content with velmor-pack at build time:
#   ${VELMOR_SAMPLE_CONTENT_UPDATE_DIR}    what the server hosts under HOST/update/
#   ${VELMOR_SAMPLE_CONTENT_PACKAGED_DIR}  the package's assets/ part (settings, catalog,
#                                          packed bundles, assetbundle.bytes)
#   ${VELMOR_SAMPLE_CONTENT_RESOURCES_DIR} the package's resources/ part (assetbundle.txt)
# Link `velmor_sample_content` to depend on the build and get "SampleContentPaths.h" with the
# same three paths as macros.

set(_sample_src ${CMAKE_CURRENT_LIST_DIR})
set(_sample_out ${PROJECT_BINARY_DIR}/sample/content)
set(VELMOR_SAMPLE_CONTENT_UPDATE_DIR ${_sample_out}/update CACHE INTERNAL "")
set(VELMOR_SAMPLE_CONTENT_PACKAGED_DIR ${_sample_out}/packaged CACHE INTERNAL "")
set(VELMOR_SAMPLE_CONTENT_RESOURCES_DIR ${_sample_out}/resources CACHE INTERNAL "")

file(GLOB_RECURSE _sample_inputs CONFIGURE_DEPENDS ${_sample_src}/src/*)
add_custom_command(
  OUTPUT ${_sample_out}/pack.stamp
  # Old outputs go first: bundle names carry their digest, so stale ones would pile up.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMOR_SAMPLE_CONTENT_UPDATE_DIR}
          ${VELMOR_SAMPLE_CONTENT_PACKAGED_DIR} ${VELMOR_SAMPLE_CONTENT_RESOURCES_DIR}
  COMMAND velmor-pack build --source ${_sample_src}/src --layout ${_sample_src}/layout.json
          --out ${VELMOR_SAMPLE_CONTENT_UPDATE_DIR}
          --packaged ${VELMOR_SAMPLE_CONTENT_PACKAGED_DIR}
          --resources ${VELMOR_SAMPLE_CONTENT_RESOURCES_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${_sample_out}/pack.stamp
  DEPENDS velmor-pack ${_sample_src}/layout.json ${_sample_inputs}
  COMMENT "Packing the sample content"
  VERBATIM)
add_custom_target(velmor_sample_content_build ALL DEPENDS ${_sample_out}/pack.stamp)

configure_file(${_sample_src}/SampleContentPaths.h.in
               ${PROJECT_BINARY_DIR}/generated/sample_content/SampleContentPaths.h @ONLY)
add_library(velmor_sample_content INTERFACE)
target_include_directories(velmor_sample_content
                           INTERFACE ${PROJECT_BINARY_DIR}/generated/sample_content)
add_dependencies(velmor_sample_content velmor_sample_content_build)
