# Octave tests of the MEX modules, shared by tests/octave and fuzz/.
find_program(TRELLFIT_OCTAVE NAMES octave REQUIRED)

set(TRELLFIT_OCTAVE_RUNNER ${PROJECT_SOURCE_DIR}/tests/octave/run_octave_test.cmake)

# trellfit_add_octave_test(<name> SCRIPT <script> DIR <dir of the script>
#                          WORK_DIR <dir> [CONFIG <config>] [ALL_CONFIGS])
# Runs <script> in Octave in WORK_DIR, emptied first, since the module writes
# psc.smpl into the current folder.  CONFIG puts that configuration's module
# on the path and names it in TRELLFIT_CONFIG; ALL_CONFIGS hands every
# module's directory to the script through TRELLFIT_MODULE_DIR_<config>, for
# scripts that start Octaves of their own.
function(trellfit_add_octave_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL_CONFIGS" "SCRIPT;DIR;WORK_DIR;CONFIG" "")
  list(JOIN TRELLFIT_OCTAVE_FLAGS " " flags)
  set(defs -DOCTAVE=${TRELLFIT_OCTAVE} "-DOCTAVE_FLAGS=${flags}" -DTEST_DIR=${arg_DIR}
           -DSCRIPT=${arg_SCRIPT} -DWORK_DIR=${arg_WORK_DIR})
  if(arg_CONFIG)
    list(APPEND defs -DMODULE_DIR=$<TARGET_FILE_DIR:trellfit_mex_${arg_CONFIG}>
                     -DCONFIG=${arg_CONFIG})
  endif()
  if(arg_ALL_CONFIGS)
    foreach(config IN LISTS TRELLFIT_CONFIGS)
      list(APPEND defs -DMODULE_DIR_${config}=$<TARGET_FILE_DIR:trellfit_mex_${config}>)
    endforeach()
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${TRELLFIT_OCTAVE_RUNNER})
endfunction()
