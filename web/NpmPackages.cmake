# The dashboard's npm packages in web/node_modules (uPlot for the dashboard; playwright-core,
# the Foxglove client and the MCAP readers for the tests), installed at configure time when
# they are missing or older than the lockfile, as scripts/install-deps.sh does, so that a
# plain CMake build works.
#
# korvane_npm_packages(<result> <why>): sets <result> to TRUE once the packages are there;
# without npm, or when npm fails, sets it to FALSE and says so, naming <why> they are wanted.
set(KORVANE_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})

function(korvane_npm_packages result why)
  set(installed_lock ${KORVANE_WEB_DIR}/node_modules/.package-lock.json)
  set(lock ${KORVANE_WEB_DIR}/package-lock.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lock})
  set(${result} TRUE PARENT_SCOPE)
  if(EXISTS ${installed_lock} AND NOT ${lock} IS_NEWER_THAN ${installed_lock})
    return()
  endif()
  find_program(KORVANE_NPM npm)
  if(NOT KORVANE_NPM)
    message(WARNING "${why} need the npm packages of web/, and npm is not installed: run "
      "scripts/install-deps.sh")
    set(${result} FALSE PARENT_SCOPE)
    return()
  endif()
  message(STATUS "Installing the npm packages of web/ into web/node_modules")
  execute_process(
    COMMAND ${KORVANE_NPM} ci --prefix ${KORVANE_WEB_DIR} --no-audit --no-fund --loglevel=error
    RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(WARNING "npm ci in web/ failed (see above), which ${why} need: run "
      "npm ci --prefix web by hand")
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
