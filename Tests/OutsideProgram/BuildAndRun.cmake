# Builds the program of this folder as a project of its own in a fresh temporary folder, against the
# engine of one FernLatch build tree found through its package file, then runs it. Run by ctest as
#
#     cmake -DFERNLATCH_BUILD_DIR=… -DGENERATOR=… -DMAKE_PROGRAM=… -DCXX_COMPILER=… -P BuildAndRun.cmake
#
# It hands over the build tree, the generator and the compiler of the engine (a program must be built by
# the compiler its libraries were built by), and no compile or link flag: those come with the targets.
foreach(variable FERNLATCH_BUILD_DIR GENERATOR MAKE_PROGRAM CXX_COMPILER)
  if(NOT ${variable})
    message(FATAL_ERROR "BuildAndRun.cmake needs -D${variable}=…")
  endif()
endforeach()

string(RANDOM LENGTH 8 suffix)
set(temporary "/tmp/fernlatch-outside-program-${suffix}")
file(MAKE_DIRECTORY "${temporary}/source")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/CMakeLists.txt" "${CMAKE_CURRENT_LIST_DIR}/Handshake.cpp"
     DESTINATION "${temporary}/source")

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${temporary}")
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

step(${CMAKE_COMMAND} -S "${temporary}/source" -B "${temporary}/build" -G "${GENERATOR}"
     "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
     "-DFernLatch_DIR=${FERNLATCH_BUILD_DIR}")
step(${CMAKE_COMMAND} --build "${temporary}/build")
step("${temporary}/build/outside-handshake")
file(REMOVE_RECURSE "${temporary}")
message(STATUS "${output}")
