/*
 * Shows GTK's message and file dialogs and opens addresses with the desktop's default program. A
 * message dialog returns at once and reports its closing through a callback, whereas a file dialog
 * blocks its caller until the user has chosen. Small helpers translate the program's own dialog
 * settings into GTK's before the file dialog runs. These are direct GTK calls, so they belong on
 * the thread that runs GTK.
 */
#include "platform/gtk/dialogs.h"

#include <utility>

#include "platform/desktop_files.h"
#include "platform/gtk/gtk_native.h"

namespace mireudam::platform::gtk {
namespace {

GtkMessageType message_type(MessageLook look) {
  switch (look) {
    case MessageLook::kError:
      return GTK_MESSAGE_ERROR;
    case MessageLook::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageLook::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

GtkFileChooserAction chooser_action(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::kSave:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogKind::kFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogKind::kOpen:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

void set_start(GtkFileChooser* chooser, const FileDialog& dialog) {
  if (dialog.start.empty()) return;
  const char* start = dialog.start.c_str();
  // A save path that is not an existing folder is split: "/home/docs/report.pdf" opens
  // "/home/docs" with "report.pdf" filled in as the name. Other kinds of dialog take the start as
  // a folder.
  if (dialog.kind == FileDialogKind::kSave && !g_file_test(start, G_FILE_TEST_IS_DIR)) {
    gchar* folder = g_path_get_dirname(start);
    gchar* name = g_path_get_basename(start);
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
  } else {
    gtk_file_chooser_set_current_folder(chooser, start);
  }
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    // The new filter starts with a floating reference that the chooser takes over when it is
    // added, so it is not released here.
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // GTK's patterns tell letter case apart: "*.pdf" alone would hide "보고서.PDF".
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

}  // namespace

void show_message_dialog(MessageLook look, const std::string& title, const std::string& text,
                         std::function<void()> on_closed) {
  // The text goes through "%s" so that a percent sign in it is shown as it is and not read as a
  // format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(look),
                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The callback must outlive this function, which returns while the dialog is still open; the
  // response handler deletes it after use.
  auto* closed = new std::function<void()>(std::move(on_closed));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* box, gint, gpointer data) {
                     auto* callback = static_cast<std::function<void()>*>(data);
                     // The box is destroyed before the callback runs, so it is already gone if the
                     // callback opens another dialog. Closing the window also counts as a response
                     // and ends up here.
                     gtk_widget_destroy(GTK_WIDGET(box));
                     if (*callback) (*callback)();
                     delete callback;
                   }),
                   closed);
  gtk_widget_show(dialog);
}

std::optional<std::vector<std::string>> run_file_dialog(const FileDialog& dialog,
                                                        WebWindow* parent) {
  GtkWidget* widget = gtk_file_chooser_dialog_new(
      dialog.title.c_str(), parent != nullptr ? GTK_WINDOW(parent->native().window) : nullptr,
      chooser_action(dialog.kind), dialog.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
      dialog.accept_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
  gtk_file_chooser_set_select_multiple(chooser, dialog.multiple);
  // GTK asks this question only in save dialogs, so setting it for the other kinds changes
  // nothing.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  set_start(chooser, dialog);
  add_filters(chooser, dialog.filters);
  // Stays empty when the user cancels or closes the dialog, which the caller can tell apart from a
  // list of paths.
  std::optional<std::vector<std::string>> paths;
  // Runs a nested main loop, so other GTK events and posted work can be handled before this call
  // returns.
  if (gtk_dialog_run(GTK_DIALOG(widget)) == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths->push_back(static_cast<const char*>(item->data));
    }
    // Both the list and its strings belong to the caller; the paths were copied above, so
    // everything can be freed.
    g_slist_free_full(files, g_free);
  }
  gtk_widget_destroy(widget);
  return paths;
}

Result<void> open_with_default_handler(const std::string& url) {
  // GLib requires the error pointer to be null before the call, and fills it only on failure.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message is copied first, because clearing the error frees it.
    std::string reason = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    return fail(std::move(reason));
  }
  return {};
}

}  // namespace mireudam::platform::gtk
