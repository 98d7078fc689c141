; The setup program of Kairon and Ovix: per user, without administrator rights, in Japanese.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=1.4 -DVERSION_QUAD=1.4.0.0 -DPROGRAMS_DIR=<stripped exes>
;          -DICON=<kairon.ico> -DOUTFILE=<Kairon-Setup-1.4.exe> kairon.nsi
;
; Command line of the setup: /S installs silently. Of the uninstaller: /S uninstalls silently and
; keeps the settings; /REMOVESETTINGS removes them as well (the configuration folder and
; HKCU\Software\OvixApp). Exit codes: 0 done, 1 cancelled by the user, 2 stopped because a
; program of this installation could not be closed.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Kairon"
!define PUBLISHER "Kairon"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kairon"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "OvixApp"
!define SETTINGS_KEY "Software\OvixApp"
; What the programs use to find each other's instances: the manager's single-instance mutex, and
; the monitor's hidden window (class of our widget kit, title "KaironApp"), which exists once per
; session, so FindWindow sees only this user's monitor.
!define MANAGER_MUTEX "Global\KaironAppMutex"
!define MONITOR_WINDOW_CLASS "KaironUiWindow"
!define MONITOR_WINDOW_TITLE "KaironApp"
!define FLAG_FILE "first_launch_prompt.flag"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} セットアップ"
UninstallCaption "${PRODUCT} ${VERSION} アンインストール"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kairon"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1041 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT} セットアップ"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "OriginalFilename" "Kairon-Setup-${VERSION}.exe"
VIAddVersionKey /LANG=1041 "LegalCopyright" "© Kairon"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "PCを使ってよい時間を決めるツール、Kairon（設定）と Ovix（監視）を$\r$\nこのユーザーのために次のフォルダにインストールします。$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\n管理者の権限は必要ありません。以前のバージョンがあれば置き換えます。設定、祝日ファイル、パスワードはそのまま残ります。$\r$\n$\r$\nインストールするには [インストール] をクリックしてください。"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Kairon をインストールしました。$\r$\n$\r$\nKairon で制限ルールとパスワードを設定し、「保存して監視を開始」を押すと監視が始まります。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kairon.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Kairon を起動する"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"
; The font of the programs themselves (the language file names MS PGothic).
SetFont /LANG=${LANG_JAPANESE} "Meiryo UI" 9

Var ConfigDir
Var MonitorWasRunning

; The configuration folder as both programs resolve it: Kairon inside LOCALAPPDATA, or inside
; APPDATA when LOCALAPPDATA is empty. Empty when neither is set: then nothing is written or removed.
!macro DEFINE_CONFIG_DIR prefix
Function ${prefix}ResolveConfigDir
  ReadEnvStr $ConfigDir LOCALAPPDATA
  ${If} $ConfigDir == ""
    ReadEnvStr $ConfigDir APPDATA
  ${EndIf}
  ${If} $ConfigDir != ""
    StrCpy $ConfigDir "$ConfigDir\Kairon"
  ${EndIf}
FunctionEnd
!macroend

; The manager may hold unsaved changes, so it is never ended from here: the parent is asked to
; close it. A silent run stops instead, with exit code 2 and nothing changed.
!macro DEFINE_WAIT_FOR_MANAGER prefix
Function ${prefix}WaitForManagerClosed
  retry:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MANAGER_MUTEX}") p .r0'
  ${If} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kairon が開いています。$\r$\n設定を保存して Kairon を閉じてから、[再試行] を押してください。" /SD IDCANCEL IDRETRY retry
    DetailPrint "Kairon が開いているため中止しました。"
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd
!macroend

; The monitor of this session is asked to close (WM_CLOSE to its hidden window ends it) and, when it
; has not ended after 5 seconds, ended. Sets MonitorWasRunning.
!macro DEFINE_END_MONITOR prefix
Function ${prefix}EndMonitor
  StrCpy $MonitorWasRunning 0
  StrCpy $4 0
  ${Do}
    FindWindow $0 "${MONITOR_WINDOW_CLASS}" "${MONITOR_WINDOW_TITLE}"
    ${If} $0 == 0
    ${OrIf} $4 >= 3
      ${Break}
    ${EndIf}
    StrCpy $MonitorWasRunning 1
    DetailPrint "Ovix（監視）を終了しています…"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ; SYNCHRONIZE | PROCESS_TERMINATE
    System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i r1) p .r2'
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=3000
    ${If} $2 != 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i .r3'
      ${If} $3 != 0
        System::Call 'kernel32::TerminateProcess(p r2, i 1)'
        System::Call 'kernel32::WaitForSingleObject(p r2, i 5000)'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r2)'
    ${Else}
      Sleep 500
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
FunctionEnd
!macroend

