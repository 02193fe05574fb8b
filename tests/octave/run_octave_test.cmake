# Runs one Octave test script in an empty working directory of its own.
#   -DOCTAVE=<octave> -DTEST_DIR=<dir of the scripts> -DSCRIPT=<name>
#   -DWORK_DIR=<dir> [-DMODULE_DIR=<dir of trellfit.mex> -DCONFIG=<A|B|C>]
#   [-DMODULE_DIR_A=... -DMODULE_DIR_B=... -DMODULE_DIR_C=...]
# The script sees its configuration and the module directories through
# the environment; it fails by raising an Octave error.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(octave_flags --no-gui --norc --no-history --no-window-system --quiet)
set(ENV{TRELLFIT_OCTAVE} "${OCTAVE}")
set(ENV{TRELLFIT_TEST_DIR} "${TEST_DIR}")
set(path_flags --path ${TEST_DIR})
if(DEFINED MODULE_DIR)
  list(APPEND path_flags --path ${MODULE_DIR})
  set(ENV{TRELLFIT_CONFIG} "${CONFIG}")
endif()
foreach(config A B C)
  if(DEFINED MODULE_DIR_${config})
    set(ENV{TRELLFIT_MODULE_DIR_${config}} "${MODULE_DIR_${config}}")
  endif()
endforeach()

execute_process(COMMAND ${OCTAVE} ${octave_flags} ${path_flags} --eval ${SCRIPT}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed (exit status ${rc}); its files are left in ${WORK_DIR}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
