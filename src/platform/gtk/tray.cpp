/*
 * Shows a tray icon with a three-entry menu and passes the id of a chosen entry to the caller's
 * handler. Tray::create writes the icon to disk, builds the menu and then the indicator that
 * displays both. The menu items point at the handler stored in the Tray, so the object has to
 * exist while they can still be activated.
 */
#include "platform/gtk/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/data_folder.hpp"

namespace velmarind {
namespace {

struct MenuItem {
  const char* id;
  std::string text;
};

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* handler = static_cast<Tray::ItemHandler*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmarind-id"));
  if (id) (*handler)(id);
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const std::string& identifier, const std::string& product_name,
                                           std::string_view icon_png, const std::filesystem::path& icon_folder,
                                           ItemHandler on_item) {
  if (icon_png.empty()) return Error{"Default app icon is missing"};
  if (auto made = create_private_folder(icon_folder); !made) return std::move(made).take_error();
  // The indicator looks the icon up by name in the folder it is given: identifier "app" makes the
  // name "app-tray" and the file "app-tray.png".
  std::string icon_name = identifier + "-tray";
  std::filesystem::path icon_file = icon_folder / (icon_name + ".png");
  GError* error = nullptr;
  if (!g_file_set_contents(icon_file.c_str(), icon_png.data(), static_cast<gssize>(icon_png.size()), &error)) {
    std::string text = error->message;
    g_error_free(error);
    return Error{text};
  }

  std::unique_ptr<Tray> tray(new Tray());
  // The handler is stored before the items are connected, because they receive the address of this
  // member. Returning the unique_ptr moves only the pointer, so that address stays the same.
  tray->on_item_ = std::move(on_item);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const MenuItem& entry : {MenuItem{"show", "Show " + product_name}, MenuItem{"hide", "Hide"},
                                MenuItem{"exit", "Exit"}}) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    // The id is a string literal, so the item can hold the bare pointer with no copy or release
    // function.
    g_object_set_data(G_OBJECT(item), "velmarind-id", const_cast<char*>(entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), &tray->on_item_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // Keeps the first entry, "show", as the target for the secondary click.
    if (!show_item) show_item = item;
  }
  gtk_widget_show_all(menu);

  tray->indicator_ = app_indicator_new_with_path(identifier.c_str(), icon_name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
  // Returning here destroys the Tray with a null indicator, which the destructor allows for.
  if (!tray->indicator_) return Error{"the tray icon could not be created"};
  app_indicator_set_menu(tray->indicator_, GTK_MENU(menu));
  // Tray hosts give no left-click signal; the secondary activation (middle
  // click) restores the main window instead.
  app_indicator_set_secondary_activate_target(tray->indicator_, show_item);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_) {
    // Passive status hides the icon before this reference is dropped.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
}

}  // namespace velmarind
