# Builds the one-file host against the installed headers and library only, and
# runs it. Arguments: COMPILER, FLAGS (separated by |), PREFIX, LIBDIR, SOURCE,
# OUTPUT.
string(REPLACE "|" ";" flags "${FLAGS}")
execute_process(
    COMMAND ${COMPILER} -std=c++20 -Wall -Wextra -Werror ${flags} -I${PREFIX}/include/vesmar
            ${SOURCE} -o ${OUTPUT} -L${PREFIX}/${LIBDIR} -Wl,-rpath,${PREFIX}/${LIBDIR}
            -lVesmarAPI
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "the host does not build against the installed set")
endif()
# The host's per-user state goes to a folder of its own.
set(home ${PREFIX}/host-home)
file(MAKE_DIRECTORY ${home})
file(CHMOD ${home} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env VESMAR_HOME=${home} XDG_RUNTIME_DIR=${home}
                        ${OUTPUT}
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "the host built against the installed set fails: ${result}")
endif()
