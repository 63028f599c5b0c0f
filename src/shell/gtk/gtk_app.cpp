/*
 * Runs the shell on GTK. Plugins, handlers and hooks are registered first; run then builds the
 * router and enters the main loop, whose first activation creates the web context, then the
 * window, then calls the setup hook. From there the work arrives as GTK and WebKit signals that
 * carry the GtkApp as a raw pointer, so it must outlive the loop. Each download carries its own
 * state as data on its WebKit object, from the choice of destination to the report to the page.
 */
#include "shell/gtk/gtk_app.h"

#include "lib/atomic_file.h"
#include "shell/download_store.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/monitors.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/tray_indicator.h"
#include "shell/gtk/web_settings.h"
#include "shell/plugins.h"
#include "shell/web_policy.h"

namespace zorv::shell::gtk {

namespace {

std::filesystem::path user_cache_dir(const Environment& env) {
  // A relative XDG_CACHE_HOME is passed over, as the XDG base directory rules ask; otherwise the
  // cache would depend on the working directory.
  if (auto dir = env.getenv("XDG_CACHE_HOME"); dir && !dir->empty() && dir->front() == '/') return *dir;
  if (auto home = env.getenv("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".cache";
  return g_get_user_cache_dir();
}

std::filesystem::path downloads_dir(const Environment& env) {
  // GLib gives null when the user has no Downloads folder configured, hence the two fallbacks.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  if (auto home = env.getenv("HOME"); home && !home->empty()) return std::filesystem::path(*home) / "Downloads";
  return g_get_home_dir();
}

// Where one download is written, and the name it is to have in Downloads
// once it is complete.
struct DownloadPlace {
  // Kept from the moment the destination was decided, so the file is published into the same
  // folder its private folder was made in.
  std::filesystem::path downloads;
  std::filesystem::path private_folder;
  std::string name;
};

// Keys for the data attached to a download. The second holds only a flag: any non-null value means
// failed.
constexpr const char* kPlaceKey = "zorv-download-place";
constexpr const char* kFailedKey = "zorv-download-failed";

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  std::filesystem::path downloads = downloads_dir(app->environment());
  // What a run that ended in the middle of a download left behind, swept
  // before this run's first download, while none of its own is under way;
  // start-up need not read the Downloads folder.
  if (app->first_download()) remove_stale_private_folders(downloads);
  auto private_folder = make_private_folder(downloads);
  // No place is attached on this path, so report_end skips publishing and reports the download as
  // not saved.
  if (!private_folder) {
    // Reported as failed to the page, like any other failure.
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string name = sanitize_download_name(suggested != nullptr ? suggested : "");
  auto* place = new DownloadPlace{downloads, *private_folder, std::move(name)};
  // The download owns the place from here and deletes it when it is finalized itself; the pointer
  // stays usable below because the download is alive throughout this call.
  g_object_set_data_full(G_OBJECT(download), kPlaceKey, place,
                         [](gpointer data) { delete static_cast<DownloadPlace*>(data); });
  webkit_download_set_destination(download, (place->private_folder / place->name).c_str());
  return TRUE;
}

void mark_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

// "finished" follows "failed" too, so the page hears of every download once,
// and only once the file is in its place, whole and the owner's alone.
void report_end(WebKitDownload* download, gpointer self) {
  bool saved = false;
  if (auto* place = static_cast<DownloadPlace*>(g_object_get_data(G_OBJECT(download), kPlaceKey))) {
    // The order matters: a failed download is never offered to publish_download, which would
    // otherwise put a partial file under the final name.
    saved = g_object_get_data(G_OBJECT(download), kFailedKey) == nullptr &&
            publish_download(place->private_folder, place->name, place->downloads).has_value();
    // Done whatever the outcome. After a successful publish the folder is empty; otherwise the
    // partial file, or a whole one that could not be moved, goes with it.
    discard_private_folder(place->private_folder);
  }
  const char* url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  static_cast<GtkApp*>(self)->emit(kDownloadEndedEvent, download_ended_payload(url != nullptr ? url : "", saved));
}

}  // namespace

GtkApp::GtkApp() : env_(Environment::from_process()) {}

// The window was built with the web context and the application, so it is torn down before the
// references to them are dropped.
GtkApp::~GtkApp() {
  tray_.reset();
  main_window_.reset();
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (application_ != nullptr) g_object_unref(application_);
}

// Plugins must be added before run, which moves the list into the router; one added later would
// not be reached by any command.
void GtkApp::plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
void GtkApp::invoke_handler(CommandHandler handler) { commands_ = std::move(handler); }
void GtkApp::setup(SetupHook hook) { setup_ = std::move(hook); }
void GtkApp::on_window_event(WindowEventHandler handler) { window_events_ = std::move(handler); }

std::expected<int, std::string> GtkApp::run(AppContext app_context) {
  app_context_ = std::move(app_context);
  auto plugins = std::move(plugins_);
  // Built-in plugins come after the registered ones.
  for (auto& builtin : builtin_plugins()) plugins.push_back(std::move(builtin));
  // Needs the granted commands, so the context is stored first. The window later takes a reference
  // to this router.
  router_ = std::make_unique<Router>(app_context_->granted_commands, std::move(plugins), commands_);

  g_set_application_name(app_context_->product_name.c_str());
  // The window's class is the app id, so desktops match it with the
  // installed entry of the same name.
  g_set_prgname(app_context_->identifier.c_str());
  application_ = gtk_application_new(app_context_->identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  // Arguments are not ours to read: the application sees none.
  int status = g_application_run(G_APPLICATION(application_), 0, nullptr);
  // Checked before the status: a failed setup hook ends the loop through g_application_quit, which
  // leaves the status at 0, so the failure would otherwise pass for a normal exit.
  if (failure_) return std::unexpected(*failure_);
  // GApplication gives a status of its own only when it could not run at
  // all (it failed to register, for one); it has said why on stderr.
  if (status != 0) return std::unexpected("the application could not start (status " + std::to_string(status) + ")");
  // The code given to exit, since the loop's own status is 0 after a quit.
  return exit_code_;
}

void GtkApp::on_activate(GtkApplication*, gpointer self) { static_cast<GtkApp*>(self)->activate(); }

void GtkApp::activate() {
  // A second launch lands here in the running instance: bring the window back.
  if (main_window_) {
    main_window_->show();
    main_window_->focus();
    return;
  }
  // GTK's start-up capitalises the class it takes from the program name.
  gdk_set_program_class(app_context_->identifier.c_str());
  // Made before the window, whose web view is built on it.
  web_context_ = create_web_context();
  // Only the variable's presence is used here, not its value.
  bool automated = env_.getenv("WEBKIT_INSPECTOR_SERVER").has_value();
  main_window_ = std::make_unique<MainWindow>(*this, *router_, window_events_, application_, web_context_,
                                              *app_context_, automated);
  // Runs last, so the hook can already reach the window, emit events and add the tray. On an error
  // the loop is told to quit and run returns the stored text.
  if (setup_) {
    if (auto done = setup_(*this); !done) {
      failure_ = done.error();
      g_application_quit(G_APPLICATION(application_));
    }
  }
}

// The caller receives the only reference held here; the destructor releases it.
WebKitWebContext* GtkApp::create_web_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (env_.data_dir) {
    // The page's storage lives with the app's data so it survives restarts.
    (void)create_private_dirs(*env_.data_dir);
    std::string data_dir = (*env_.data_dir / "webkit").string();
    std::string cache_dir = (user_cache_dir(env_) / kAppId / "webkit").string();
    data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                           cache_dir.c_str(), nullptr);
  } else {
    // With no data folder, page storage is kept in memory and is gone when the program ends.
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  // The web context keeps its own reference to the data manager, so the one from creation is given
  // up.
  g_object_unref(data);
  use_page_cache_model(web_context);
  // Registered before any page load, because the page itself is served through this scheme.
  register_page_scheme(web_context, *app_context_);
  // WebDriver sessions drive the real program; without this a session
  // request hangs.
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), this);
  return web_context;
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->app_context_->product_name.c_str());
  // sscanf fills in only what it can match, so the zeros stand for missing parts: "1.4" gives 1,
  // 4, 0 and text that isn't a number gives 0, 0, 0.
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(app->app_context_->version.c_str(), "%u.%u.%u", &major, &minor, &patch);
  webkit_application_info_set_version(info, major, minor, patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// Hands WebDriver the existing view instead of making a new one, so a session drives the window
// the user would see. Before the window exists it gets null.
WebKitWebView* GtkApp::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  return app->main_window_ ? app->main_window_->view() : nullptr;
}

// WebKit ends a failed download with "failed" and then "finished", so mark_failed only sets the
// flag and report_end reads it. It needs nothing but the download, hence the null user data.
void GtkApp::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(mark_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(report_end), self);
}

