; The setup program of Kairon and Ovix: per user, without administrator rights, in Japanese.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=1.4 -DVERSION_QUAD=1.4.0.0 -DPROGRAMS_DIR=<stripped exes>
;          -DHOLIDAY_FILE=<syukujitsu.csv> -DICON=<kairon.ico> -DOUTFILE=<Kairon-Setup-1.4.exe> kairon.nsi
;
; Command line of the setup: /S installs silently. /PROTECT=<account>[,<account>…] with
; /PASSWORDHASH=<the manager's stored form> installs the protected mode instead (per machine, with
; the guard service; administrators only); on a PC in protected mode the setup updates it, keeping
; its accounts and password. Interactively the first page offers both; the protected mode starts
; the setup again elevated, with /PROTECTPAGES, which asks for the accounts and the password. Of the uninstaller: /S uninstalls silently and keeps the settings;
; /REMOVESETTINGS removes them as well (the files that the programs write in the configuration
; folder, the folder when nothing else is left in it, and HKCU\Software\OvixApp; in protected
; mode the data folder's files).
; Exit codes: 0 done, 1 cancelled by the user, 2 stopped because a program of this installation
; could not be closed or replaced; then nothing was changed and a monitor that ran runs again;
; 3 the protected mode could not be set up or removed (no administrator rights, or the guard said
; why in the log).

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
!include nsDialogs.nsh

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
; The registered window message with which the monitor is ended before an update or a removal.
!define MONITOR_END_MESSAGE "KaironOvixEndForUpdate"
!define FLAG_FILE "first_launch_prompt.flag"
!define PROTECTION_KEY "Software\OvixApp"
!define NEED_ADMIN_TEXT "保護モードのインストールと削除には管理者の権限が必要です。"
!define HOLIDAY_FILE_NAME "syukujitsu.csv"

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

; The texts of the welcome and the finish, which differ in the protected mode.
Var WelcomeText
Var FinishText
Page custom ModePage ModePageLeave
Page custom AccountsPage AccountsPageLeave
Page custom PasswordPage PasswordPageLeave
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kairon.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Kairon を起動する"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"
; The font of the programs themselves (the language file names MS PGothic).
SetFont /LANG=${LANG_JAPANESE} "Meiryo UI" 9

Var ConfigDir
; Whether a monitor ran when the setup ended it: the new one is started at the end.
Var MonitorWasRunning
; Whether a monitor that this setup ended has not been started again yet, and its program.
Var MonitorEnded
Var MonitorProgram
; What stops the update now (empty when nothing does): the message and its line in the log.
Var Obstacle
Var ObstacleNote
; Whether the running monitor may be what holds Ovix.exe (before it is ended).
Var MonitorMayHoldOvix
; Protected mode: 1 when this setup installs or updates it, with the accounts and the password
; that the command line gave (empty on an update, which keeps them).
Var Protect
Var ProtectAccounts
Var ProtectHash
; 1 in the elevated setup that asks for the accounts and the password (a new protected install);
; the password taken there, kept only until the guard has hashed it.
Var ProtectPages
Var ProtectPassword
; 1 when the command line, an elevated second start or a protected PC decided the mode: the first
; page is not shown.
Var ModeFixed
; This user's folder (the default, or /D=), for a return from the protected mode's choice.
Var PerUserDir
Var ModeUser
Var ModeProtect
Var AccountsDialog
Var PasswordBox
Var ConfirmBox

!define MANAGER_OPEN_TEXT "Kairon が開いています。$\r$\n設定を保存して Kairon を閉じてから、[再試行] を押してください。"
!define MANAGER_OPEN_NOTE "Kairon が開いているため中止しました。"
!define PROGRAMS_BUSY_TEXT "Kairon または Ovix が使用中のため、置き換えられません。$\r$\n両方を終了してから、[再試行] を押してください。"
!define PROGRAMS_BUSY_NOTE "プログラムが使用中のため中止しました。"
; CreateFileW access: a file that is to be replaced must be writable and renamable; a running
; program's image allows only the rename.
!define ACCESS_REPLACE 0x40010000
!define ACCESS_RENAME 0x00010000
!define MOVEFILE_REPLACE_WRITE_THROUGH 9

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

; Pushes 1 while a manager of this user holds its single-instance mutex, else 0.
!macro DEFINE_MANAGER_OPEN prefix
Function ${prefix}ManagerOpen
  Push $0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MANAGER_MUTEX}") p .r0'
  ${If} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd
