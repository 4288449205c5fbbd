# The installed program directory holds the program, both device libraries
# (the reader library with its PC/SC and libnfc modules), the modules the
# program loads when first needed (the clip decoder, the database
# connection) and the animation clip side by side, as the program expects
# them beside itself; the settings and key files go there too. bin/varnel
# links to it.
set(VARNEL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/varnel)

install(TARGETS varnel iccrf iccrf_pcsc iccrf_nfc rfic varnel_avi varnel_odbc pn532-emu mkkeyfile cardtool
    RUNTIME DESTINATION ${VARNEL_PROGRAM_DIR} LIBRARY DESTINATION ${VARNEL_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/com.avi DESTINATION ${VARNEL_PROGRAM_DIR})
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${VARNEL_PROGRAM_DIR}/varnel
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/varnel\" SYMBOLIC)
")
# The desktop entry names the program by its installed path, which is known
# only when installing (cmake --install --prefix).
install(CODE "
    set(VARNEL_PROGRAM_DIR ${VARNEL_PROGRAM_DIR})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/varnel.desktop.in
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/varnel.desktop\" @ONLY)
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/varnel.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
