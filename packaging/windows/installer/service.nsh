; The service option. Until pondrix.exe has a service command, the section
; is empty; un.removeService has nothing to remove.
Section /o "Run pondrix serve as a Windows service" SecService
SectionEnd

Function un.removeService
FunctionEnd
