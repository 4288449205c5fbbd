; The Windows installer. scripts/windows.sh runs makensis with
; -DVERSION=<version> -DSTAGE=<program directory> -DOUTFILE=<setup.exe>;
; beside the stage it leaves KelvoConfig.ini, com.avi, the list of the
; program's files (program-files.nsh, program-dirs.nsh), the data files
; (data-files.nsh) and the licences.
;
; The program goes where only administrators may change it (Program Files,
; or the folder /D names); the files the program and its operators write go
; in %ProgramData%\Varnel: the settings (KelvoConfig.ini), the installation
; key (deskey.hex), the key file (key.dtu) and the journal (journal.db). A
; redirect beside the program, data.redirect, names that folder; the program
; looks there for what it finds "beside itself". The folder is writable by
; the group "Varnel Operators", which the installer makes, and readable by
; no one else; the installation key and the clip are the group's to read
; only.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
; A file that cannot be replaced stops the installation: never a program
; half old, half new.
AllowSkipFiles off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "Varnel"
OutFile "${OUTFILE}"
BrandingText "Varnel ${VERSION}"
; No InstallDir: an empty $INSTDIR in .onInit tells that /D named none.
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "Varnel"
VIAddVersionKey /LANG=0 "CompanyName" "Varnel developers"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Varnel installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright 2026 Varnel developers"

!define PUBLISHER "Varnel developers"
!define GROUP "Varnel Operators"
; The driver's own name: "SQLite3" may be another program's.
!define DRIVER "Varnel SQLite3"
!define DRIVER_KEY "Software\ODBC\ODBCINST.INI\${DRIVER}"
!define OLD_DRIVER_KEY "Software\ODBC\ODBCINST.INI\SQLite3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
; icacls names: SYSTEM, Administrators, OWNER RIGHTS and Users by their
; SIDs, which hold in every language of Windows.
!define SYSTEM "*S-1-5-18"
!define ADMINS "*S-1-5-32-544"
!define OWNER_RIGHTS "*S-1-3-4"
!define USERS "*S-1-5-32-545"

!define MUI_ICON "${STAGE}\..\varnel.ico"
!define MUI_UNICON "${STAGE}\..\varnel.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a system that has neither.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString Running ${LANG_SIMPCHINESE} "Varnel 正在运行，无法替换它的文件：$\r$\n$R1$\r$\n$\r$\n请关闭所有 Varnel 窗口和 cardtool，然后点“重试”。点“取消”则退出，已安装的程序保持原样。"
LangString Running ${LANG_ENGLISH} "Varnel is running, so its files cannot be replaced:$\r$\n$R1$\r$\n$\r$\nClose every Varnel window and cardtool, then choose Retry. Cancel leaves the installed program as it is."
LangString RightsFailed ${LANG_SIMPCHINESE} "无法设置数据文件夹的权限（$R1）：安装已停止。"
LangString RightsFailed ${LANG_ENGLISH} "The rights of the data folder could not be set ($R1): the installation stopped."
LangString KeyFailed ${LANG_SIMPCHINESE} "无法生成安装密钥（mkkeyfile --new-deskey 返回 $R1）：安装已停止。"
LangString KeyFailed ${LANG_ENGLISH} "The installation key could not be made (mkkeyfile --new-deskey returned $R1): the installation stopped."
LangString MoveFailed ${LANG_SIMPCHINESE} "无法把 $R1 移到 $R2：安装已停止，旧文件保持原样。"
LangString MoveFailed ${LANG_ENGLISH} "$R1 could not be moved to $R2: the installation stopped, the old file is as it was."
LangString KeptOld ${LANG_SIMPCHINESE} "$R2 已存在：旧的 $R1 保留在原处。"
LangString KeptOld ${LANG_ENGLISH} "$R2 exists already: the old $R1 stays where it is."
LangString GroupComment ${LANG_SIMPCHINESE} "Varnel 的操作员：可以发卡、修改设置和写发卡记录"
LangString GroupComment ${LANG_ENGLISH} "Varnel's operators: they issue cards, change the settings and write the journal"

