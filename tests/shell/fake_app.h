#pragma once

// A stand-in for the platform shell: records what the program asks of the
// window and the application, so the tray, the router and the plugins can
// be tested without a display.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "support/call.h"

namespace zorv::testing {

class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

  std::string_view label() const override { return label_; }
  void show() override { record("show"), visible = true; }
  void hide() override { record("hide"), visible = false; }
  void focus() override { record("focus"); }
  bool is_visible() const override { return visible; }
  void request_close() override { record("close"); }
  void start_dragging() override { record("start_dragging"); }
  void toggle_maximize() override { record("toggle_maximize"), state_.maximized = !state_.maximized; }
  shell::WindowState state() const override { return state_; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }

  bool visible = true;
  std::vector<std::string> calls;
  shell::WindowState state_;

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
  std::string label_;
};

class FakeApp : public shell::App {
 public:
  explicit FakeApp(Environment env) : env_(std::move(env)) {}

  shell::Window* window(std::string_view label) override {
    return main && main->label() == label ? &*main : nullptr;
  }
  std::vector<std::string> window_labels() const override {
    return main ? std::vector<std::string>{std::string(main->label())} : std::vector<std::string>{};
  }
  void emit(std::string_view event, std::string payload_json) override {
    emitted.emplace_back(std::string(event), std::move(payload_json));
  }
  void exit(int code) override { exit_code = code; }
  std::expected<void, std::string> add_tray(tray::TrayIcon icon) override {
    if (tray_failure) return std::unexpected(*tray_failure);
    tray = std::move(icon);
    return {};
  }
  void write_clipboard_text(const std::string& text) override { clipboard = text; }
  void choose_paths(const shell::DialogOptions& options,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override {
    dialog_options = options;
    done(chosen_paths);
  }
  void notify(const std::string& title, const std::string& body) override { notified.emplace_back(title, body); }
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::vector<shell::Monitor> monitors() const override { return screens; }
  std::optional<shell::Monitor> primary_monitor() const override {
    return screens.empty() ? std::nullopt : std::optional(screens.front());
  }
  shell::Position cursor_position() const override { return {12, 34}; }
  const Environment& environment() const override { return env_; }

  std::optional<FakeWindow> main{FakeWindow("main")};
  std::vector<std::pair<std::string, std::string>> emitted;
  std::optional<int> exit_code;
  std::optional<tray::TrayIcon> tray;
  std::optional<std::string> tray_failure;
  std::string clipboard;
  std::optional<shell::DialogOptions> dialog_options;
  std::optional<std::vector<std::string>> chosen_paths;
  std::vector<std::pair<std::string, std::string>> notified;
  std::vector<std::string> opened;
  std::vector<shell::Monitor> screens;

 private:
  Environment env_;
};

// Collects the one answer of a request.
struct Captured {
  Answer::Kind kind = Answer::Kind::NotFound;
  std::string text;
  int answers = 0;

  Resolver resolver() {
    return Resolver{
        [this](std::string t) { set(Answer::Kind::Resolved, std::move(t)); },
        [this](std::string t) { set(Answer::Kind::Rejected, std::move(t)); },
        [this](std::string t) { set(Answer::Kind::RejectedText, std::move(t)); },
    };
  }

 private:
  void set(Answer::Kind k, std::string t) {
    kind = k;
    text = std::move(t);
    ++answers;
  }
};

}  // namespace zorv::testing
