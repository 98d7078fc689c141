// The manager's screen: the main window with its content, message boxes, the password dialog.
#pragma once

#include <windows.h>

#include <memory>

#include "kairon_app.h"
#include "main_window_view.h"
#include "ui/window.h"
#include "views/auth_dialog_view.h"

namespace kairon {

class KaironWin32Screen : public KaironScreen {
public:
    KaironWin32Screen(ui::Window& main_window, Timers& timers);
    // The application whose state the main window shows; set once it exists.
    void attach(KaironApp& app);

    MessageResult show_message(const Window* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override;
    bool run_auth_dialog(const Window* parent, const std::string& message,
                         const std::function<bool(const std::string&)>& attempt) override;
    void create_main_gui(std::size_t selected_tab_index) override;
    std::size_t selected_tab_index() const override;
    void refresh_dirty_indicator() override;
    void destroy_main_window() override;
    void open_web_address(const std::string& url) override;

private:
    HWND window_of(const Window* window) const;

    ui::Window& main_window_;
    AuthDialogView auth_dialogs_;
    std::unique_ptr<MainWindowView> view_;
};

}  // namespace kairon