Var DataDir
; The folder of an installation that kept everything beside the program (1.1
; and before, in C:\Varnel), whose files are moved; empty when there is none.
Var OldDir

Function .onInit
    SetRegView 64
    SetShellVarContext all
    StrCpy $DataDir "$APPDATA\Varnel"
    ReadRegStr $0 HKLM "Software\Varnel" "InstallDir"
    StrCpy $OldDir ""
    ${If} $0 != ""
    ${AndIfNot} ${FileExists} "$0\data.redirect"
    ${AndIf} ${FileExists} "$0\varnel.exe"
        StrCpy $OldDir $0
    ${EndIf}
    ${If} $INSTDIR == ""
        ${If} $0 != ""
        ${AndIf} $OldDir == ""
            StrCpy $INSTDIR $0
        ${Else}
            StrCpy $INSTDIR "$PROGRAMFILES64\Varnel"
        ${EndIf}
    ${EndIf}
FunctionEnd

; Fails when a file of the program that is there cannot be opened for
; writing: a running program or a loaded library holds it.
!macro CHECK_REPLACEABLE DIR FILE
    ${If} ${FileExists} "${DIR}\${FILE}"
        ClearErrors
        FileOpen $R0 "${DIR}\${FILE}" a
        ${If} ${Errors}
            StrCpy $R1 "${DIR}\${FILE}"
            Goto running
        ${EndIf}
        FileClose $R0
    ${EndIf}
!macroend

; CheckNotRunning (and un.CheckNotRunning for the uninstaller), with the
; folder pushed: asks to close a running Varnel until none holds a file of
; the program in that folder, or quits with exit code 3.
!macro CHECK_NOT_RUNNING_BODY
    Exch $R2
retry:
    !define PROGRAM_FILE "!insertmacro CHECK_REPLACEABLE $R2"
    !include "${STAGE}\..\program-files.nsh"
    !undef PROGRAM_FILE
    !insertmacro CHECK_REPLACEABLE $R2 "uninstall.exe"
    Pop $R2
    Return
running:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 3
    Quit
!macroend
Function CheckNotRunning
    !insertmacro CHECK_NOT_RUNNING_BODY
FunctionEnd
Function un.CheckNotRunning
    !insertmacro CHECK_NOT_RUNNING_BODY
FunctionEnd

; Moves one of the old installation's own files into the data folder,
; unless the data folder has one by that name already.
!macro MOVE_DATA FILE
    ${If} ${FileExists} "$OldDir\${FILE}"
        StrCpy $R1 "$OldDir\${FILE}"
        StrCpy $R2 "$DataDir\${FILE}"
        ${If} ${FileExists} "$R2"
            DetailPrint "$(KeptOld)"
        ${Else}
            ClearErrors
            Rename "$R1" "$R2"
            ${If} ${Errors}
                ClearErrors
                CopyFiles /SILENT "$R1" "$R2"
                ${If} ${Errors}
                    MessageBox MB_OK|MB_ICONSTOP "$(MoveFailed)" /SD IDOK
                    SetErrorLevel 4
                    Quit
                ${EndIf}
                Delete "$R1"
            ${EndIf}
        ${EndIf}
    ${EndIf}
!macroend

; icacls <arguments>: stops the installation when it fails.
!macro ICACLS ARGS
    nsExec::ExecToLog 'icacls ${ARGS}'
    Pop $R1
    ${If} $R1 != "0"
        MessageBox MB_OK|MB_ICONSTOP "$(RightsFailed)" /SD IDOK
        SetErrorLevel 5
        Quit
    ${EndIf}
!macroend

!macro DELETE_PROGRAM_FILE DIR FILE
    Delete "${DIR}\${FILE}"
!macroend
!macro REMOVE_PROGRAM_DIR DIR SUBDIR
    RMDir "${DIR}\${SUBDIR}"
!macroend