!macroend

; The monitor of this session is asked to end (its own message, then WM_CLOSE, to its hidden window)
; and, when it has not ended after a few seconds, ended. Its program is kept in MonitorProgram, so that the very
; monitor that ran can be started again.
!macro DEFINE_END_MONITOR prefix
Function ${prefix}EndMonitor
  StrCpy $4 0
  ${Do}
    FindWindow $0 "${MONITOR_WINDOW_CLASS}" "${MONITOR_WINDOW_TITLE}"
    ${If} $0 == 0
    ${OrIf} $4 >= 3
      ${Break}
    ${EndIf}
    StrCpy $MonitorWasRunning 1
    StrCpy $MonitorEnded 1
    DetailPrint "Ovix（監視）を終了しています…"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE
    System::Call 'kernel32::OpenProcess(i 0x00101001, i 0, i r1) p .r2'
    ${If} $2 != 0
      StrCpy $5 ""
      System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r5, *i ${NSIS_MAX_STRLEN}) i .r6'
      ${If} $6 != 0
      ${AndIf} $5 != ""
        StrCpy $MonitorProgram $5
      ${EndIf}
    ${EndIf}
    ; The monitor's own message, which its history records as an end for an update; a monitor of
    ; an earlier version knows only the close request.
    System::Call 'user32::RegisterWindowMessageW(w "${MONITOR_END_MESSAGE}") i .r7'
    ${If} $7 != 0
      SendMessage $0 $7 0 0 /TIMEOUT=3000
    ${EndIf}
    ${If} $2 != 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 2000) i .r3'
      ${If} $3 != 0
        SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=3000
        System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i .r3'
      ${EndIf}
      ${If} $3 != 0
        System::Call 'kernel32::TerminateProcess(p r2, i 1)'
        System::Call 'kernel32::WaitForSingleObject(p r2, i 5000)'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r2)'
    ${Else}
      Sleep 500
      IsWindow $0 0 +2
        SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=3000
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
FunctionEnd
!macroend

!insertmacro DEFINE_CONFIG_DIR ""
!insertmacro DEFINE_CONFIG_DIR "un."
!insertmacro DEFINE_MANAGER_OPEN ""
!insertmacro DEFINE_MANAGER_OPEN "un."
!insertmacro DEFINE_END_MONITOR ""
!insertmacro DEFINE_END_MONITOR "un."

; Pushes 1 when the file $R0 can be opened with the access $R1 beside everyone who has it open, or
; does not exist; 0 when it is held or is a folder. A running image cannot be opened for writing.
Function CanOpenForReplacing
  System::Call 'kernel32::CreateFileW(w R0, i R1, i 7, p 0, i 3, i 0, p 0) p .r0 ?e'
  Pop $1
  ${If} $0 == -1
    ${If} $1 == 2
    ${OrIf} $1 == 3
      Push 1
    ${Else}
      Push 0
    ${EndIf}
    Return
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r0)'
  Push 1
FunctionEnd

; Sets Obstacle (and ObstacleNote) to what stops the update now, or empties it. The manager may hold
; unsaved changes, so it is never ended from here: the parent is asked to close it.
Function FindObstacle
  StrCpy $Obstacle ""
  Call ManagerOpen
  Pop $0
  ${If} $0 == 1
    StrCpy $Obstacle "${MANAGER_OPEN_TEXT}"
    StrCpy $ObstacleNote "${MANAGER_OPEN_NOTE}"
    Return
  ${EndIf}
  StrCpy $R0 "$INSTDIR\Kairon.exe"
  StrCpy $R1 ${ACCESS_REPLACE}
  Call CanOpenForReplacing
  Pop $0
  ${If} $0 == 1
    StrCpy $R0 "$INSTDIR\Ovix.exe"
    ${If} $MonitorMayHoldOvix == 1
      FindWindow $1 "${MONITOR_WINDOW_CLASS}" "${MONITOR_WINDOW_TITLE}"
      ${If} $1 != 0
        StrCpy $R1 ${ACCESS_RENAME}
      ${EndIf}
    ${EndIf}
    Call CanOpenForReplacing
    Pop $0
  ${EndIf}
  ${If} $0 != 1
    StrCpy $Obstacle "${PROGRAMS_BUSY_TEXT}"
    StrCpy $ObstacleNote "${PROGRAMS_BUSY_NOTE}"
  ${EndIf}
