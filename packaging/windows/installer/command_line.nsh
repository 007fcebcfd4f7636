; The installer's and the uninstaller's command line, read as Windows
; programs read theirs: a quoted stretch keeps its spaces and loses its
; quotes, \" is a quote. NSIS itself takes /D= only last and unquoted (then
; with the rest of the line), and GetOptions passes over quoted text, so a
; shell that quotes a word with a space (as Wine does from a Linux shell:
; '/D=C:\Shop Tools\Pondrix') would have its folder ignored and the install
; go to Program Files without a word. Every option is taken from its own
; argument here, from the line as the process got it (GetCommandLineW: NSIS
; cuts its own copy at the /D= it took).
;   setup.exe [/S] [/PATH=yes|no] [/SERVICE=yes|no] [/LOG=file] [/D=folder]
;   uninstall.exe [/S] [/LOG=file]
; Included after the sections: it selects SecPath and SecService.

Var argLine    ; the command line
Var argAt      ; where the next argument starts
Var arg        ; the argument read last
Var argQuoted  ; 1 when any of it was quoted
Var argFound   ; 0 when the line had no argument left
Var argChar
Var argNext
Var argInQuotes
Var folderGiven   ; 1 after a /D=
Var folderValue
Var folderQuoted
Var afterFolder   ; an option after an unquoted /D=, which NSIS took as part of the folder
Var pathOption
Var serviceOption

!macro nextArgumentBody
  StrCpy $arg ""
  StrCpy $argQuoted 0
  StrCpy $argInQuotes 0
  ${Do}
    StrCpy $argChar $argLine 1 $argAt
    ${IfThen} $argChar != " " ${|} ${ExitDo} ${|}
    IntOp $argAt $argAt + 1
  ${Loop}
  StrCpy $argFound 1
  ${IfThen} $argChar == "" ${|} StrCpy $argFound 0 ${|}
  ${Do}
    StrCpy $argChar $argLine 1 $argAt
    ${IfThen} $argChar == "" ${|} ${ExitDo} ${|}
    IntOp $argAt $argAt + 1
    StrCpy $argNext $argLine 1 $argAt
    ${If} $argChar == `"`
      IntOp $argInQuotes 1 - $argInQuotes
      StrCpy $argQuoted 1
    ${ElseIf} $argChar == "\"
    ${AndIf} $argNext == `"`
      StrCpy $arg `$arg"`
      IntOp $argAt $argAt + 1
    ${ElseIf} $argChar == " "
    ${AndIf} $argInQuotes == 0
      ${ExitDo}
    ${Else}
      StrCpy $arg "$arg$argChar"
    ${EndIf}
  ${Loop}
!macroend

Function nextArgument
  !insertmacro nextArgumentBody
FunctionEnd

Function un.nextArgument
  !insertmacro nextArgumentBody
FunctionEnd

; option <name=> <out>: $arg's value when $arg is that option.
!macro takeOption name out
  StrLen $argChar "${name}"
  StrCpy $argNext $arg $argChar
  ${If} $argNext == "${name}"
    StrCpy ${out} $arg "" $argChar
  ${EndIf}
!macroend

!macro readArgumentsBody un
  System::Call 'kernel32::GetCommandLineW() w .s'
  Pop $argLine
  StrCpy $argAt 0
  Call ${un}nextArgument  ; the program itself
  StrCpy $logFile ""
  StrCpy $pathOption ""
  StrCpy $serviceOption ""
  StrCpy $folderGiven 0
  StrCpy $afterFolder ""
  ${Do}
    Call ${un}nextArgument
    ${IfThen} $argFound == 0 ${|} ${ExitDo} ${|}
    StrCpy $argNext $arg 3
    StrCpy $argChar $arg 1
    ${If} $argNext == "/D="
      StrCpy $folderGiven 1
      StrCpy $folderValue $arg "" 3
      StrCpy $folderQuoted $argQuoted
      StrCpy $afterFolder ""
    ${ElseIf} $folderGiven == 1
    ${AndIf} $folderQuoted == 0
    ${AndIf} $argChar == "/"
      StrCpy $afterFolder $arg
    ${ElseIf} $folderGiven == 1
    ${AndIf} $folderQuoted == 0
      StrCpy $folderValue "$folderValue $arg"
    ${Else}
      !insertmacro takeOption "/LOG=" $logFile
      !insertmacro takeOption "/PATH=" $pathOption
      !insertmacro takeOption "/SERVICE=" $serviceOption
    ${EndIf}
  ${Loop}
!macroend

!macro yesNoOption name value section
  ${If} ${value} == "yes"
    !insertmacro SelectSection ${section}
  ${ElseIf} ${value} == "no"
    !insertmacro UnselectSection ${section}
  ${ElseIf} ${value} != ""
    ${refuse} "/${name}= takes yes or no, not '${value}'; nothing was installed."
  ${EndIf}
!macroend

; The folder of /D=, or Program Files of the machine's own bitness. A /D=
; that cannot be what was meant is refused, never replaced by Program Files.
Function chooseInstallFolder
  ${If} $folderGiven == 1
    ${If} $afterFolder != ""
      ${refuse} "/D= takes the rest of the command line, so '$afterFolder' after it would become part of the folder: put /D= last, or quote it whole ('/D=C:\Shop Tools\Pondrix'); nothing was installed."
    ${EndIf}
    ; '/D="C:\Shop Tools"' from a Linux shell: the quotes are no part of it.
    StrCpy $argChar $folderValue 1
    StrCpy $argNext $folderValue 1 -1
    ${If} $argChar == `"`
    ${AndIf} $argNext == `"`
      StrCpy $folderValue $folderValue -1 1
      StrCpy $folderQuoted 1
    ${EndIf}
    ; NSIS took an unquoted one as it was typed; a quoted one, or /d=, is ours.
    ${If} $INSTDIR == ""
    ${OrIf} $folderQuoted == 1
      StrCpy $INSTDIR $folderValue
    ${EndIf}
    StrCpy $argChar 0
    StrCpy $argNext $INSTDIR 2 1
    ${IfThen} $argNext == ":\" ${|} StrCpy $argChar 1 ${|}
    StrCpy $argNext $INSTDIR 2
    ${IfThen} $argNext == "\\" ${|} StrCpy $argChar 1 ${|}
    ${If} $argChar == 0
      ${refuse} "/D= needs a full folder such as C:\Shop Tools\Pondrix, not '$folderValue'; nothing was installed."
    ${EndIf}
  ${ElseIf} ${RunningX64}
    StrCpy $INSTDIR "$PROGRAMFILES64\Pondrix"
  ${Else}
    StrCpy $INSTDIR "$PROGRAMFILES\Pondrix"
  ${EndIf}
FunctionEnd

Function readCommandLine
  !insertmacro readArgumentsBody ""
  !insertmacro yesNoOption PATH $pathOption ${SecPath}
  !insertmacro yesNoOption SERVICE $serviceOption ${SecService}
  Call chooseInstallFolder
FunctionEnd

Function un.readCommandLine
  !insertmacro readArgumentsBody "un."
FunctionEnd
