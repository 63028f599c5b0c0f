/*
 * Builds the window and its webview, then carries traffic both ways. A call from the page enters
 * at on_message, passes through handle_message to the router, and its answer returns from
 * whichever thread finishes it, through the answer queue, to send_answer on the main thread.
 * Events go the other way: emit hands them to the event queue, which calls deliver, and
 * on_delivered counts them back in. The remaining signal handlers decide navigation, new windows
 * and closing. Apart from the answers, the state here has no lock and belongs to the main thread.
 */
#include "shell/gtk/main_window.h"

#include <atomic>
#include <memory>

#include "lib/refusal.h"
#include "shell/bridge_message.h"
#include "shell/bridge_script.h"
#include "shell/gtk/monitors.h"
#include "shell/gtk/web_settings.h"
#include "shell/web_policy.h"

namespace zorv::shell::gtk {

// One answer on its way to the page. It holds its own references to the
// WebKit objects, which only the main thread may use or release.
struct MainWindow::Answer {
  // Both references are given up by send_answer, so each Answer must reach it exactly once, and a
  // copy must not be sent as well.
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::string text;  // the kind of answer ('r', 'e' or 't') and its body
  bool dropped = false;
};

namespace {

// On the main thread, for every answer of a batch.
void send_answer(MainWindow::Answer& answer) {
  // A dropped call has no text to send, so the page gets an error instead; the references below
  // are released on both paths.
  if (answer.dropped) {
    webkit_script_message_reply_return_error_message(answer.reply, "The call was dropped");
  } else {
    // The length travels with the bytes, so a zero byte in the text does not cut it short.
    GBytes* bytes = g_bytes_new(answer.text.data(), answer.text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(answer.context, bytes);
    webkit_script_message_reply_return_value(answer.reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
  }
  webkit_script_message_reply_unref(answer.reply);
  g_object_unref(answer.context);
}

// One call the page waits on. Whichever thread answers it, the answer joins
// the queue to the main thread; a resolver dropped without answering still
// settles the call.
class PendingReply {
 public:
  // Takes its own references, since the answer may come long after the signal handler that brought
  // these objects has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<MainWindow::AnswerQueue> answers)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        answers_(std::move(answers)) {}

  // Runs when the last copy of the resolver's functions is gone. If send() already took the reply,
  // the exchange yields null and nothing happens. Otherwise the references move into a dropped
  // Answer: this may be any thread, so they must not be released here.
  ~PendingReply() {
    if (WebKitScriptMessageReply* reply = reply_.exchange(nullptr))
      answers_->push(MainWindow::Answer{reply, context_, {}, true});
  }

  // A copy would hand on the same two references a second time.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(char kind, std::string body) {
    // Only the first answer counts, from whichever thread it comes.
    WebKitScriptMessageReply* reply = reply_.exchange(nullptr);
    if (reply == nullptr) return;
    // The kind becomes the first character: send('r', "null") queues "rnull".
    body.insert(body.begin(), kind);
    // The references leave with the answer. Only the caller that won the exchange gets here, so
    // context_ is handed over once.
    answers_->push(MainWindow::Answer{reply, context_, std::move(body), false});
  }

 private:
  std::atomic<WebKitScriptMessageReply*> reply_;
  JSCContext* const context_;
  const std::shared_ptr<MainWindow::AnswerQueue> answers_;
};

// Answers travel back to the main thread as values, never as script text.
Resolver make_resolver(WebKitScriptMessageReply* reply, JSCContext* context,
                       std::shared_ptr<MainWindow::AnswerQueue> answers) {
  // The three functions share one PendingReply, so a rejection after a result does nothing, and
  // the call counts as dropped only when all of them are gone.
  auto pending = std::make_shared<PendingReply>(reply, context, std::move(answers));
  return Resolver{
      [pending](std::string json_text) { pending->send('r', std::move(json_text)); },
      [pending](std::string ipc_error_json) { pending->send('e', std::move(ipc_error_json)); },
      [pending](std::string text) { pending->send('t', std::move(text)); },
  };
}

// The window's controls in a header bar that draws no title: the title is
// still the window's name for the desktop, but the bar shows an empty box
// where a header bar would draw it.
GtkWidget* title_bar() {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  // The window is shown later with gtk_widget_show, which does not show children, so the bar and
  // its box must be made visible here.
  gtk_widget_show_all(bar);
  return bar;
}

// g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the image
// need not outlive it. Rows are packed at four bytes a pixel: a width of 32 gives a stride of 128.
// The caller owns the result.
GdkPixbuf* pixbuf_from(const Image& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

// The order matters. The bridge script and the message handler go into the content manager before
// the view is made with it, and the view's signals are connected before the first load, so that
// load already passes through the handlers. `app` and `router` are kept as references and must
// outlive the window.
MainWindow::MainWindow(App& app, const Router& router, WindowEventHandler window_events,
                       GtkApplication* application, WebKitWebContext* web_context, const AppContext& app_context,
                       bool automated)
    : app_(app),
      router_(router),
      window_events_(std::move(window_events)),
      label_(app_context.window.label),
      answers_(AnswerQueue::create(nullptr, send_answer)),
      events_([this](const std::string& event, const std::string& payload) { deliver(event, payload); }) {
  const WindowConfig& settings = app_context.window;
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  if (settings.decorations) gtk_window_set_titlebar(window_, title_bar());
  // After the title bar: setting it resets the window's name to the program's.
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry limits{};
  limits.min_width = settings.min_width;
  limits.min_height = settings.min_height;
  // The mask makes GTK read just the two minimum fields; the zeros in the rest of the struct set
  // no limit.
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorations);
  if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!app_context.window_icon.rgba.empty()) {
    GdkPixbuf* icon = pixbuf_from(app_context.window_icon);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start, so the bridge exists before the page's own scripts run, and in the
  // top frame only, so embedded frames do not get it.
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The part after the colons must equal the name registered below, or on_message is not called.
  // Connecting before registering leaves no gap in which a message could go unheard.
  std::string signal = "script-message-with-reply-received::" + std::string(kBridgeHandler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kBridgeHandler).c_str(),
                                                                         nullptr);

  WebKitSettings* web_settings = page_settings();
  // The context, the content manager and the automation flag can be set only during construction,
  // hence the property list.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "settings", web_settings, "is-controlled-by-automation", automated,
                                       nullptr));
  g_object_unref(web_settings);
  g_object_unref(content);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

