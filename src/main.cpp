// The process entry: hands over to start-up at once and reads no arguments.
#include "shell/gtk/gtk_app.h"
#include "shell/startup.h"

int main() {
  zorv::shell::gtk::GtkApp app;
  return zorv::shell::run(app);
}
