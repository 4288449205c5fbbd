# The Windows program directory: the program, its libraries and modules, the
# tools and the clip side by side in the prefix, as the installer lays them
# out. scripts/windows.sh adds the Qt, FFmpeg and C++ runtime DLLs.
install(TARGETS varnel iccrf iccrf_pcsc rfic varnel_avi varnel_odbc mkkeyfile cardtool
    RUNTIME DESTINATION . LIBRARY DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/com.avi DESTINATION .)