  // The window takes over the view, so view_ is a borrowed pointer that is good only while the
  // window exists.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/").c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (settings.visible) gtk_widget_show(GTK_WIDGET(window_));
  if (settings.focus) gtk_window_present(window_);
}

MainWindow::~MainWindow() {
  // This destroys the view inside the window too.
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

// Presenting also shows a hidden window, so show() need not come first.
void MainWindow::focus() { gtk_window_present(window_); }

bool MainWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

// Goes the way of the close button: GTK raises delete-event, and on_delete may still refuse.
void MainWindow::request_close() { gtk_window_close(window_); }

// A move by the window manager has to name the press that began it. This call brings no event of
// its own, so it uses what on_button_press stored.
void MainWindow::start_dragging() {
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.root_x, last_press_.root_y,
                             last_press_.time);
}

void MainWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
}

// GTK measures in logical pixels and the record is in physical ones, so sizes and positions are
// multiplied by the scale: 800 by 600 at scale 2 is reported as 1600 by 1200.
WindowState MainWindow::state() const {
  WindowState state;
  state.visible = is_visible();
  state.focused = gtk_window_is_active(window_);
  state.maximized = gtk_window_is_maximized(window_);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  state.scale_factor = scale;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  state.inner_size = {width * scale, height * scale};
  state.outer_size = state.inner_size;
  // The GdkWindow exists only once the window is realized. Before that the positions and the
  // minimized and fullscreen flags keep their defaults, and the outer size stays equal to the
  // inner one.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkWindowState flags = gdk_window_get_state(gdk);
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    state.inner_position = {x * scale, y * scale};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    state.outer_position = {frame.x * scale, frame.y * scale};
    state.outer_size = {frame.width * scale, frame.height * scale};
  }
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  // Either sign is enough: the preference for a dark variant, or a theme name such as
  // "Adwaita-dark".
  bool dark = prefer_dark || (theme_name != nullptr && g_str_has_suffix(theme_name, "-dark"));
  state.theme = dark ? "dark" : "light";
  g_free(theme_name);
  return state;
}

// Empty while the window is not realized or when GDK finds no monitor for it.
std::optional<Monitor> MainWindow::current_monitor() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (monitor == nullptr) return std::nullopt;
  return monitor_record(monitor);
}

// Does not touch the page itself: events_ calls deliver when the event may go out.
void MainWindow::emit(std::string_view event, std::string payload_json) {
  events_.emit(std::string(event), std::move(payload_json));
}

