# The robot template as a user meets it: installs the build into a fresh prefix, then runs
# the lines of examples/robot/README.md (copy, configure, build, test) in a shell, in a
# folder outside the repository that stands in for the user's home and checkout, and
# finally starts the installed korvane-sim with --robot on what they built (the checks of
# tests/e2e/RobotTemplateCheck.cpp, and the dashboard in a browser when NODE is given).
# Run as a test:
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch>
#         -DCHECK=<korvane_robot_template_check> -DGENERATOR=<generator>
#         -DCXX_COMPILER=<c++> -DBUILD_TYPE=<type> -DCXX_FLAGS=<flags>
#         -DLINKER_FLAGS=<flags> -DLIBDIR=<lib> [-DNODE=<node>] -P RobotTemplateTest.cmake
# CXX_FLAGS and LINKER_FLAGS carry a sanitizer build's flags over to the template, through
# the variables CMake reads from the environment (CXXFLAGS, LDFLAGS).

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    if(outside)
      file(REMOVE_RECURSE "${outside}")
    endif()
    message(FATAL_ERROR "${step} failed (${rc}):\n${out}${err}")
  endif()
  message(STATUS "${step}: done\n${out}")
endfunction()

set(readme "${SOURCE_DIR}/examples/robot/README.md")
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
run("install into ${prefix}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The README's block of commands, as a user copies it.
file(READ "${readme}" text)
string(REGEX MATCH "```sh\n([^`]*)```" block "${text}")
if(NOT block)
  message(FATAL_ERROR "${readme} has no ```sh block of commands")
endif()
set(commands "${CMAKE_MATCH_1}")
set(run_line "\"$KORVANE/bin/korvane-sim\" --robot build/librobot.so")
string(FIND "${commands}" "${run_line}" at)
if(at LESS 0)
  message(FATAL_ERROR "the README's commands do not end with the run line: ${run_line}")
endif()
string(SUBSTRING "${commands}" 0 ${at} to_run)
foreach(line "cp -r examples/robot ~/my-robot" "cmake -S . -B build" "cmake --build build"
             "ctest --test-dir build")
  string(FIND "${to_run}" "${line}" found)
  if(found LESS 0)
    message(FATAL_ERROR "the README's commands lack '${line}'")
  endif()
endforeach()

# Outside the repository: a home, and a checkout holding only the template and the
# packages installed where `make install` puts them.
string(RANDOM LENGTH 8 tag)
set(outside "/tmp/korvane-robot-template-${tag}")
set(checkout "${outside}/korvane")
set(home "${outside}/home")
file(MAKE_DIRECTORY "${checkout}/examples" "${checkout}/build/release" "${home}")
file(COPY "${SOURCE_DIR}/examples/robot" DESTINATION "${checkout}/examples")
file(CREATE_LINK "${prefix}" "${checkout}/build/release/install" SYMBOLIC)
file(WRITE "${outside}/readme.sh" "set -e\n${to_run}")
run("the README's commands" "${CMAKE_COMMAND}" -E env "HOME=${home}" "CXX=${CXX_COMPILER}"
    "CXXFLAGS=${CXX_FLAGS}" "LDFLAGS=${LINKER_FLAGS}" "CMAKE_GENERATOR=${GENERATOR}"
    "CMAKE_BUILD_TYPE=${BUILD_TYPE}" --unset=CMAKE_PREFIX_PATH
    bash -c "cd '${checkout}' && bash '${outside}/readme.sh'")

set(robot "${home}/my-robot/build/librobot.so")
if(NOT EXISTS "${robot}")
  message(FATAL_ERROR "the README's build made no ${robot}")
endif()
run("korvane-sim --robot ${robot}" "${CMAKE_COMMAND}" -E env "KORVANE_SIM=${prefix}/bin/korvane-sim"
    "KORVANE_ROBOT=${robot}" "${CHECK}")
if(NODE)
  run("the dashboard on the template" "${CMAKE_COMMAND}" -E env
      "KORVANE_SIM=${prefix}/bin/korvane-sim" "KORVANE_ROBOT=${robot}"
      "KORVANE_PLUGIN=${prefix}/${LIBDIR}/libkorvane.so" "KORVANE_WEB_DIR=${SOURCE_DIR}/web"
      "${NODE}" --test --test-reporter=spec "${SOURCE_DIR}/tests/browser/robot-template.test.mjs")
endif()
file(REMOVE_RECURSE "${outside}")