Section "Varnel"
    SetShellVarContext all
    Push $INSTDIR
    Call CheckNotRunning
    ${If} $OldDir != ""
        Push $OldDir
        Call CheckNotRunning
    ${EndIf}

    ; The operators' group; "exists already" (1379) is no failure.
    System::Call '*(w "${GROUP}", w "$(GroupComment)") p .r1'
    System::Call 'netapi32::NetLocalGroupAdd(p 0, i 1, p r1, *i .r2) i .r0'
    System::Free $1
    ${If} $0 != 0
    ${AndIf} $0 != 1379
    ${AndIf} $0 != 2223
        StrCpy $R1 "NetLocalGroupAdd $0"
        MessageBox MB_OK|MB_ICONSTOP "$(RightsFailed)" /SD IDOK
        SetErrorLevel 5
        Quit
    ${EndIf}

    ; The data folder: the operators change what is in it, and no one else
    ; reads it. OWNER RIGHTS keeps an operator from shutting the others out
    ; of a file that operator made.
    CreateDirectory "$DataDir"
    !insertmacro ICACLS '"$DataDir" /inheritance:r /grant:r "${SYSTEM}:(OI)(CI)F" "${ADMINS}:(OI)(CI)F" "${GROUP}:(OI)(CI)M" "${OWNER_RIGHTS}:(OI)(CI)M"'

    ${If} $OldDir != ""
        ; Each of the data files (packaging/data-files), as the Debian
        ; package keeps them in its data directory.
        !include "${STAGE}\..\data-files.nsh"
    ${EndIf}

    ; The program folder: administrators change it, users run it, also
    ; where /D put it outside Program Files.
    SetOutPath "$INSTDIR"
    !insertmacro ICACLS '"$INSTDIR" /inheritance:r /grant:r "${SYSTEM}:(OI)(CI)F" "${ADMINS}:(OI)(CI)F" "${USERS}:(OI)(CI)RX"'
    File /r "${STAGE}\*.*"
    ${If} $OldDir != ""
    ${AndIf} $OldDir != $INSTDIR
        ; The old port map is the administrator's: it stays beside the program.
        ${If} ${FileExists} "$OldDir\iccrf.conf"
        ${AndIfNot} ${FileExists} "$INSTDIR\iccrf.conf"
            Rename "$OldDir\iccrf.conf" "$INSTDIR\iccrf.conf"
        ${EndIf}
        !define PROGRAM_FILE "!insertmacro DELETE_PROGRAM_FILE $OldDir"
        !include "${STAGE}\..\program-files.nsh"
        !undef PROGRAM_FILE
        !define PROGRAM_DIR "!insertmacro REMOVE_PROGRAM_DIR $OldDir"
        !include "${STAGE}\..\program-dirs.nsh"
        !undef PROGRAM_DIR
        Delete "$OldDir\uninstall.exe"
    ${EndIf}
    ${If} $OldDir != ""
        Delete "$OldDir\com.avi"
        Delete "$SMPROGRAMS\Varnel\Uninstall Varnel.lnk"
        RMDir "$OldDir"
        ; The old installer's registration of its driver as "SQLite3", only
        ; where it still names the old installation's file.
        ReadRegStr $0 HKLM "${OLD_DRIVER_KEY}" "Driver"
        ${If} $0 == "$OldDir\sqlite3odbc.dll"
            DeleteRegKey HKLM "${OLD_DRIVER_KEY}"
            DeleteRegValue HKLM "Software\ODBC\ODBCINST.INI\ODBC Drivers" "SQLite3"
        ${EndIf}
    ${EndIf}

    FileOpen $0 "$INSTDIR\data.redirect" w
    FileWrite $0 "$DataDir$\r$\n"
    FileClose $0

    ; The clip is the program's, read from the data folder with the rest.
    SetOutPath "$DataDir"
    File "${STAGE}\..\com.avi"
    !insertmacro ICACLS '"$DataDir\com.avi" /inheritance:r /grant:r "${SYSTEM}:F" "${ADMINS}:F" "${GROUP}:R"'

    ; A new installation's settings, with the journal on the driver shipped
    ; here; an upgrade keeps the settings it has, and gets the journal's
    ; connection where it had none (the old "SQLite3" is gone).
    ${IfNot} ${FileExists} "$DataDir\KelvoConfig.ini"
        File "/oname=KelvoConfig.ini" "${STAGE}\..\KelvoConfig.ini"
    ${EndIf}
    ReadINIStr $0 "$DataDir\KelvoConfig.ini" "Journal" "ConnectionString"
    ${If} $0 == ""
        WriteINIStr "$DataDir\KelvoConfig.ini" "Journal" "ConnectionString" \
            "Driver={${DRIVER}};Database=$DataDir\journal.db;Timeout=5000;JournalMode=WAL;SyncPragma=FULL;"
    ${EndIf}
    ${IfNot} ${FileExists} "$DataDir\deskey.hex"
        nsExec::ExecToLog '"$INSTDIR\mkkeyfile.exe" --new-deskey "$DataDir\deskey.hex"'
        Pop $R1
        ${If} $R1 != "0"
            MessageBox MB_OK|MB_ICONSTOP "$(KeyFailed)" /SD IDOK
            SetErrorLevel 6
            Quit
        ${EndIf}
    ${EndIf}
    !insertmacro ICACLS '"$DataDir\deskey.hex" /inheritance:r /grant:r "${SYSTEM}:F" "${ADMINS}:F" "${GROUP}:R"'

    WriteRegStr HKLM "${DRIVER_KEY}" "Driver" "$INSTDIR\sqlite3odbc.dll"
    WriteRegStr HKLM "${DRIVER_KEY}" "Setup" "$INSTDIR\sqlite3odbc.dll"
    WriteRegStr HKLM "${DRIVER_KEY}" "APILevel" "0"
    WriteRegStr HKLM "${DRIVER_KEY}" "ConnectFunctions" "YYN"
    WriteRegStr HKLM "${DRIVER_KEY}" "DriverODBCVer" "03.00"
    WriteRegStr HKLM "${DRIVER_KEY}" "FileUsage" "0"
    WriteRegStr HKLM "${DRIVER_KEY}" "SQLLevel" "1"
    WriteRegStr HKLM "Software\ODBC\ODBCINST.INI\ODBC Drivers" "${DRIVER}" "Installed"

    CreateDirectory "$SMPROGRAMS\Varnel"
    CreateShortcut "$SMPROGRAMS\Varnel\Varnel.lnk" "$INSTDIR\varnel.exe"
    CreateShortcut "$SMPROGRAMS\Varnel\卸载 Varnel.lnk" "$INSTDIR\uninstall.exe"

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "Software\Varnel" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "Software\Varnel" "DataDir" "$DataDir"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Varnel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\varnel.exe,0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    ReadRegStr $DataDir HKLM "Software\Varnel" "DataDir"
    ${If} $DataDir == ""
        StrCpy $DataDir "$APPDATA\Varnel"
    ${EndIf}
FunctionEnd

; The uninstaller removes the program and keeps the data folder's own files
; (settings, installation key, key file, journal), as an upgrade does, and
; the operators' group that may read them.
Section "Uninstall"
    SetShellVarContext all
    Push $INSTDIR
    Call un.CheckNotRunning
    !define PROGRAM_FILE "!insertmacro DELETE_PROGRAM_FILE $INSTDIR"
    !include "${STAGE}\..\program-files.nsh"
    !undef PROGRAM_FILE
    !define PROGRAM_DIR "!insertmacro REMOVE_PROGRAM_DIR $INSTDIR"
    !include "${STAGE}\..\program-dirs.nsh"
    !undef PROGRAM_DIR
    Delete "$INSTDIR\data.redirect"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$DataDir\com.avi"
    Delete "$SMPROGRAMS\Varnel\Varnel.lnk"
    Delete "$SMPROGRAMS\Varnel\卸载 Varnel.lnk"
    RMDir "$SMPROGRAMS\Varnel"
    DeleteRegKey HKLM "${DRIVER_KEY}"
    DeleteRegValue HKLM "Software\ODBC\ODBCINST.INI\ODBC Drivers" "${DRIVER}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Varnel"
SectionEnd