FunctionEnd

; The parent may remove the obstacle and try again; a silent run, or a cancel, stops the setup.
Function AskRetryOrStop
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$Obstacle" /SD IDCANCEL IDRETRY retry
  DetailPrint "$ObstacleNote"
  Call StopUnchanged
  retry:
FunctionEnd

; Waits up to 5 seconds for the monitor's window: until it is there, a retry would take the
; starting monitor for another program that holds Ovix.exe.
Function StartEndedMonitor
  ${If} $MonitorEnded == 1
    StrCpy $MonitorEnded 0
    DetailPrint "Ovix（監視）を再び開始しました。"
    Exec '"$MonitorProgram"'
    StrCpy $1 0
    ${Do}
      FindWindow $0 "${MONITOR_WINDOW_CLASS}" "${MONITOR_WINDOW_TITLE}"
      ${If} $0 != 0
      ${OrIf} $1 >= 50
        ${ExitDo}
      ${EndIf}
      Sleep 100
      IntOp $1 $1 + 1
    ${Loop}
  ${EndIf}
FunctionEnd

; The new programs' copies beside the old ones, and the old ones' copies kept for a way back.
Function RemoveSetupCopies
  Delete "$INSTDIR\Kairon.exe.new"
  Delete "$INSTDIR\Ovix.exe.new"
  Delete "$INSTDIR\Kairon.exe.old"
  Delete "$INSTDIR\Ovix.exe.old"
FunctionEnd

; Exit code 2, the installation as it was, and the PC guarded as before.
Function StopUnchanged
  Call RemoveSetupCopies
  Call StartEndedMonitor
  SetErrorLevel 2
  Quit
FunctionEnd

; A file that could not be written stops the installation through NSIS itself.
Function .onInstFailed
  Call RemoveSetupCopies
  Call StartEndedMonitor
FunctionEnd

; Both new programs are written beside the old ones while the monitor still runs, so that the
; update itself is a pair of renames.
Function WriteNewPrograms
  SetOutPath "$INSTDIR"
  SetOverwrite on
  Call RemoveSetupCopies
  File "/oname=Kairon.exe.new" "${PROGRAMS_DIR}\Kairon.exe"
  File "/oname=Ovix.exe.new" "${PROGRAMS_DIR}\Ovix.exe"
  InitPluginsDir
  SetDetailsPrint none
  File "/oname=$PLUGINSDIR\syukujitsu.csv" "${HOLIDAY_FILE}"
  SetDetailsPrint lastused
FunctionEnd

; Puts $R0.new in place of the program $R0 in one step, after copying the old one to $R0.old.
; Pushes 1 when done, 0 when nothing changed.
Function SwapInNewProgram
  StrCpy $1 "$INSTDIR\$R0"
  StrCpy $2 "$INSTDIR\$R0.old"
  StrCpy $3 "$INSTDIR\$R0.new"
  ${If} ${FileExists} "$1"
    System::Call 'kernel32::CopyFileW(w r1, w r2, i 0) i .r0'
    ${If} $0 == 0
      Push 0
      Return
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::MoveFileExW(w r3, w r1, i ${MOVEFILE_REPLACE_WRITE_THROUGH}) i .r0'
  ${If} $0 == 0
    Push 0
    Return
  ${EndIf}
  Push 1
FunctionEnd

; The program $R0 as it was before SwapInNewProgram: its old copy back, or none when there was none.
Function PutBackOldProgram
  StrCpy $1 "$INSTDIR\$R0"
  StrCpy $2 "$INSTDIR\$R0.old"
  ${If} ${FileExists} "$2"
    System::Call 'kernel32::MoveFileExW(w r2, w r1, i ${MOVEFILE_REPLACE_WRITE_THROUGH})'
  ${Else}
    System::Call 'kernel32::DeleteFileW(w r1)'
  ${EndIf}
FunctionEnd

