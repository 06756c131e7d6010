; Setup.exe of Orbitel: puts the dist folder's files into the folder of the maker's systems,
; upgrades them in place while the program runs, and uninstalls exactly what it installed.
; Built by cmake/Instalador.cmake, which hands it:
;   VERSAO       the program's four numbers (the same as OB.exe's version resource)
;   ARQUITETURA  i686 or x86_64
;   SAIDA        the Setup.exe to write
;   ARQUIVOS     the generated list of the dist folder's files (install and uninstall macros)
;   ENCERRAR     EncerrarOrbitel.exe, which ends the folder's Orbitel and starts it again
;   ICONE        OB.exe's icon
;   ASSINAR      optional: a command that signs the file named by %1 in place; it signs the
;                uninstaller as it is written into Setup.exe, and Setup.exe itself
;
; Per machine, as an administrator: the firewall rule and the database server the program
; installs need one. The files it writes take the folder's own inherited permissions (nothing
; here sets any), so the signed-in user's runs and self-update go on writing them.

!ifndef VERSAO | ARQUITETURA | SAIDA | ARQUIVOS | ENCERRAR | ICONE
  !error "VERSAO, ARQUITETURA, SAIDA, ARQUIVOS, ENCERRAR and ICONE are required"
!endif

Unicode true
!if "${ARQUITETURA}" == "x86_64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include "${ARQUIVOS}"

!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orbitel"
!define CHAVE_INICIO "Software\Microsoft\Windows\CurrentVersion\Run"
!define VALOR_INICIO "VTOrbitel"
!define NOME_DO_FIREWALL "Orbitel"
!define ESPERA_PADRAO_MS 60000

; EncerrarOrbitel's exit codes.
!define NENHUM_EM_EXECUCAO 0
!define ENCERRADO_REINICIAR 1
!define ENCERRADO_CONSOLE 2
!define NAO_TERMINOU_REINICIAR 4
; Setup's own, for a silent run.
!define SAIDA_NAO_TERMINOU 3
!define SAIDA_PASTA_SEM_GRAVACAO 4

Name "Orbitel"
OutFile "${SAIDA}"
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "Vantora"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written stops the installation: never "ignore" and report success.
AllowSkipFiles off
; Empty, so .onInit can tell a folder given with /D= from none.
InstallDir ""

VIProductVersion "${VERSAO}"
VIFileVersion "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductName" "Orbitel"
VIAddVersionKey /LANG=1046 "CompanyName" "Vantora"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação do Orbitel"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Vantora"
VIAddVersionKey /LANG=1046 "OriginalFilename" "Orbitel-Setup-${VERSAO}.exe"

!ifdef ASSINAR
  !finalize '${ASSINAR} "%1"' = 0
  !uninstfinalize '${ASSINAR} "%1"' = 0
!endif

!define MUI_ICON "${ICONE}"
!define MUI_UNICON "${ICONE}"
!define MUI_ABORTWARNING

!define MUI_DIRECTORYPAGE_TEXT_TOP "O Orbitel fica na mesma pasta dos sistemas Vantora. Confira a pasta abaixo; os sistemas, os bancos de dados, os backups e as configurações que estão nela não são alterados."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE PastaEscolhida
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o Orbitel"
!define MUI_FINISHPAGE_RUN_FUNCTION AbrirAoConcluir
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

Var EsperaMs
Var Reiniciar
Var PastaCriada

; ---- Shared by the installer and the uninstaller ----