// Labels are compared exactly, and there is one window at most; any other label gives null.
Window* GtkApp::window(std::string_view label) {
  if (main_window_ && main_window_->label() == label) return main_window_.get();
  return nullptr;
}

std::vector<std::string> GtkApp::window_labels() const {
  if (!main_window_) return {};
  return {std::string(main_window_->label())};
}

void GtkApp::emit(std::string_view event, std::string payload_json) {
  // Without a window the event is dropped, not kept for later.
  if (main_window_) main_window_->emit(event, std::move(payload_json));
}

void GtkApp::exit(int code) {
  // Stored before anything can end the loop, because run reads it afterwards.
  exit_code_ = code;
  // Captures the application pointer by value and not this, since it may be called after exit has
  // returned.
  auto quit = [application = application_] { g_application_quit(G_APPLICATION(application)); };
  if (!main_window_) {
    quit();
    return;
  }
  // Events emitted just before ("tray-quit") reach the page's handlers
  // first, but a page that does not answer does not hold up the exit.
  main_window_->when_delivered(quit);
  // The upper limit on the wait: the program quits on delivery or after 1000 ms, whichever comes
  // first.
  g_timeout_add(
      1000, [](gpointer application) -> gboolean {
        g_application_quit(G_APPLICATION(application));
        return G_SOURCE_REMOVE;
      },
      application_);
}

