// The yardstick of the start-up benchmark: the smallest WebKitGTK program
// that shows the same embedded page the same way. It serves the page through
// the program's own scheme handler (same files, types and policy header),
// injects the same bridge script, and answers on its one thread with what
// ZoRV answers a new user: no stored session (so the page shows the sign-in
// form), the default settings, and an empty record for every other command.
// It lets WebDriver drive it like the real program.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "commands/settings.h"
#include "lib/json.h"
#include "shell/bridge_script.h"
#include "shell/app_context.h"
#include "shell/gtk/page_scheme.h"

namespace {

WebKitWebView* view = nullptr;
// The reply to get_settings, made once: the yardstick's cost is the bridge's.
std::string settings_answer;

// The bridge's answers start with "r" for a result, as ZoRV's do.
const char* answer_to(const char* message) {
  std::string text = message != nullptr ? message : "";
  if (text.find("\"cmd\":\"get_settings\"") != std::string::npos) return settings_answer.c_str();
  if (text.find("\"cmd\":\"get_session\"") != std::string::npos || text.find("\"ready\"") != std::string::npos)
    return "rnull";
  return "r{}";
}

gboolean echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* message = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), answer_to(message));
  g_free(message);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) { return view; }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "minimal");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* web_context = webkit_web_context_new();
  zorv::shell::gtk::register_page_scheme(web_context, zorv::shell::build_app_context());
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(automation_started), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(zorv::shell::bridge_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::zorv", G_CALLBACK(echo), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorv", nullptr);

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 700);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                                      "is-controlled-by-automation", g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr,
                                      nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "zorv://app/");
  gtk_widget_show_all(window);
}

}  // namespace

int main() {
  settings_answer = "r" + zorv::json::dump(zorv::json::to_json(zorv::settings::Settings{}));
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}
