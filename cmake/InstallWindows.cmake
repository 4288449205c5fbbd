# The Windows program directory: the program, its libraries and modules, the
# tools and the clip side by side in the prefix, as the installer lays them
# out. scripts/windows.sh adds the Qt, FFmpeg and C++ runtime DLLs.
install(TARGETS varnel iccrf iccrf_pcsc rfic varnel_avi varnel_odbc mkkeyfile cardtool
    RUNTIME DESTINATION . LIBRARY DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/com.avi DESTINATION .)

# Each file carries a version resource, the programs also the icon. windres
# runs as a command of its own: the project's compile options (-Wall, the
# Windows definitions) are the C++ compilers', not its.
function(varnel_version_resource target description)
    get_target_property(type ${target} TYPE)
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
        set(output ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
        set(VARNEL_RC_TYPE VFT_APP)
        set(VARNEL_RC_ICON 1)
        set(prefix "")
        set(suffix .exe)
    else()
        set(VARNEL_RC_TYPE VFT_DLL)
        set(VARNEL_RC_ICON 0)
        set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
        set(suffix .dll)
    endif()
    set(VARNEL_RC_NAME ${prefix}${output})
    set(VARNEL_RC_FILE ${prefix}${output}${suffix})
    set(VARNEL_RC_DESCRIPTION "${description}")
    set(VARNEL_RC_ICON_FILE "${PROJECT_SOURCE_DIR}/packaging/windows/varnel.ico")
    set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
    set(obj ${CMAKE_BINARY_DIR}/resources/${target}.res.o)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff -i ${rc} -o ${obj}
        DEPENDS ${rc} ${PROJECT_SOURCE_DIR}/packaging/windows/varnel.ico
        COMMENT "Version resource of ${VARNEL_RC_FILE}" VERBATIM)
    # The command lives here, the target in its own folder: a target of its
    # own makes the object, which the target then links.
    add_custom_target(${target}_resource DEPENDS ${obj})
    add_dependencies(${target} ${target}_resource)
    target_link_libraries(${target} PRIVATE ${obj})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${obj})
endfunction()

varnel_version_resource(varnel "Varnel management card issuing")
varnel_version_resource(cardtool "Varnel card reader tool")
varnel_version_resource(mkkeyfile "Varnel key file maker")
varnel_version_resource(iccrf "Varnel reader library")
varnel_version_resource(iccrf_pcsc "Varnel PC/SC reader module")
varnel_version_resource(rfic "Varnel card library")
varnel_version_resource(varnel_avi "Varnel clip decoder module")
varnel_version_resource(varnel_odbc "Varnel database connection module")