std::expected<void, std::string> GtkApp::add_tray(tray::TrayIcon icon) {
  std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / kAppId;
  // If creation fails, the error is returned and a tray set earlier stays in place. On success the
  // new one replaces it.
  auto tray = TrayIndicator::create(std::move(icon), folder);
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

void GtkApp::write_clipboard_text(const std::string& text) {
  // The length is passed in bytes, so the text needs no terminator; GTK makes its own copy.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(), static_cast<gint>(text.size()));
}

// Returns as soon as the dialog is shown. The answer comes later, through done on the main loop:
// no value when the user cancels, otherwise the chosen paths.
void GtkApp::choose_paths(const DialogOptions& options,
                            std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* default_title = options.directory ? "Select Folder" : "Open File";
  // The dialog belongs to the window that holds the web view, or stands alone when there is none.
  GtkWindow* parent = main_window_ ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main_window_->view()))) : nullptr;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title ? options.title->c_str() : default_title,
                                                              parent, action, "_Select", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  if (options.default_path)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), options.default_path->c_str());
  // The signal carries only a raw pointer, so the function moves to the heap, and the response
  // handler takes it back to free it.
  auto* callback = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes ownership at once, so the callback is freed however this handler
                     // ends. That also means a response may be handled only once for each dialog.
                     std::unique_ptr<std::function<void(std::optional<std::vector<std::string>>)>> callback(
                         static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(data));
                     std::optional<std::vector<std::string>> paths;
                     // Any other response, such as closing the dialog, leaves paths without a
                     // value, which differs from an empty list.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       paths.emplace();
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* file = files; file != nullptr; file = file->next) {
                         // File names are arbitrary bytes on Linux, while the paths go on as UTF-8
                         // text.
                         paths->push_back(json::sanitize_utf8(static_cast<const char*>(file->data)));
                       }
                       // Both the list and its strings belong to the caller, so the two are freed
                       // together.
                       g_slist_free_full(files, g_free);
                     }
                     (*callback)(std::move(paths));
                     // Drops the reference from gtk_file_chooser_native_new; until now it kept the
                     // dialog alive after choose_paths had returned.
                     g_object_unref(dialog);
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkApp::notify(const std::string& title, const std::string& body) {
  // GLib expects valid UTF-8, so title and body are cleaned first.
  GNotification* notification = g_notification_new(json::sanitize_utf8(title).c_str());
  g_notification_set_body(notification, json::sanitize_utf8(body).c_str());
  // With a null id each notification stands by itself; a shared id would make a new one replace
  // the last.
  g_application_send_notification(G_APPLICATION(application_), nullptr, notification);
  g_object_unref(notification);
}

std::expected<void, std::string> GtkApp::open_url(const std::string& url) {
  // Neither text repeats the address: it may hold a secret.
  if (!is_web_url(url)) return std::unexpected("Only web addresses are opened");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message is copied before g_error_free releases it.
    std::string text = std::string("Cannot open the address in the browser: ") + error->message;
    g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

std::vector<Monitor> GtkApp::monitors() const {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(monitor_record(gdk_display_get_monitor(display, i)));
  return list;
}

std::optional<Monitor> GtkApp::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some desktops, Wayland ones among them, name no primary monitor; the first one listed then
  // stands in. With no monitor connected the result is empty.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  return monitor_record(monitor);
}

Position GtkApp::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  // The null argument skips the screen, leaving just the coordinates to be filled in.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

}  // namespace zorv::shell::gtk