; Nothing is ended before both programs can be replaced; then the monitor is ended, both are
; checked again, and the new programs are put in place: Ovix.exe first, so that a setup stopped
; halfway leaves at worst a new monitor beside the old manager, never a new manager beside an old
; monitor. When a step fails, the old programs are put back and Obstacle says why.
Function ReplacePrograms
  StrCpy $MonitorMayHoldOvix 1
  Call FindObstacle
  ${If} $Obstacle != ""
    Return
  ${EndIf}
  Call EndMonitor
  StrCpy $MonitorMayHoldOvix 0
  Call FindObstacle
  ${If} $Obstacle != ""
    Return
  ${EndIf}
  StrCpy $R0 "Ovix.exe"
  Call SwapInNewProgram
  Pop $0
  ${If} $0 == 1
    StrCpy $R0 "Kairon.exe"
    Call SwapInNewProgram
    Pop $0
    ${If} $0 == 1
      Call RemoveSetupCopies
      Return
    ${EndIf}
    StrCpy $R0 "Ovix.exe"
    Call PutBackOldProgram
  ${EndIf}
  StrCpy $Obstacle "${PROGRAMS_BUSY_TEXT}"
  StrCpy $ObstacleNote "${PROGRAMS_BUSY_NOTE}"
FunctionEnd

; The Cabinet Office's holiday file, so that holiday rules work before any download. A holiday
; file that is there already is never replaced: the copy is moved into place by a rename that
; fails when the name is taken.
Function InstallHolidayFile
  ${If} $ConfigDir == ""
  ${OrIf} ${FileExists} "$ConfigDir\${HOLIDAY_FILE_NAME}"
    Return
  ${EndIf}
  StrCpy $1 "$PLUGINSDIR\syukujitsu.csv"
  StrCpy $2 "$ConfigDir\${HOLIDAY_FILE_NAME}.new-setup"
  StrCpy $3 "$ConfigDir\${HOLIDAY_FILE_NAME}"
  System::Call 'kernel32::CopyFileW(w r1, w r2, i 0) i .r0'
  ${If} $0 != 0
    System::Call 'kernel32::MoveFileW(w r2, w r3) i .r0'
    ${If} $0 != 0
      DetailPrint "祝日ファイルを配置しました: $3"
      Return
    ${EndIf}
    System::Call 'kernel32::DeleteFileW(w r2)'
  ${EndIf}
FunctionEnd

; The protected mode is installed by /PROTECT= or by the first page's choice, and updated wherever
; it is installed already.
Function .onInit
  StrCpy $Protect 0
  StrCpy $ProtectPages 0
  StrCpy $PerUserDir $INSTDIR
  Call UsePerUserMode
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PROTECT=" $ProtectAccounts
  ${IfNot} ${Errors}
    StrCpy $Protect 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PASSWORDHASH=" $ProtectHash
  ClearErrors
  ${GetOptions} $R0 "/PROTECTPAGES" $2
  ${IfNot} ${Errors}
  ${AndIfNot} ${Silent}
    StrCpy $Protect 1
    StrCpy $ProtectPages 1
  ${EndIf}
  SetRegView 64
  ReadRegDWORD $0 HKLM "${PROTECTION_KEY}" "Protected"
  ReadRegStr $1 HKLM "${PROTECTION_KEY}" "InstallDir"
  ${If} $0 == 1
    StrCpy $Protect 1
    StrCpy $ProtectPages 0
  ${EndIf}
  StrCpy $ModeFixed $Protect
  ${If} $Protect == 1
    ${If} $0 == 1
    ${AndIf} $1 != ""
      StrCpy $INSTDIR $1
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES64\Kairon"
    ${EndIf}
    Call UseProtectedMode
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      ; Interactively the setup starts again, elevated; silently it cannot.
      ${IfNot} ${Silent}
        ClearErrors
        ExecShell "runas" "$EXEPATH" "$R0"
        ${IfNot} ${Errors}
          Quit
        ${EndIf}
      ${EndIf}
      MessageBox MB_OK|MB_ICONSTOP "${NEED_ADMIN_TEXT}" /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; This user's install (today's), and its texts.
