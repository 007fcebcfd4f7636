; The service option: pondrix serve as the service Pondrix (pondrix.exe
; service install), with a starter %ProgramData%\Pondrix\serve.json when
; there is none. The install does not start it: the starter config names
; COM1, which the shop edits first (then: pondrix service start).
; ProgramData lets every user make folders and files in it, which they then
; own: %ProgramData%\Pondrix, or a serve.json in it, made before the install
; would hand a standard user the configuration the service runs with. So the
; folder gets its rights (those of tools/cli/service/service_rights_win32.cpp, which pondrix
; service install then sets again, with logs, serve.json and serve.log)
; before the starter config is written, and a folder that is a link
; elsewhere is refused. icacls /L changes a link swapped in meanwhile, never
; what it points to.
; The uninstaller removes the service it installed, that service's log, and
; the starter config if no one has changed it since (its time is kept in the
; registry); an edited config stays, and so does everything of a service
; installed by hand (pondrix service uninstall keeps its config and logs too).

!macro starterConfig file
  FileOpen $9 "${file}" w
  FileWrite $9 '{$\r$\n'
  FileWrite $9 '  "listen": "127.0.0.1:8470",$\r$\n'
  FileWrite $9 '  "scales": [$\r$\n'
  FileWrite $9 '    {"name": "counter", "device": "COM1", "baud": 9600}$\r$\n'
  FileWrite $9 '  ],$\r$\n'
  FileWrite $9 '  "allow_origins": [],$\r$\n'
  FileWrite $9 '  "max_streams": 64,$\r$\n'
  FileWrite $9 '  "request_timeout_s": 10$\r$\n'
  FileWrite $9 '}$\r$\n'
  FileClose $9
!macroend

; The config's modification time as one text, to tell an edited file.
!macro configTime file out
  ${GetTime} "${file}" "M" $R2 $R3 $R4 $R5 $R6 $R7 $R8
  StrCpy ${out} "$R4-$R3-$R2 $R6:$R7:$R8"
!macroend

!define DATA_RIGHTS "/inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)R"
!define FILE_ATTRIBUTE_REPARSE_POINT 0x400

; 0 on the stack when the folder has its rights.
Function secureDataFolder
  CreateDirectory "$APPDATA\Pondrix"
  System::Call 'kernel32::GetFileAttributes(t "$APPDATA\Pondrix") i .r0'
  IntOp $0 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "$APPDATA\Pondrix is a link to another place, where the service must not keep its config; remove it and run the installer again." /SD IDOK
    Push 1
    Return
  ${EndIf}
  ${runLogged} '${ICACLS} "$APPDATA\Pondrix" /setowner *S-1-5-32-544 /L /Q'
  Pop $0
  ${If} $0 == 0
    ${runLogged} '${ICACLS} "$APPDATA\Pondrix" ${DATA_RIGHTS} /L /Q'
    Pop $0
  ${EndIf}
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "Could not give $APPDATA\Pondrix its rights (icacls exited $0), so the service was not installed; run the installer as administrator." /SD IDOK
  ${EndIf}
  Push $0
FunctionEnd

Section /o "Run pondrix serve as a Windows service" SecService
  SetShellVarContext all
  Call secureDataFolder
  Pop $0
  ${IfThen} $0 != 0 ${|} Return ${|}
  ClearErrors
  ReadRegStr $1 HKLM "${PONDRIX_KEY}" "StarterConfigTime"
  ${If} ${FileExists} "$APPDATA\Pondrix\serve.json"
    ; An earlier install's starter config, unchanged, needs no word.
    !insertmacro configTime "$APPDATA\Pondrix\serve.json" $2
    ${If} $1 != $2
      ${note} "Kept the existing $APPDATA\Pondrix\serve.json, now changed by administrators only: read it before you start the service, since whoever could change it before may have."
    ${EndIf}
  ${Else}
    !insertmacro starterConfig "$APPDATA\Pondrix\serve.json"
    !insertmacro configTime "$APPDATA\Pondrix\serve.json" $0
    WriteRegStr HKLM "${PONDRIX_KEY}" "StarterConfigTime" "$0"
  ${EndIf}
  ${runLogged} '"$toolsFolder\pondrix.exe" service install'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_ICONEXCLAMATION "The service was not installed (pondrix service install exited $0); run it in a command prompt to see why." /SD IDOK
    Return
  ${EndIf}
  WriteRegDWORD HKLM "${PONDRIX_KEY}" "ServiceInstalled" 1
  ${note} "Installed the service Pondrix; edit $APPDATA\Pondrix\serve.json, then: pondrix service start"
SectionEnd

Function un.removeService
  SetShellVarContext all
  ClearErrors
  ReadRegDWORD $0 HKLM "${PONDRIX_KEY}" "ServiceInstalled"
  ${If} $0 == 1
    ${If} ${RunningX64}
      nsExec::ExecToLog '"$INSTDIR\x86_64\pondrix.exe" service uninstall'
    ${Else}
      nsExec::ExecToLog '"$INSTDIR\i686\pondrix.exe" service uninstall'
    ${EndIf}
    Pop $0
    Delete "$APPDATA\Pondrix\logs\serve.log"
    RMDir "$APPDATA\Pondrix\logs"
  ${EndIf}
  ClearErrors
  ReadRegStr $1 HKLM "${PONDRIX_KEY}" "StarterConfigTime"
  ${IfNot} ${Errors}
  ${AndIf} ${FileExists} "$APPDATA\Pondrix\serve.json"
    !insertmacro configTime "$APPDATA\Pondrix\serve.json" $2
    ${If} $1 == $2
      Delete "$APPDATA\Pondrix\serve.json"
    ${Else}
      ${note} "Kept $APPDATA\Pondrix\serve.json: it was changed after the install."
    ${EndIf}
  ${EndIf}
  RMDir "$APPDATA\Pondrix"
FunctionEnd

; An install over one whose service runs: Windows keeps a running
; pondrix.exe open and would refuse to replace it, so the service is
; stopped before the files and started again after them.
Var restartService

Function stopRunningService
  StrCpy $restartService ""
  ReadRegDWORD $0 HKLM "${PONDRIX_KEY}" "ServiceInstalled"
  ${IfThen} $0 != 1 ${|} Return ${|}
  ${IfNotThen} ${FileExists} "$toolsFolder\pondrix.exe" ${|} Return ${|}
  nsExec::ExecToLog '"$toolsFolder\pondrix.exe" service status'
  Pop $0
  ${If} $0 == 0
    nsExec::ExecToLog '"$toolsFolder\pondrix.exe" service stop'
    Pop $0
    StrCpy $restartService 1
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${If} $restartService == 1
    nsExec::ExecToLog '"$toolsFolder\pondrix.exe" service start'
    Pop $0
  ${EndIf}
FunctionEnd
