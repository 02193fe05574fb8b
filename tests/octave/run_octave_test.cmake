# Runs one Octave test script in an empty working directory of its own
# (trellfit_add_octave_test in cmake/octave_test.cmake writes the call).
#   -DOCTAVE=<octave> -DOCTAVE_FLAGS=<flags, space-separated>
#   -DTEST_DIR=<dir of the scripts> -DSCRIPT=<name> -DWORK_DIR=<dir>
#   [-DMODULE_DIR=<dir of trellfit.mex> -DCONFIG=<its configuration>]
#   [-DMODULE_DIR_<config>=<dir> ...]
# The script sees the Octave command and the module directories through the
# environment; it fails by raising an Octave error.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

separate_arguments(octave_flags UNIX_COMMAND "${OCTAVE_FLAGS}")
set(ENV{TRELLFIT_OCTAVE} "${OCTAVE}")
set(ENV{TRELLFIT_OCTAVE_FLAGS} "${OCTAVE_FLAGS}")
set(ENV{TRELLFIT_TEST_DIR} "${TEST_DIR}")
set(path_flags --path ${TEST_DIR})
if(DEFINED MODULE_DIR)
  list(APPEND path_flags --path ${MODULE_DIR})
  set(ENV{TRELLFIT_CONFIG} "${CONFIG}")
endif()
get_cmake_property(variables VARIABLES)
foreach(variable IN LISTS variables)
  if(variable MATCHES "^MODULE_DIR_(.+)$")
    set(ENV{TRELLFIT_${variable}} "${${variable}}")
  endif()
endforeach()

execute_process(COMMAND ${OCTAVE} ${octave_flags} ${path_flags} --eval ${SCRIPT}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed (exit status ${rc}); its files are left in ${WORK_DIR}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
