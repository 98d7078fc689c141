// The floor of the guard's benchmark: a Windows service that does nothing but wait to be stopped.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_event = nullptr;

void report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // A stop is accepted only while running, so no second one arrives once the service is
    // stopping.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    ::SetServiceStatus(status_handle, &status);
}

// Runs on the dispatcher's thread while service_main waits on another; the event carries the stop
// across.
DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING);
        ::SetEvent(stop_event);
    }
    return NO_ERROR;
}

void WINAPI service_main(DWORD, wchar_t**) {
    status_handle = ::RegisterServiceCtrlHandlerExW(L"KaironBareService", &control, nullptr);
    if (!status_handle) return;
    // Made before the service reports that it runs, because from then on control may set it.
    stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_RUNNING);
    ::WaitForSingleObject(stop_event, INFINITE);
    report(SERVICE_STOPPED);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t name[] = L"KaironBareService";
    const SERVICE_TABLE_ENTRYW table[] = {{name, &service_main}, {nullptr, nullptr}};
    // Returns only after the service has stopped, or fails at once if the program was not started
    // as a service.
    return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
