// The manager's screen: the main window with its content, message boxes, the password dialog.
#pragma once

#include <windows.h>

#include <memory>

#include "kairon_app.h"
#include "main_window_view.h"
#include "ui/window.h"
#include "views/auth_dialog_view.h"
#include "views/download_progress_view.h"

namespace kairon {

class KaironWin32Screen : public KaironScreen {
public:
    KaironWin32Screen(ui::Window& main_window, Timers& timers);
    // The application whose state the main window shows; set once it exists.
    void attach(KaironApp& app);
    // Destroys the views, which leave the application's slots.
    void detach() { view_.reset(); }

    MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override;
    bool run_auth_dialog(const DialogOwner* parent, const std::string& message, const PasswordAttempt& attempt) override;
    void create_main_gui(std::size_t selected_tab_index) override;
    std::size_t selected_tab_index() const override;
    void destroy_main_window() override;
    bool main_window_exists() const override;
    void hide_main_window() override;
    void show_main_window() override;
    std::unique_ptr<CountdownWindow> create_countdown_window(const CountdownWindowContent& content,
                                                             const CountdownButtons& buttons) override;
    std::unique_ptr<DownloadProgress> open_download_progress(const DialogOwner* owner,
                                                             std::function<void()> on_cancel) override;
    void open_web_address(const std::string& url) override;
    void run_password_change_dialog(const PasswordDialogHandlers& handlers) override;

private:
    HWND window_of(const DialogOwner* window) const;

    ui::Window& main_window_;
    AuthDialogView auth_dialogs_;
    DownloadProgressViews progress_views_;
    std::unique_ptr<MainWindowView> view_;
};

}  // namespace kairon
