; The Windows installer. scripts/windows.sh runs makensis with
; -DVERSION=<version> -DSTAGE=<program directory> -DOUTFILE=<setup.exe>.
;
; Everything lives in one program directory, as the program expects: the
; settings (KelvoConfig.ini), the installation key (deskey.hex), the key
; file (key.dtu) and the journal (journal.db) beside varnel.exe. The program
; writes there and replaces its files atomically with a new file beside
; them, so the directory must be writable for the operators: it is
; <system drive>\Varnel, where Windows lets every signed-in user change what
; the administrator installed. Program Files would refuse them that.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

Name "Varnel"
OutFile "${OUTFILE}"
InstallDir "C:\Varnel"
InstallDirRegKey HKLM "Software\Varnel" "InstallDir"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Varnel"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Varnel installer"
VIAddVersionKey "LegalCopyright" "Varnel"

!define SQLITE_KEY "Software\ODBC\ODBCINST.INI\SQLite3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetRegView 64
    ; The system drive, not always C:.
    ReadRegStr $0 HKLM "Software\Varnel" "InstallDir"
    StrCmp $0 "" 0 done
    StrCpy $0 $WINDIR 2
    StrCpy $INSTDIR "$0\Varnel"
done:
FunctionEnd

Section "Varnel"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"

    ; A new installation's settings and its own installation key; an
    ; upgrade keeps the ones it has.
    IfFileExists "$INSTDIR\KelvoConfig.ini" +2 0
    File "/oname=KelvoConfig.ini" "${STAGE}\..\KelvoConfig.ini"
    IfFileExists "$INSTDIR\deskey.hex" keyDone 0
    nsExec::ExecToLog '"$INSTDIR\mkkeyfile.exe" --new-deskey "$INSTDIR\deskey.hex"'
    Pop $0
    StrCmp $0 "0" keyDone 0
    DetailPrint "mkkeyfile --new-deskey failed ($0): the installation key must be put in place by hand."
keyDone:

    ; The SQLite ODBC driver, under the name the journal asks for.
    WriteRegStr HKLM "${SQLITE_KEY}" "Driver" "$INSTDIR\sqlite3odbc.dll"
    WriteRegStr HKLM "${SQLITE_KEY}" "Setup" "$INSTDIR\sqlite3odbc.dll"
    WriteRegStr HKLM "${SQLITE_KEY}" "APILevel" "0"
    WriteRegStr HKLM "${SQLITE_KEY}" "ConnectFunctions" "YYN"
    WriteRegStr HKLM "${SQLITE_KEY}" "DriverODBCVer" "03.00"
    WriteRegStr HKLM "${SQLITE_KEY}" "FileUsage" "0"
    WriteRegStr HKLM "${SQLITE_KEY}" "SQLLevel" "1"
    WriteRegStr HKLM "Software\ODBC\ODBCINST.INI\ODBC Drivers" "SQLite3" "Installed"

    CreateDirectory "$SMPROGRAMS\Varnel"
    CreateShortcut "$SMPROGRAMS\Varnel\Varnel.lnk" "$INSTDIR\varnel.exe"
    CreateShortcut "$SMPROGRAMS\Varnel\Uninstall Varnel.lnk" "$INSTDIR\uninstall.exe"

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "Software\Varnel" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Varnel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

; The uninstaller removes the program and keeps the installation's own files
; (settings, installation key, key file, journal), as an upgrade does.
Section "Uninstall"
    SetShellVarContext all
    !include "${STAGE}\..\uninstall-files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Varnel\Varnel.lnk"
    Delete "$SMPROGRAMS\Varnel\Uninstall Varnel.lnk"
    RMDir "$SMPROGRAMS\Varnel"
    DeleteRegKey HKLM "${SQLITE_KEY}"
    DeleteRegValue HKLM "Software\ODBC\ODBCINST.INI\ODBC Drivers" "SQLite3"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Varnel"
SectionEnd
