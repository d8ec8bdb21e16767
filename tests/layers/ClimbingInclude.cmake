# The layer test on a scratch source tree of two parts, one of whose sources
# climbs into the other with a relative include that the compiler would
# find: the test must refuse it (and pass the tree without that include).
# Called by CTest with -DCOMPILER=... -DSOURCE_DIR=... -DWORK_DIR=...
set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${tree}/engine/core ${tree}/desktop/ui ${WORK_DIR}/views/core/engine ${WORK_DIR}/views/ui/desktop)
file(WRITE ${tree}/desktop/ui/Window.h "#pragma once\nstruct Window {};\n")
file(WRITE ${tree}/engine/core/Core.h "#pragma once\nstruct Core {};\n")
file(CREATE_LINK ${tree}/engine/core ${WORK_DIR}/views/core/engine/core SYMBOLIC)
file(CREATE_LINK ${tree}/desktop/ui ${WORK_DIR}/views/ui/desktop/ui SYMBOLIC)
set(parts "core=engine/core=${WORK_DIR}/views/core|ui=desktop/ui=${WORK_DIR}/views/ui")

function(check expect_pass what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCOMPILER=${COMPILER} -DSOURCE_DIR=${tree} -DWORK_DIR=${WORK_DIR}/probes
    "-DPARTS=${parts}" -P ${SOURCE_DIR}/tests/layers/CheckLayers.cmake
    RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect_pass AND NOT code EQUAL 0)
    message(FATAL_ERROR "${what}: refused\n${output}")
  elseif(NOT expect_pass AND (code EQUAL 0 OR NOT output MATCHES "climbs out of engine/core"))
    message(FATAL_ERROR "${what}: not refused\n${output}")
  endif()
endfunction()

check(TRUE "the tree without a climbing include")
# The include the compiler finds from beside the file.
file(WRITE ${tree}/engine/core/Scratch.cpp "#include \"../../desktop/ui/Window.h\"\nWindow window;\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${tree}/engine/core/Scratch.cpp RESULT_VARIABLE builds)
if(NOT builds EQUAL 0)
  message(FATAL_ERROR "the scratch include should compile, else the test shows nothing")
endif()
check(FALSE "#include \"../../desktop/ui/Window.h\"")
# Through an include folder, and within the part (allowed).
file(WRITE ${tree}/engine/core/Scratch.cpp "#include <engine/core/../../desktop/ui/Window.h>\n")
check(FALSE "#include <engine/core/../../desktop/ui/Window.h>")
file(MAKE_DIRECTORY ${tree}/engine/core/detail)
file(WRITE ${tree}/engine/core/detail/Inner.h "#pragma once\n#include \"../Core.h\"\n")
file(WRITE ${tree}/engine/core/Scratch.cpp "#include \"detail/Inner.h\"\n")
check(TRUE "an include that stays inside the part")