Function UsePerUserMode
  StrCpy $Protect 0
  StrCpy $ProtectPages 0
  SetShellVarContext current
  StrCpy $INSTDIR $PerUserDir
  StrCpy $WelcomeText "PCを使ってよい時間を決めるツール、Kairon（設定）と Ovix（監視）を$\r$\nこのユーザーのために次のフォルダにインストールします。$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\n管理者の権限は必要ありません。以前のバージョンがあれば置き換えます。設定、祝日ファイル、パスワードはそのまま残ります。$\r$\n$\r$\nインストールするには [インストール] をクリックしてください。"
  StrCpy $FinishText "Kairon をインストールしました。$\r$\n$\r$\nKairon で制限ルールとパスワードを設定し、「保存して監視を開始」を押すと監視が始まります。"
FunctionEnd

; Per machine, and the texts of the protected mode ($INSTDIR is set).
Function UseProtectedMode
  StrCpy $Protect 1
  SetShellVarContext all
  StrCpy $WelcomeText "このPCの保護モード（Kairon 保護サービス）を次のフォルダで更新します。$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\n制限するアカウント、パスワード、設定はそのまま残ります。$\r$\n$\r$\n更新するには [インストール] をクリックしてください。"
  StrCpy $FinishText "Kairon の保護モードをインストールしました。$\r$\n$\r$\nKairon 保護サービスが、制限するアカウントのサインイン中に監視を行います。Kairon で制限ルールを設定してください。"
FunctionEnd