!macro PREPARAR un
  Function ${un}Preparar
    SetShellVarContext all
    !if "${ARQUITETURA}" == "x86_64"
      SetRegView 64
    !endif
    StrCpy $EsperaMs ${ESPERA_PADRAO_MS}
    StrCpy $Reiniciar 0
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ESPERA=" $1
    ${IfNot} ${Errors}
      IntOp $1 $1 + 0
      ${If} $1 > 0
        StrCpy $EsperaMs $1
      ${EndIf}
    ${EndIf}
  FunctionEnd

  ; Ends the folder's Orbitel through its own "Sair" and waits for it, bounded; sets $Reiniciar
  ; when a window program was running. Returns "ok" or "falhou" on the stack; on "falhou"
  ; nothing has been changed.
  Function ${un}EncerrarOrbitel
    InitPluginsDir
    File "/oname=$PLUGINSDIR\EncerrarOrbitel.exe" "${ENCERRAR}"
    DetailPrint "Encerrando o Orbitel desta pasta..."
    ${un}denovo:
    ClearErrors
    ExecWait '"$PLUGINSDIR\EncerrarOrbitel.exe" "$INSTDIR" $EsperaMs' $0
    ${If} ${Errors}
      StrCpy $0 -1
    ${EndIf}
    ${If} $0 == ${ENCERRADO_REINICIAR}
    ${OrIf} $0 == ${NAO_TERMINOU_REINICIAR}
      StrCpy $Reiniciar 1
    ${EndIf}
    ${If} $0 == ${NENHUM_EM_EXECUCAO}
    ${OrIf} $0 == ${ENCERRADO_REINICIAR}
    ${OrIf} $0 == ${ENCERRADO_CONSOLE}
      Push ok
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O Orbitel desta pasta ainda está em execução e não terminou quando pedido (ele pode estar com uma janela de mensagem aberta ou terminando uma atualização ou um backup).$\r$\n$\r$\nFeche o Orbitel pelo ícone da bandeja (Sair) e clique em Repetir, ou clique em Cancelar para não alterar nada." /SD IDCANCEL IDRETRY ${un}denovo
    DetailPrint "O Orbitel não terminou; nada foi alterado."
    ; An OB.exe that did end while something else of the folder did not goes back to how it was.
    ${If} $Reiniciar == 1
      ExecWait '"$PLUGINSDIR\EncerrarOrbitel.exe" --iniciar "$INSTDIR\OB.exe"'
    ${EndIf}
    SetErrorLevel ${SAIDA_NAO_TERMINOU}
    Push falhou
  FunctionEnd
!macroend
!insertmacro PREPARAR ""
!insertmacro PREPARAR "un."

; ---- Installer ----

; The folder of the maker's systems: a previous installation's, then the folder of the program
; the log-on entry starts, then the usual places that hold the maker's coding library.
Function EncontrarPastaDosSistemas
  ReadRegStr $0 HKLM "${CHAVE_DESINSTALAR}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\OB.exe"
    StrCpy $INSTDIR $0
    Return
  ${EndIf}
  ReadRegStr $0 HKCU "${CHAVE_INICIO}" "${VALOR_INICIO}"
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $0 $0 "" 1
    StrCpy $0 $0 -1
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} ${FileExists} $0
    ${GetParent} $0 $INSTDIR
    Return
  ${EndIf}
  ${ForEach} $1 1 5 + 1
    ${Select} $1
      ${Case} 1
        StrCpy $0 "C:\Vantora"
      ${Case} 2
        StrCpy $0 "C:\Vantora\Sistemas"
      ${Case} 3
        StrCpy $0 "D:\Vantora"
      ${Case} 4
        StrCpy $0 "$PROGRAMFILES32\Vantora"
      ${Case} 5
        StrCpy $0 "C:\Sistemas\Vantora"
    ${EndSelect}
    ${If} ${FileExists} "$0\OB.exe"
    ${OrIf} ${FileExists} "$0\codt.dll"
      StrCpy $INSTDIR $0
      Return
    ${EndIf}
  ${Next}
  StrCpy $INSTDIR "C:\Vantora"
FunctionEnd

; The folder named by /D= as it was written, read from the process's own command line: NSIS
; drops a /D= it finds unusable (a path through a file), and one in quotes, and would go on with
; the folder it offers, so a silent installation would put Orbitel where nobody asked and
; report success. Empty when there is none.
Function PastaDoParametroD
  System::Call 'kernel32::GetCommandLineW() t .r4'
  StrLen $1 $4
  StrCpy $2 0
  ${DoWhile} $2 < $1
    StrCpy $3 $4 4 $2
    StrCpy $5 $4 5 $2
    ${If} $3 == " /D="
      IntOp $2 $2 + 4
      StrCpy $0 $4 "" $2
      Push $0
      Return
    ${ElseIf} $5 == ' "/D='
      IntOp $2 $2 + 5
      StrCpy $0 $4 "" $2
      StrCpy $3 $0 1 -1
      ${If} $3 == '"'
        StrCpy $0 $0 -1
      ${EndIf}
      Push $0
      Return
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  Push ""
FunctionEnd

Function .onInit
  Call Preparar
  Call PastaDoParametroD
  Pop $0
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${ElseIf} $INSTDIR == ""
    Call EncontrarPastaDosSistemas
  ${EndIf}
FunctionEnd

; Whether the folder can be written, tried for real by creating a file in it; a missing folder
; is made (and removed again when it cannot be used). "ok" or "falhou" on the stack.
Function PodeGravarNaPasta
  StrCpy $PastaCriada 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    ClearErrors
    CreateDirectory "$INSTDIR"
    ${IfNot} ${Errors}
      StrCpy $PastaCriada 1
    ${EndIf}
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\.orbitel-instalacao.teste" w
  ${If} ${Errors}
    ${If} $PastaCriada == 1
      RMDir "$INSTDIR"
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "Não é possível gravar na pasta $\"$INSTDIR$\".$\r$\n$\r$\nEscolha a pasta dos sistemas Vantora, ou peça a quem administra este computador o acesso de gravação a ela." /SD IDOK
    Push falhou
    Return
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\.orbitel-instalacao.teste"
  Push ok