!insertmacro DEFINE_CONFIG_DIR ""
!insertmacro DEFINE_CONFIG_DIR "un."
!insertmacro DEFINE_WAIT_FOR_MANAGER ""
!insertmacro DEFINE_WAIT_FOR_MANAGER "un."
!insertmacro DEFINE_END_MONITOR ""
!insertmacro DEFINE_END_MONITOR "un."

; Both programs must be replaceable before either is touched, so that an update never leaves a
; new manager beside an old monitor. A running image cannot be opened for writing.
Function EnsureProgramsReplaceable
  retry:
  ${If} ${FileExists} "$INSTDIR\Kairon.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\Kairon.exe" a
    IfErrors busy
    FileClose $0
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\Ovix.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\Ovix.exe" a
    IfErrors busy
    FileClose $0
  ${EndIf}
  Return
  busy:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kairon または Ovix が使用中のため、置き換えられません。$\r$\n両方を終了してから、[再試行] を押してください。" /SD IDCANCEL IDRETRY retry
  DetailPrint "プログラムが使用中のため中止しました。"
  SetErrorLevel 2
  Quit
FunctionEnd

Section "Kairon" SectionPrograms
  SectionIn RO
  Call WaitForManagerClosed
  Call EndMonitor
  Call EnsureProgramsReplaceable

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${PROGRAMS_DIR}\Kairon.exe"
  File "${PROGRAMS_DIR}\Ovix.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Kairon.lnk" "$INSTDIR\Kairon.exe" "" "$INSTDIR\Kairon.exe" 0 SW_SHOWNORMAL "" "PCを使ってよい時間の設定"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kairon.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; The manager offers to set a password at its next start while this file exists and no
  ; password is set; it deletes the file itself.
  Call ResolveConfigDir
  ${If} $ConfigDir != ""
    CreateDirectory "$ConfigDir"
    FileOpen $0 "$ConfigDir\${FLAG_FILE}" w
    FileClose $0
  ${EndIf}

  ; A monitor that ran before the update runs on, now the new one.
  ${If} $MonitorWasRunning == 1
    DetailPrint "Ovix（監視）を再び開始しました。"
    Exec '"$INSTDIR\Ovix.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Call un.WaitForManagerClosed
  Call un.EndMonitor

  Delete "$INSTDIR\Kairon.exe"
  Delete "$INSTDIR\Ovix.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kairon.lnk"

  ; The log-on start, only when it names this installation's monitor (quoted or not, any case).
  ClearErrors
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${IfNot} ${Errors}
    ${Do}
      StrCpy $1 $0 1
      ${IfThen} $1 != '"' ${|} ${ExitDo} ${|}
      StrCpy $0 $0 "" 1
    ${Loop}
    ${Do}
      StrCpy $1 $0 "" -1
      ${IfThen} $1 != '"' ${|} ${ExitDo} ${|}
      StrCpy $0 $0 -1
    ${Loop}
    ${If} $0 == "$INSTDIR\Ovix.exe"
      DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The settings, the holiday file and the password stay unless removal is asked for.
  StrCpy $1 0
  ClearErrors
  ${GetOptions} $CMDLINE "/REMOVESETTINGS" $0
  ${IfNot} ${Errors}
    StrCpy $1 1
  ${ElseIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "設定（制限ルール）、祝日ファイル、パスワードも削除しますか？$\r$\n$\r$\n[いいえ] を選ぶと残します。もう一度インストールすると、そのまま使えます。" IDNO keep
    StrCpy $1 1
    keep:
  ${EndIf}
  ${If} $1 == 1
    Call un.ResolveConfigDir
    ${If} $ConfigDir != ""
      RMDir /r "$ConfigDir"
    ${EndIf}
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DetailPrint "設定、祝日ファイル、パスワードを削除しました。"
  ${EndIf}
SectionEnd
