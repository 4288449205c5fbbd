# The installed program directory holds the program, both device libraries
# (the reader library with its PC/SC and libnfc modules), the tools, the
# modules the program loads when first needed (the clip decoder, the database
# connection) and the animation clip side by side, as the program expects
# them beside itself; the settings and key files go there too. The program
# and the tools are linked from bin/.
#
# VARNEL_PROGRAM_DIR is relative to the prefix given at install time
# (cmake --install --prefix), or absolute, as the Debian package's /usr/lib/varnel.
set(VARNEL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/varnel CACHE STRING "Program directory, relative to the prefix or absolute")
set(VARNEL_COMMANDS varnel cardtool mkkeyfile pn532-emu)

install(TARGETS varnel iccrf iccrf_pcsc iccrf_nfc rfic varnel_avi varnel_odbc pn532-emu mkkeyfile cardtool
    RUNTIME DESTINATION ${VARNEL_PROGRAM_DIR} LIBRARY DESTINATION ${VARNEL_PROGRAM_DIR})
# vpcd-card is a test reader that needs pcscd's vpcd driver, which an
# operator's station has no use for: only `cmake --install <build>
# --component testtools` puts it in the program directory (the demo does).
install(TARGETS vpcd-card RUNTIME DESTINATION ${VARNEL_PROGRAM_DIR} COMPONENT testtools EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/assets/com.avi DESTINATION ${VARNEL_PROGRAM_DIR})
# The links and the desktop entry name the program by its installed path,
# which is known only when installing.
install(CODE "
    set(VARNEL_PROGRAM_PATH \"${VARNEL_PROGRAM_DIR}\")
    if(NOT IS_ABSOLUTE \"\${VARNEL_PROGRAM_PATH}\")
        set(VARNEL_PROGRAM_PATH \"\${CMAKE_INSTALL_PREFIX}/\${VARNEL_PROGRAM_PATH}\")
    endif()
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RELATIVE_PATH target \"\${bindir}\" \"\${VARNEL_PROGRAM_PATH}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${bindir}\")
    foreach(command ${VARNEL_COMMANDS})
        file(CREATE_LINK \"\${target}/\${command}\" \"\$ENV{DESTDIR}\${bindir}/\${command}\" SYMBOLIC)
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/varnel.desktop.in
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/varnel.desktop\" @ONLY)
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/varnel.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
list(TRANSFORM VARNEL_COMMANDS PREPEND ${PROJECT_SOURCE_DIR}/docs/man/ OUTPUT_VARIABLE VARNEL_MAN_PAGES)
list(TRANSFORM VARNEL_MAN_PAGES APPEND .1)
install(FILES ${VARNEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