FunctionEnd

Function PastaEscolhida
  Call PodeGravarNaPasta
  Pop $0
  ${If} $0 != ok
    Abort
  ${EndIf}
FunctionEnd

Function AbrirAoConcluir
  ; Started again already after the upgrade.
  ${If} $Reiniciar == 1
    Return
  ${EndIf}
  ExecWait '"$PLUGINSDIR\EncerrarOrbitel.exe" --iniciar "$INSTDIR\OB.exe"'
FunctionEnd

Section "Orbitel" SecaoOrbitel
  SectionIn RO
  Call PodeGravarNaPasta
  Pop $0
  ${If} $0 != ok
    SetErrorLevel ${SAIDA_PASTA_SEM_GRAVACAO}
    Abort
  ${EndIf}
  Call EncerrarOrbitel
  Pop $0
  ${If} $0 != ok
    ${If} $PastaCriada == 1
      RMDir "$INSTDIR"
    ${EndIf}
    Abort
  ${EndIf}

  SetOverwrite on
  !insertmacro ORBITEL_INSTALAR_ARQUIVOS
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Desinstalar.exe"

  CreateDirectory "$SMPROGRAMS\Orbitel"
  CreateShortcut "$SMPROGRAMS\Orbitel\Orbitel.lnk" "$INSTDIR\OB.exe" "show" "$INSTDIR\OB.exe" 0 SW_SHOWNORMAL "" "Orbitel"

  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayName" "Orbitel"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "Publisher" "Vantora"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\OB.exe,0"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "EstimatedSize" ${ORBITEL_TAMANHO_KB}
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoRepair" 1

  ; The firewall's authorisation the program asks for at sign-in (which needs an administrator,
  ; so there it usually fails and is ignored). Remembered, so the uninstaller takes away only
  ; what an installation added.
  ExecWait '"$PLUGINSDIR\EncerrarOrbitel.exe" --firewall-adicionar "$INSTDIR\OB.exe"' $0
  ${If} $0 == 0
    WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "OrbitelRegraDoFirewall" 1
  ${Else}
    DetailPrint "A exceção do Firewall do Windows não pôde ser adicionada."
  ${EndIf}

  ${If} $Reiniciar == 1
    DetailPrint "Iniciando o Orbitel novamente..."
    ExecWait '"$PLUGINSDIR\EncerrarOrbitel.exe" --iniciar "$INSTDIR\OB.exe"' $0
    ${If} $0 != 0
      DetailPrint "O Orbitel não pôde ser iniciado agora; ele inicia na próxima entrada no Windows."
    ${EndIf}
  ${EndIf}
SectionEnd

; ---- Uninstaller ----

Function un.onInit
  Call un.Preparar
FunctionEnd

Section "Uninstall"
  Call un.EncerrarOrbitel
  Pop $0
  ${If} $0 != ok
    Abort
  ${EndIf}

  ; Exactly the files this version installed, by name: never a wildcard over the folder, which
  ; holds the maker's systems, the databases, the backups, the settings, the saved login, the
  ; log and the history.
  !insertmacro ORBITEL_REMOVER_ARQUIVOS
  ; The program's own second names left by a self-update.
  Delete "$INSTDIR\OB.exe_OLD"
  Delete "$INSTDIR\OB.exe_NOVO"
  Delete "$INSTDIR\Desinstalar.exe"

  Delete "$SMPROGRAMS\Orbitel\Orbitel.lnk"
  RMDir "$SMPROGRAMS\Orbitel"

  ; The log-on entry the program writes (quoted; an older version wrote it bare), only when it
  ; starts this folder's program.
  ReadRegStr $0 HKCU "${CHAVE_INICIO}" "${VALOR_INICIO}"
  ${If} $0 == '"$INSTDIR\OB.exe"'
  ${OrIf} $0 == "$INSTDIR\OB.exe"
    DeleteRegValue HKCU "${CHAVE_INICIO}" "${VALOR_INICIO}"
  ${EndIf}

  ReadRegDWORD $0 HKLM "${CHAVE_DESINSTALAR}" "OrbitelRegraDoFirewall"
  ${If} $0 == 1
    ExecWait '"$PLUGINSDIR\EncerrarOrbitel.exe" --firewall-remover "$INSTDIR\OB.exe"'
  ${EndIf}

  DeleteRegKey HKLM "${CHAVE_DESINSTALAR}"
  ; Only when nothing else is left in it.
  RMDir "$INSTDIR"
SectionEnd
