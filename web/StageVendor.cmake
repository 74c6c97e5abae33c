# Copies uPlot's browser build from node_modules into the dashboard's vendor/ folder.
# Run as: cmake -DSOURCE_DIR=<node_modules/uplot/dist> -DDEST_DIR=<web root>/vendor -P StageVendor.cmake
file(MAKE_DIRECTORY "${DEST_DIR}")
foreach(file uPlot.esm.js uPlot.min.css)
  if(NOT EXISTS "${SOURCE_DIR}/${file}")
    message(FATAL_ERROR "uPlot is missing (${SOURCE_DIR}/${file}): run npm ci --prefix web, "
                        "then build again")
  endif()
  file(COPY_FILE "${SOURCE_DIR}/${file}" "${DEST_DIR}/${file}")
endforeach()
