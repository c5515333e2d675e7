# velmor_version_reply(TARGET name UPDATE_DIR dir OUT file DEPENDS ...): a target that writes
# the version reply for the catalog in UPDATE_DIR to OUT (ROOT/version/default.json, the reply
# every key gets) after the DEPENDS have run.
function(velmor_version_reply)
  cmake_parse_arguments(R "" "TARGET;UPDATE_DIR;OUT" "DEPENDS;TARGETS" ${ARGN})
  set(_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_custom_command(
    OUTPUT ${R_OUT}
    COMMAND ${CMAKE_COMMAND} -DUPDATE_DIR=${R_UPDATE_DIR}
            -DPACKAGE_JSON=${PROJECT_SOURCE_DIR}/apps/sample/package/package.json
            -DTEMPLATE=${_dir}/version-reply.json.in -DOUT=${R_OUT}
            -P ${_dir}/WriteVersionReply.cmake
    DEPENDS ${R_DEPENDS} ${_dir}/version-reply.json.in ${_dir}/WriteVersionReply.cmake
            ${PROJECT_SOURCE_DIR}/apps/sample/package/package.json
    COMMENT "Writing the version reply ${R_OUT}"
    VERBATIM)
  add_custom_target(${R_TARGET} ALL DEPENDS ${R_OUT})
  if(R_TARGETS)
    add_dependencies(${R_TARGET} ${R_TARGETS})
  endif()
endfunction()

# The sample content's root is the folder above its update/ output.
set(VELMOR_SAMPLE_CONTENT_ROOT ${PROJECT_BINARY_DIR}/sample/content CACHE INTERNAL "")
velmor_version_reply(
  TARGET velmor_sample_version_reply
  UPDATE_DIR ${VELMOR_SAMPLE_CONTENT_ROOT}/update
  OUT ${VELMOR_SAMPLE_CONTENT_ROOT}/version/default.json
  DEPENDS ${VELMOR_SAMPLE_CONTENT_ROOT}/pack.stamp
  TARGETS velmor_sample_content_build)
