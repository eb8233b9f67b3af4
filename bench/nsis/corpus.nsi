; The installer that bench/run.py compares the setup program with: NSIS's classic pages,
; the product's files into $PROGRAMFILES\<folder> (list positions 4 and on in Samples, as
; the setup program puts them), an uninstaller with its Uninstall registry entry, and the
; shortcuts in $SMPROGRAMS: the same job as the product of bench/corpus_product.toml.
;
;   makensis -DOUTFILE=<exe> [-DCORPUS=<folder of the eight files>] [-X"SetCompressor ..."] corpus.nsi
;
; Without CORPUS the installer carries no product files.

!ifndef OUTFILE
  !error "OUTFILE is not defined"
!endif
!define PRODUCT "Bench Corpus NSIS"

Name "${PRODUCT}"
!ifdef MODERN_UI
  !include "MUI2.nsh"
  !insertmacro MUI_PAGE_WELCOME
  !insertmacro MUI_PAGE_DIRECTORY
  !insertmacro MUI_PAGE_INSTFILES
  !insertmacro MUI_PAGE_FINISH
  !insertmacro MUI_UNPAGE_CONFIRM
  !insertmacro MUI_UNPAGE_INSTFILES
  !insertmacro MUI_LANGUAGE "English"
!else
  ; The classic pair: the folder page, whose default button is "Install", then the progress.
  Page directory
  Page instfiles
!endif
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
RequestExecutionLevel admin

Section
  SetOutPath "$INSTDIR"
!ifdef CORPUS
  File "${CORPUS}/program.exe"
  File "${CORPUS}/library.dll"
  File "${CORPUS}/headers.tar"
  SetOutPath "$INSTDIR\Samples"
  File "${CORPUS}/readme.txt"
  File "${CORPUS}/picture.bmp"
  File "${CORPUS}/photo.bmp"
  File "${CORPUS}/random.bin"
  File "${CORPUS}/zeros.bin"
  SetOutPath "$INSTDIR"
!endif
  WriteUninstaller "$INSTDIR\uninst.exe"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}" "UninstallString" "$INSTDIR\uninst.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninst.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\program.exe"
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
SectionEnd
