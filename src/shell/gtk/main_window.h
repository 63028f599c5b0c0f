#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/event_queue.h"
#include "shell/main_context_queue.h"
#include "shell/router.h"

namespace zorv::shell::gtk {

// The one window "main": a GTK window holding the webview with the page,
// the bridge to it and the queue of events it has not yet said it is ready
// for. Calls from the page go to `router`, close requests to
// `window_events`; what the window asks of the application goes through
// `app`.
class MainWindow final : public Window {
 public:
  MainWindow(App& app, const Router& router, WindowEventHandler window_events, GtkApplication* application,
             WebKitWebContext* web_context, const AppContext& app_context, bool automated);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  std::string_view label() const override { return label_; }
  void show() override;
  void hide() override;
  void focus() override;
  bool is_visible() const override;
  void request_close() override;
  void start_dragging() override;
  void toggle_maximize() override;
  WindowState state() const override;
  std::optional<Monitor> current_monitor() const override;

  void emit(std::string_view event, std::string payload_json);
  // Runs `then` once the page has run the handlers of every event sent to
  // it so far (at once when none is on its way).
  void when_delivered(std::function<void()> then);
  WebKitWebView* view() const { return view_; }

  // Answers to the page's calls, handed to the main thread in batches.
  struct Answer;
  using AnswerQueue = MainContextQueue<Answer>;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_delivered(GObject* view, GAsyncResult* result, gpointer self);

  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void deliver(const std::string& event, const std::string& payload_json);

  App& app_;
  const Router& router_;
  WindowEventHandler window_events_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<AnswerQueue> answers_;
  EventQueue events_;
  int deliveries_in_flight_ = 0;
  std::vector<std::function<void()>> after_delivery_;
  // The last primary press on the page, which a drag of the window starts from.
  struct Press {
    guint button = 1;
    int root_x = 0;
    int root_y = 0;
    guint32 time = GDK_CURRENT_TIME;
  } last_press_;
};

}  // namespace zorv::shell::gtk
