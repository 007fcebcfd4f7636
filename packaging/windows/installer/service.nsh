; The service option: pondrix serve as the service Pondrix (pondrix.exe
; service install), with a starter %ProgramData%\Pondrix\serve.json when
; there is none. The install does not start it: the starter config names
; COM1, which the shop edits first (then: pondrix service start).
; pondrix.exe service install makes %ProgramData%\Pondrix and its logs
; folder, or takes them over (owner and rights) when they exist, so the
; starter config is written after it, into a folder only administrators
; change. The uninstaller removes the service it installed, that service's
; log, and the starter config if no one has changed it since (its time is
; kept in the registry); an edited config stays, and so does everything of
; a service installed by hand (pondrix service uninstall keeps its config
; and logs too).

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

Section /o "Run pondrix serve as a Windows service" SecService
  SetShellVarContext all
  ${runLogged} '"$toolsFolder\pondrix.exe" service install'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_ICONEXCLAMATION "The service was not installed (pondrix service install exited $0); run it in a command prompt to see why." /SD IDOK
    Return
  ${EndIf}
  WriteRegDWORD HKLM "${PONDRIX_KEY}" "ServiceInstalled" 1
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
