// The process entry: hands over to start-up at once and reads no arguments.
#include "shell/gtk/gtk_shell.h"
#include "shell/startup.h"

int main() {
  zorv::shell::gtk::GtkShell shell;
  return zorv::shell::run(shell);
}
