# cmake -DUPDATE_DIR=... -DPACKAGE_JSON=... -DTEMPLATE=... -DOUT=... -P WriteVersionReply.cmake
# Writes the version reply that selects the catalog velmor-pack wrote to UPDATE_DIR, for every
# platform and flavour, and offers the package's own version (so no package update).

foreach(var UPDATE_DIR PACKAGE_JSON TEMPLATE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "WriteVersionReply.cmake needs -D${var}=...")
  endif()
endforeach()

file(GLOB settings RELATIVE ${UPDATE_DIR}/catalog ${UPDATE_DIR}/catalog/settings_*.json)
list(LENGTH settings count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one settings file in ${UPDATE_DIR}/catalog, found ${count}")
endif()
string(REGEX REPLACE "^settings_(.*)\\.json$" "\\1" HASH "${settings}")
file(READ ${PACKAGE_JSON} manifest)
string(JSON APP_VERSION GET "${manifest}" applicationVersion)
configure_file(${TEMPLATE} ${OUT}.tmp @ONLY)
file(RENAME ${OUT}.tmp ${OUT})