; The first page: this user only (today's install), or the protected mode, which needs an
; administrator: a setup without the rights starts again elevated and ends.
Function ModePage
  ${If} $ModeFixed == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "インストールの種類" "インストールの方法を選んでください。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 12u 100% 14u "このユーザーだけにインストール（管理者権限は不要）"
  Pop $ModeUser
  ${NSD_AddStyle} $ModeUser ${WS_GROUP}
  ${NSD_CreateRadioButton} 0 34u 100% 14u "このPCを保護する（管理者権限が必要）"
  Pop $ModeProtect
  ${If} $Protect == 1
    ${NSD_Check} $ModeProtect
  ${Else}
    ${NSD_Check} $ModeUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeProtect $0
  ${If} $0 != ${BST_CHECKED}
    Call UsePerUserMode
    Return
  ${EndIf}
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    ClearErrors
    ExecShell "runas" "$EXEPATH" "/PROTECTPAGES"
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "${NEED_ADMIN_TEXT}"
      Abort
    ${EndIf}
    Quit
  ${EndIf}
  StrCpy $INSTDIR "$PROGRAMFILES64\Kairon"
  Call UseProtectedMode
  StrCpy $ProtectPages 1
FunctionEnd

; The PC's accounts that may be restricted (enabled, not administrators), as the guard lists them.
Function AccountsPage
  ${If} $ProtectPages != 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "制限するアカウント" "PCの使用を制限するアカウントを選んでください（1つ以上）。"
  nsDialogs::Create 1018
  Pop $AccountsDialog
  InitPluginsDir
  SetDetailsPrint none
  File "/oname=$PLUGINSDIR\KaironGuard.exe" "${PROGRAMS_DIR}\KaironGuard.exe"
  SetDetailsPrint lastused
  Delete "$PLUGINSDIR\accounts.txt"
  nsExec::Exec '"$PLUGINSDIR\KaironGuard.exe" --list-accounts "$PLUGINSDIR\accounts.txt"'
  Pop $0
  StrCpy $R2 0
  ClearErrors
  FileOpen $R0 "$PLUGINSDIR\accounts.txt" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $R0 $R1
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      ; The line without its end and the file's byte order mark.
      ${Do}
        StrCpy $R3 $R1 1 -1
        ${If} $R3 != "$\n"
        ${AndIf} $R3 != "$\r"
          ${ExitDo}
        ${EndIf}
        StrCpy $R1 $R1 -1
      ${Loop}
      StrCpy $R3 $R1 1
      ${If} $R3 == "${U+FEFF}"
        StrCpy $R1 $R1 "" 1
      ${EndIf}
      ${If} $R1 != ""
        IntOp $R3 $R2 * 14
        ${NSD_CreateCheckbox} 0 $R3u 100% 12u "$R1"
        Pop $R4
        IntOp $R2 $R2 + 1
      ${EndIf}
    ${Loop}
    FileClose $R0
  ${EndIf}
  ${If} $R2 == 0
    ${NSD_CreateLabel} 0 0 100% 40u "制限できるアカウントがありません。子どもが使う標準ユーザーのアカウントを作成してから、もう一度セットアップしてください。"
    Pop $0
    GetDlgItem $0 $HWNDPARENT 1
    EnableWindow $0 0
  ${EndIf}
  nsDialogs::Show
FunctionEnd

; The names of the checked boxes, joined by commas (a Windows account name has none).
Function AccountsPageLeave
  StrCpy $ProtectAccounts ""
  StrCpy $R0 0
  ${Do}
    FindWindow $R0 "Button" "" $AccountsDialog $R0
    ${If} $R0 == 0
      ${ExitDo}
    ${EndIf}
    ${NSD_GetState} $R0 $R1
    ${If} $R1 == ${BST_CHECKED}
      ${NSD_GetText} $R0 $R2
      ${If} $ProtectAccounts == ""
        StrCpy $ProtectAccounts $R2
      ${Else}
        StrCpy $ProtectAccounts "$ProtectAccounts,$R2"
      ${EndIf}
    ${EndIf}
  ${Loop}
  ${If} $ProtectAccounts == ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "制限するアカウントを1つ以上選んでください。"
    Abort
  ${EndIf}
FunctionEnd

; The password, twice, with the manager's checks; the protected mode always has one.
Function PasswordPage
  ${If} $ProtectPages != 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "パスワード" "設定の変更と監視の解除に使うパスワードを決めてください。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 12u "パスワード:"
  Pop $0
  ${NSD_CreatePassword} 0 13u 60% 13u ""
  Pop $PasswordBox
  ${NSD_CreateLabel} 0 34u 100% 12u "パスワード（確認）:"
  Pop $0
  ${NSD_CreatePassword} 0 47u 60% 13u ""
  Pop $ConfirmBox
  ${NSD_SetFocus} $PasswordBox
  nsDialogs::Show
FunctionEnd

Function PasswordPageLeave
  ${NSD_GetText} $PasswordBox $R0
  ${NSD_GetText} $ConfirmBox $R1
  ${If} $R0 == ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "パスワードを入力してください。"
    Abort
  ${EndIf}
  ${If} $R0 S!= $R1
    StrCpy $R1 ""
    MessageBox MB_OK|MB_ICONSTOP "新しいパスワードと確認用パスワードが一致しません。"
    Abort
  ${EndIf}
  StrCpy $ProtectPassword $R0
  StrCpy $R0 ""
  StrCpy $R1 ""
  StrCpy $WelcomeText "Kairon（設定）と Ovix（監視）を、このPCの保護モードで次のフォルダにインストールします。$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\n制限するアカウント: $ProtectAccounts$\r$\n$\r$\nKairon 保護サービスが監視を起動し、制限するアカウントからは止められません。$\r$\n$\r$\nインストールするには [インストール] をクリックしてください。"
FunctionEnd

; Puts $R0.new in place of the program $R0 of the installation, replacing the old one.
Function ReplaceProgramFile
  StrCpy $1 "$INSTDIR\$R0.new"
  StrCpy $2 "$INSTDIR\$R0"
  System::Call 'kernel32::MoveFileExW(w r1, w r2, i ${MOVEFILE_REPLACE_WRITE_THROUGH}) i .r0'
  ${If} $0 == 0
    DetailPrint "$R0 を置き換えられませんでした。"
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

; Per machine, with the guard service: the new programs are written beside the old ones first, so
; that the guard (and with it the monitors) is stopped only for the renames. The guard itself
; then sets up the registry, the data folder and the service.
Function InstallProtected
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=Kairon.exe.new" "${PROGRAMS_DIR}\Kairon.exe"
  File "/oname=Ovix.exe.new" "${PROGRAMS_DIR}\Ovix.exe"
  File "/oname=KaironGuard.exe.new" "${PROGRAMS_DIR}\KaironGuard.exe"
  InitPluginsDir
  SetDetailsPrint none
  File "/oname=$PLUGINSDIR\syukujitsu.csv" "${HOLIDAY_FILE}"
  SetDetailsPrint lastused
  ${If} ${FileExists} "$INSTDIR\KaironGuard.exe"
    DetailPrint "Kairon 保護サービスを停止しています…"
    nsExec::ExecToLog '"$INSTDIR\KaironGuard.exe" --stop'
    Pop $0
  ${EndIf}
  StrCpy $R0 "KaironGuard.exe"
  Call ReplaceProgramFile
  StrCpy $R0 "Ovix.exe"
  Call ReplaceProgramFile
  StrCpy $R0 "Kairon.exe"
  Call ReplaceProgramFile

  StrCpy $R1 '"$INSTDIR\KaironGuard.exe" --install --holiday-file "$PLUGINSDIR\syukujitsu.csv"'
  ${If} $ProtectAccounts != ""
    StrCpy $R1 '$R1 --accounts "$ProtectAccounts"'
  ${EndIf}
  ${If} $ProtectHash != ""
    StrCpy $R1 '$R1 --password-hash "$ProtectHash"'
  ${EndIf}
  ; The page's password reaches the guard in this process's environment, which only
  ; administrators can read, and never on a command line.
  ${If} $ProtectPassword != ""
    StrCpy $0 $ProtectPassword
    System::Call 'kernel32::SetEnvironmentVariableW(w "KAIRON_SETUP_PASSWORD", w r0)'
    StrCpy $0 ""
    StrCpy $R1 '$R1 --password-from-setup'
  ${EndIf}
  ; The installing account's settings and holiday file, never its password.
  Call ResolveConfigDir
  ${If} $ConfigDir != ""
    StrCpy $R1 '$R1 --copy-from "$ConfigDir"'
  ${EndIf}
  DetailPrint "保護モードを設定しています…"
  nsExec::ExecToLog $R1
  Pop $0
  System::Call 'kernel32::SetEnvironmentVariableW(w "KAIRON_SETUP_PASSWORD", p 0)'
  StrCpy $ProtectPassword ""
  ${If} $0 != 0
    DetailPrint "保護モードを設定できませんでした。"
    MessageBox MB_OK|MB_ICONSTOP "保護モードを設定できませんでした。詳細は表示されたログをご覧ください。" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Kairon.lnk" "$INSTDIR\Kairon.exe" "" "$INSTDIR\Kairon.exe" 0 SW_SHOWNORMAL "" "PCを使ってよい時間の設定"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kairon.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
FunctionEnd

Section "Kairon" SectionPrograms
  SectionIn RO
  ${If} $Protect == 1
    Call InstallProtected
    Return
  ${EndIf}
  StrCpy $MonitorWasRunning 0
  StrCpy $MonitorEnded 0
  StrCpy $MonitorProgram "$INSTDIR\Ovix.exe"
  Call WriteNewPrograms
  ${Do}
    Call ReplacePrograms
    ${If} $Obstacle == ""
      ${ExitDo}
    ${EndIf}
    ; The PC stays guarded while the parent reads the message.
    Call StartEndedMonitor
    Call AskRetryOrStop
  ${Loop}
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
  Call InstallHolidayFile

  ; A monitor that ran before the update runs on, now the new one.
  ${If} $MonitorWasRunning == 1
    StrCpy $MonitorEnded 0
    DetailPrint "Ovix（監視）を再び開始しました。"
    Exec '"$INSTDIR\Ovix.exe"'
  ${EndIf}
SectionEnd

; The manager may hold unsaved changes, so it is never ended from here: the parent is asked to
; close it. A silent run stops instead, with exit code 2 and nothing changed.
Function un.WaitForManagerClosed
  retry:
  Call un.ManagerOpen
  Pop $0
  ${If} $0 == 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${MANAGER_OPEN_TEXT}" /SD IDCANCEL IDRETRY retry
    DetailPrint "${MANAGER_OPEN_NOTE}"
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Deletes the file $R0 of the configuration folder and the temporary files of its replacement in
; one step ("<name>.new-…"). Only files go: DeleteFileW removes a link itself and never a folder,
; so a junction or a link found under such a name keeps what it points to.
Function un.RemoveProgramFile
  StrCpy $R1 "$ConfigDir\$R0"
  Call un.DeleteFileNotFollowing
  FindFirst $R2 $R3 "$ConfigDir\$R0.new-*"
  ${DoWhile} $R3 != ""
    StrCpy $R1 "$ConfigDir\$R3"
    Call un.DeleteFileNotFollowing
    FindNext $R2 $R3
  ${Loop}
  FindClose $R2
FunctionEnd

; Deletes the file $R1, read-only or not; a link is deleted itself, its target left alone.
Function un.DeleteFileNotFollowing
  System::Call 'kernel32::GetFileAttributesW(w R1) i .r0'
  ; The read-only mark (0x1) is cleared on a plain file only: not on a folder (0x10) or a link (0x400).
  ${If} $0 != -1
    IntOp $1 $0 & 0x411
    ${If} $1 == 1
      IntOp $0 $0 & 0xFFFFFFFE
      System::Call 'kernel32::SetFileAttributesW(w R1, i r0)'
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::DeleteFileW(w R1)'
FunctionEnd

!macro REMOVE_PROGRAM_FILE name
  StrCpy $R0 "${name}"
  Call un.RemoveProgramFile
!macroend

; What the programs write in the configuration folder (the last three for versions to come);
; the folder itself goes only when nothing else is left in it. Nothing is removed recursively.
Function un.RemoveSettings
  Call un.ResolveConfigDir
  ${If} $ConfigDir != ""
    !insertmacro REMOVE_PROGRAM_FILE "Kairon.json"
    !insertmacro REMOVE_PROGRAM_FILE "${HOLIDAY_FILE_NAME}"
    !insertmacro REMOVE_PROGRAM_FILE "ovix_unlock_auth.json"
    !insertmacro REMOVE_PROGRAM_FILE "${FLAG_FILE}"
    !insertmacro REMOVE_PROGRAM_FILE "history.jsonl"
    !insertmacro REMOVE_PROGRAM_FILE "history.1.jsonl"
    !insertmacro REMOVE_PROGRAM_FILE "monitor.alive"
    RMDir "$ConfigDir"
  ${EndIf}
  DeleteRegKey HKCU "${SETTINGS_KEY}"
FunctionEnd

; The protected mode's uninstaller is the one in the folder that HKLM names.
Function un.onInit
  StrCpy $Protect 0
  SetRegView 64
  ReadRegDWORD $0 HKLM "${PROTECTION_KEY}" "Protected"
  ReadRegStr $1 HKLM "${PROTECTION_KEY}" "InstallDir"
  ${If} $0 == 1
  ${AndIf} $1 == $INSTDIR
    StrCpy $Protect 1
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      ; Interactively the uninstaller starts again, elevated; silently it cannot.
      ${IfNot} ${Silent}
        ${GetParameters} $2
        ClearErrors
        ExecShell "runas" "$EXEPATH" "$2"
        ${IfNot} ${Errors}
          Quit
        ${EndIf}
      ${EndIf}
      MessageBox MB_OK|MB_ICONSTOP "${NEED_ADMIN_TEXT}" /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; The guard takes down the service, its Safe Mode keys and the HKLM values (and, when asked, the
; data folder's files); then the programs go.
Function un.RemoveProtected
  StrCpy $R1 '"$INSTDIR\KaironGuard.exe" --uninstall'
  ClearErrors
  ${GetOptions} $CMDLINE "/REMOVESETTINGS" $0
  ${IfNot} ${Errors}
    StrCpy $R1 '$R1 --remove-data'
  ${EndIf}
  nsExec::ExecToLog $R1
  Pop $0
  ${If} $0 != 0
    DetailPrint "保護モードを削除できませんでした。"
    SetErrorLevel 3
    Quit
  ${EndIf}
  Delete "$INSTDIR\Kairon.exe"
  Delete "$INSTDIR\Ovix.exe"
  Delete "$INSTDIR\KaironGuard.exe"
  Delete "$INSTDIR\Kairon.exe.new"
  Delete "$INSTDIR\Ovix.exe.new"
  Delete "$INSTDIR\KaironGuard.exe.new"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kairon.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
FunctionEnd

Section "Uninstall"
  ${If} $Protect == 1
    Call un.RemoveProtected
    Return
  ${EndIf}
  StrCpy $MonitorWasRunning 0
  StrCpy $MonitorEnded 0
  Call un.WaitForManagerClosed
  Call un.EndMonitor

  Delete "$INSTDIR\Kairon.exe"
  Delete "$INSTDIR\Ovix.exe"
  ; Copies that a setup stopped by force may have left.
  Delete "$INSTDIR\Kairon.exe.new"
  Delete "$INSTDIR\Ovix.exe.new"
  Delete "$INSTDIR\Kairon.exe.old"
  Delete "$INSTDIR\Ovix.exe.old"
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
    Call un.RemoveSettings
    DetailPrint "設定、祝日ファイル、パスワードを削除しました。"
  ${EndIf}
SectionEnd