// Event and payload are passed as named arguments and not pasted into the script, so quotes in
// them cannot change the code that runs. Both are cleaned first because a GVariant string must be
// valid UTF-8.
void MainWindow::deliver(const std::string& event, const std::string& payload_json) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(json::sanitize_utf8(event).c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(json::sanitize_utf8(payload_json).c_str()));
  // Counted before the call starts; on_delivered takes it off again, whether the script succeeded
  // or not.
  ++deliveries_in_flight_;
  webkit_web_view_call_async_javascript_function(view_, "window.__zorvDeliver(event, payload);", -1,
                                                 g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                 on_delivered, this);
}

// The count covers only events that deliver has handed to WebKit, not those still held in events_.
// Events delivered while `then` waits push it back further, since it needs the count to reach
// zero.
void MainWindow::when_delivered(std::function<void()> then) {
  if (deliveries_in_flight_ == 0) {
    then();
    return;
  }
  after_delivery_.push_back(std::move(then));
}

void MainWindow::on_delivered(GObject* view, GAsyncResult* result, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // A page that throws or is gone changes nothing for the shell.
  if (JSCValue* value =
          webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  // With two events in flight, the first completion brings the count to 1 and returns; the second
  // brings it to 0 and runs the waiting functions.
  if (--window->deliveries_in_flight_ > 0) return;
  // Moved out first, because a function run here may call when_delivered and so append to the
  // member during the loop.
  auto waiting = std::move(window->after_delivery_);
  for (auto& then : waiting) then();
}

// The resolver is made before any check, so each early return below still settles the page's
// promise.
void MainWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  Resolver resolver = make_resolver(reply, jsc_value_get_context(value), answers_);
  if (!jsc_value_is_string(value)) {
    resolver.reject_text(refusal::bridge_not_text());
    return;
  }
  gchar* text = jsc_value_to_string(value);
  auto message = read_bridge_message(text);
  g_free(text);
  if (!message) {
    resolver.reject_text(message.error());
    return;
  }
  if (std::holds_alternative<PageReady>(*message)) {
    resolver.resolve("null");
    // From here on the held events may go out; on_load_changed closes the gate again when a new
    // document starts.
    events_.page_ready();
    return;
  }
  auto& call = std::get<BridgeCall>(*message);
  // Whether a call is local is judged by the address the view shows now, not by anything in the
  // message; a view without an address counts as not local.
  const char* uri = webkit_web_view_get_uri(view_);
  bool local = uri != nullptr && is_app_url(uri);
  router_.route(call.name, std::move(call.args), app_, *this, local, std::move(resolver));
}

// Returning TRUE stops GTK from destroying the window. The handler sees the event first and
// decides through close_prevented.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  if (window->window_events_) window->window_events_(*window, event);
  return event.close_prevented;
}

// Only notes the press for start_dragging; FALSE lets the view handle it as usual.
gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // GTK reports a double click as a further event of another type, which this test leaves out.
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS)
    window->last_press_ = {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                           event->time};
  return FALSE;
}

// TRUE tells WebKit that the reply is taken care of, even if it comes later; PendingReply holds
// the reference that makes this possible.
gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  static_cast<MainWindow*>(self)->handle_message(value, reply);
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has not mounted yet: hold events until it says so.
  if (event == WEBKIT_LOAD_STARTED) static_cast<MainWindow*>(self)->events_.page_loading();
}

// The tests run from the most to the least specific: our own page loads, page data is downloaded,
// a web address goes to the browser, and anything else is just cancelled. TRUE means the decision
// has been made here.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  // Response decisions are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* window = static_cast<MainWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri != nullptr ? uri : "";
  // Only a navigation may load in place; a request for a new window skips this and the next test
  // whatever its address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_url(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Data the page made itself (an export behind an object URL) is saved,
  // never shown in place of the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_data_url(target)) {
    // WebKit turns the navigation into a download and announces it on the web context.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Everything outside our origin goes to the system browser, and only
  // when it is a web address; the window itself never leaves the page.
  if (is_web_url(target)) (void)window->app_.open_url(std::string(target));
  // Cancels the navigation in the view, also when the browser has just been given the address.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open: the address goes to the browser and no window is made.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && is_web_url(uri)) (void)static_cast<MainWindow*>(self)->app_.open_url(uri);
  return nullptr;
}

void MainWindow::on_close(WebKitWebView* view, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // A WebDriver session that ends closes the view, and that ends the
  // program; page script closing it only hides the window, like the close
  // button.
  if (webkit_web_view_is_controlled_by_automation(view)) window->app_.exit(0);
  else window->request_close();
}

}  // namespace zorv::shell::gtk
