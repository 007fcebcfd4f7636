; The Pondrix installer, built on Linux with makensis (scripts/package.sh):
; a per-machine install of the Windows archive's tree into Program Files,
; with an uninstaller that removes every file it put there, and options to
; put the tools on PATH and to run pondrix serve as a service.
; Silent roll-outs: setup.exe /S [/PATH=no] [/SERVICE=yes] [/LOG=file] [/D=C:\Pondrix]
; (/D last and unquoted, spaces and all, or quoted whole as one argument
; anywhere: "/D=C:\Shop Tools\Pondrix"; command_line.nsh); uninstall.exe /S [/LOG=file].
; /LOG= appends what the details window shows of the installer's own steps
; to a file, the one record a silent run leaves.
; makensis -DVERSION=<x.y.z> -DSTAGE=<staged tree> -DLISTS=<file lists, file_lists.sh> -DOUTFILE=<setup.exe> pondrix.nsi
Unicode true
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include MUI2.nsh
!include StrFunc.nsh

!ifndef VERSION | STAGE | LISTS | OUTFILE
  !error "Give -DVERSION, -DSTAGE, -DLISTS and -DOUTFILE (see the first lines of this file)."
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pondrix"
!define PONDRIX_KEY "Software\Pondrix"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; NSIS holds a text of at most NSIS_MAX_STRLEN - 1 characters and cuts any
; longer one without a word. PATH is changed only while it, and ";PATH;"
; (how the entry is looked for), fit: longer, it is left alone.
!define /math PATH_MOST ${NSIS_MAX_STRLEN} - 3
!define ICACLS '"$SYSDIR\icacls.exe"'

Name "Pondrix ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Pondrix ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Pondrix"
VIAddVersionKey /LANG=1033 "CompanyName" "Pondrix"
VIAddVersionKey /LANG=1033 "FileDescription" "Pondrix ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT license, the Pondrix developers"
VIAddVersionKey /LANG=1033 "OriginalFilename" "Pondrix-${VERSION}-setup.exe"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var toolsFolder  ; this machine's bitness's folder: what PATH and the service use
Var logFile  ; /LOG=, or empty
Var installFolderExisted

; A line in the details window and in the /LOG= file.
!macro note text
  DetailPrint `${text}`
  ${If} $logFile != ""
    FileOpen $R9 "$logFile" a
    FileSeek $R9 0 END
    FileWrite $R9 `${text}$\r$\n`
    FileClose $R9
  ${EndIf}
!macroend
!define note "!insertmacro note"

; The installer's refusal: one sentence in a message box, or, silent, on
; standard error (where a shell that started it, Wine's too, shows it) and in
; the /LOG= file; nothing is installed and the exit code is 2.
!macro refuse text
  ${note} `${text}`
  MessageBox MB_ICONSTOP `${text}` /SD IDOK
  ${If} ${Silent}
    System::Call 'kernel32::GetStdHandle(i -12) p .R9'
    ${If} $R9 P<> 0
    ${AndIf} $R9 P<> -1
      FileWrite $R9 `setup: ${text}$\r$\n`
    ${EndIf}
  ${EndIf}
  SetErrorLevel 2
  Quit
!macroend
!define refuse "!insertmacro refuse"

; A program whose command line and exit code go to the log; its exit code on the stack.
!macro runLogged commandLine
  ${note} `Running ${commandLine}`
  nsExec::ExecToLog `${commandLine}`
  Exch $R8
  ${note} "It exited $R8."
  Exch $R8
!macroend
!define runLogged "!insertmacro runLogged"

${StrStr}
${UnStrRep}

Section "Pondrix (DLLs, headers, import libraries, tools, documents)" SecCore
  SectionIn RO
  Call chooseToolsFolder
  Call stopRunningService
  Call noteCreatedFolders
  Call restrictInstallFolder
  !include "${LISTS}/install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${PONDRIX_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${PONDRIX_KEY}" "Version" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pondrix ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Pondrix"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://pondrix.org"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$toolsFolder\pondrix.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Add the tools to the system PATH" SecPath
  Call addToPath
SectionEnd

!include "${__FILEDIR__}/service.nsh"
!include "${__FILEDIR__}/command_line.nsh"

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCore} "Pondrix.dll for 32-bit and 64-bit programs with their import libraries and headers, pondrix.exe and pondrix-sim.exe, and the documents."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Lets a command prompt run pondrix from any folder."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecService} "Runs pondrix serve at boot as the service Pondrix, configured by %ProgramData%\Pondrix\serve.json."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The uninstaller removes the folders the install made above $INSTDIR
; (C:\Shop Tools for C:\Shop Tools\Pondrix) when they are empty again.
Function noteCreatedFolders
  StrCpy $installFolderExisted 0
  ${IfThen} ${FileExists} "$INSTDIR\*.*" ${|} StrCpy $installFolderExisted 1 ${|}
  StrCpy $0 "$INSTDIR"
  StrCpy $1 ""
  ${DoUntil} ${FileExists} "$0\*.*"
    StrCpy $1 "$0"
    ${GetParent} "$0" $0
    ${IfThen} $0 == "" ${|} ${ExitDo} ${|}
  ${Loop}
  ${If} $1 != ""
    WriteRegStr HKLM "${PONDRIX_KEY}" "TopCreatedFolder" "$1"
  ${EndIf}
FunctionEnd

Function un.removeCreatedFolders
  ClearErrors
  ReadRegStr $1 HKLM "${PONDRIX_KEY}" "TopCreatedFolder"
  ${If} ${Errors}
    Return
  ${EndIf}
  ${GetParent} "$INSTDIR" $0
  ; Upwards from $INSTDIR's parent to the top one the install made, each
  ; only if empty; a folder outside that chain is never touched.
  ${Do}
    StrLen $2 $1
    StrCpy $3 $0 $2
    ${IfThen} $3 != $1 ${|} ${ExitDo} ${|}
    RMDir "$0"
    ${IfThen} $0 == $1 ${|} ${ExitDo} ${|}
    ${GetParent} "$0" $0
  ${Loop}
