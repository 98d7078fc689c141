# Fails when the program imports a DLL that is not one of Windows' KnownDLLs: Windows looks for
# such a DLL in the program's own folder first, where a planted one would be loaded. Run as
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -P imports_known_dlls.cmake
set(known_dlls
  advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
  normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32
  ws2_32)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${PROGRAM}")
endif()
set(unsafe)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" name "${import}")
  string(TOLOWER "${name}" name)
  string(REGEX REPLACE "\\.dll$" "" stem "${name}")
  # API sets are resolved by the loader itself, never searched for.
  if(stem MATCHES "^(api|ext)-ms-win-")
    continue()
  endif()
  list(FIND known_dlls "${stem}" index)
  if(index EQUAL -1)
    list(APPEND unsafe "${name}")
  endif()
endforeach()
list(LENGTH imports count)
if(unsafe)
  message(FATAL_ERROR "${PROGRAM} imports DLLs that are not KnownDLLs: ${unsafe}")
endif()
message(STATUS "${PROGRAM}: all ${count} imported DLLs are KnownDLLs")
