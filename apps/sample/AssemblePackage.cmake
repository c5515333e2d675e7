# cmake -DSOURCE=... -DIMAGES=... -DOUT=... -DZIP=... [-DCONTENT_ASSETS=... -DCONTENT_RESOURCES=...]
#   -P AssemblePackage.cmake
# Assembles the sample application package folder OUT from the authored folder SOURCE, the
# generated pictures in IMAGES and, when given, the packed content; then its zip form ZIP.

foreach(var SOURCE IMAGES OUT ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "AssemblePackage.cmake needs -D${var}=...")
  endif()
endforeach()

# Start from nothing: a file removed from the sources must not linger in the package.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(COPY ${SOURCE}/ DESTINATION ${OUT})
file(GLOB pictures ${IMAGES}/*.png)
file(COPY ${pictures} DESTINATION ${OUT}/assets)
if(CONTENT_ASSETS AND IS_DIRECTORY ${CONTENT_ASSETS})
  file(COPY ${CONTENT_ASSETS}/ DESTINATION ${OUT}/assets)
endif()
if(CONTENT_RESOURCES AND IS_DIRECTORY ${CONTENT_RESOURCES})
  file(COPY ${CONTENT_RESOURCES}/ DESTINATION ${OUT}/resources)
endif()

# Through a temp file and a rename, so a reader never sees half an archive.
file(REMOVE ${ZIP}.tmp)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP}.tmp --format=zip package.json resources assets
  WORKING_DIRECTORY ${OUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zipping the sample package failed: ${result}")
endif()
file(RENAME ${ZIP}.tmp ${ZIP})