FunctionEnd

; Program Files lets only administrators change what is in it. A folder
; elsewhere inherits what its parent allows (C:\ gives Authenticated Users
; modify), so any user could replace the pondrix.exe the service runs: it
; gets Program Files' rights, its own and not inherited, and whatever an
; earlier install left in it is owned by Administrators and inherits them.
; Wine's icacls does nothing; the log shows what ran.
!define FOLDER_RIGHTS "/inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX"

!macro underFolder path parent out
  StrLen ${out} "${parent}\"
  StrCpy ${out} "${path}" ${out}
  ${If} ${out} == "${parent}\"
    StrCpy ${out} 1
  ${Else}
    StrCpy ${out} 0
  ${EndIf}
!macroend

Function restrictInstallFolder
  GetFullPathName $1 "$INSTDIR"
  !insertmacro underFolder $1 $PROGRAMFILES64 $2
  ${IfThen} $2 == 1 ${|} Return ${|}
  !insertmacro underFolder $1 $PROGRAMFILES $2
  ${IfThen} $2 == 1 ${|} Return ${|}
  CreateDirectory "$INSTDIR"
  ${runLogged} '${ICACLS} "$INSTDIR" /setowner *S-1-5-32-544 /T /C /Q'
  Pop $0
  ${If} $0 == 0
    ${runLogged} '${ICACLS} "$INSTDIR" ${FOLDER_RIGHTS} /Q'
    Pop $0
  ${EndIf}
  ${If} $0 == 0
  ${AndIf} $installFolderExisted == 1
    ${runLogged} '${ICACLS} "$INSTDIR\*" /reset /T /C /Q'
    Pop $0
  ${EndIf}
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "Could not give $INSTDIR the rights of Program Files (icacls exited $0), so any user could change the installed programs; install into Program Files, or run the installer as administrator." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${note} "Gave $INSTDIR the rights of Program Files: administrators and SYSTEM change it, users read and run it."
FunctionEnd

Function chooseToolsFolder
  ${If} ${RunningX64}
    StrCpy $toolsFolder "$INSTDIR\x86_64"
  ${Else}
    StrCpy $toolsFolder "$INSTDIR\i686"
  ${EndIf}
FunctionEnd

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  Call readCommandLine
FunctionEnd

; The system PATH is read and written whole, and only while NSIS holds it
; whole with room to spare (PATH_MOST): a cut copy written back would lose
; the rest of it. Too long, it is left as it is and the log says why.
!macro pathLeftAlone why what
  ${note} "Left the system PATH as it is: ${why}; ${what} yourself."
  MessageBox MB_ICONEXCLAMATION "The system PATH was left as it is: ${why}; ${what} yourself." /SD IDOK
!macroend

Function addToPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
    !insertmacro pathLeftAlone "it could not be read whole (it is longer than ${PATH_MOST} characters, or missing)" \
      "add $toolsFolder to it"
    Return
  ${EndIf}
  ; The new value must leave the uninstaller room to take the entry out again.
  StrLen $1 $0
  StrLen $2 $toolsFolder
  IntOp $2 $2 + $1
  IntOp $2 $2 + 1
  ${If} $2 > ${PATH_MOST}
    !insertmacro pathLeftAlone "at $1 characters, with $toolsFolder it would be longer than the ${PATH_MOST} this installer can change safely" \
      "add $toolsFolder to it"
    Return
  ${EndIf}
  ${StrStr} $1 ";$0;" ";$toolsFolder;"
  ${If} $1 != ""
    ${note} "$toolsFolder is on the system PATH already."
    Return
  ${EndIf}
  ; A trailing separator stays trailing, so the uninstaller gives the value back as it was.
  StrCpy $1 $0 1 -1
  ${If} $0 == ""
    StrCpy $0 "$toolsFolder"
  ${ElseIf} $1 == ";"
    StrCpy $0 "$0$toolsFolder;"
  ${Else}
    StrCpy $0 "$0;$toolsFolder"
  ${EndIf}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
  WriteRegStr HKLM "${PONDRIX_KEY}" "PathEntry" "$toolsFolder"
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${note} "Added $toolsFolder to the system PATH."
FunctionEnd

; Takes out exactly the entry the install added, or nothing.
Function un.removeFromPath
  ClearErrors
  ReadRegStr $1 HKLM "${PONDRIX_KEY}" "PathEntry"
  ${If} ${Errors}
    Return  ; the install did not add it
  ${EndIf}
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
    !insertmacro pathLeftAlone "it could not be read whole (it is longer than ${PATH_MOST} characters, or missing)" \
      "remove $1 from it"
    Return
  ${EndIf}
  StrLen $2 $0
  ${If} $2 > ${PATH_MOST}
    !insertmacro pathLeftAlone "at $2 characters it is longer than the ${PATH_MOST} this uninstaller can change safely" \
      "remove $1 from it"
    Return
  ${EndIf}
  ${UnStrRep} $2 ";$0;" ";$1;" ";"
  StrCpy $2 $2 "" 1
  StrCpy $2 $2 -1
  ${If} $2 S== $0
    ${note} "$1 is not on the system PATH any more."
    Return
  ${EndIf}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$2"
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${note} "Removed $1 from the system PATH."
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  Call un.readCommandLine
FunctionEnd

Section "Uninstall"
  Call un.removeService
  Call un.removeFromPath
  !include "${LISTS}/uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Call un.removeCreatedFolders
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${PONDRIX_KEY}"
SectionEnd
