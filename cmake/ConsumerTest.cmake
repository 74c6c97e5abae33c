# Installs the build into a fresh prefix, checks that the installed headers name no Boost
# or JSON type, then configures, builds and runs examples/consumer against that prefix as
# outside code would (find_package only). Run as a test:
#   cmake -DBUILD_DIR=<build> -DEXAMPLE_DIR=<examples/consumer> -DWORK_DIR=<scratch>
#         -DGENERATOR=<generator> -DCXX_COMPILER=<c++> -DBUILD_TYPE=<type>
#         -DCXX_FLAGS=<flags> -DLINKER_FLAGS=<flags> -P ConsumerTest.cmake
# CXX_FLAGS and LINKER_FLAGS carry a sanitizer build's flags over to the example.

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}):\n${out}${err}")
  endif()
  message(STATUS "${step}: done\n${out}")
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
run("install into ${prefix}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The transport stays behind the libraries' interfaces: no installed header may include
# Boost or name a Boost or JSON type.
file(GLOB_RECURSE headers "${prefix}/include/*.h")
if(NOT headers)
  message(FATAL_ERROR "no headers were installed under ${prefix}/include")
endif()
foreach(header IN LISTS headers)
  file(STRINGS "${header}" hits REGEX "boost|[A-Za-z_]*json::")
  if(hits)
    message(FATAL_ERROR "${header} exposes Boost or JSON: ${hits}")
  endif()
endforeach()

run("configure the example" "${CMAKE_COMMAND}" -S "${EXAMPLE_DIR}" -B "${WORK_DIR}/build"
    -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("build the example" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
run("run the example" "${WORK_DIR}/build/consumer")
