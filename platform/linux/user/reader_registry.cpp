// A late bridge: GTK's bridge asks the AT-SPI registry to take the program
// in without waiting for the answer. On a busy machine the window can
// become active before the registry has it; a reader then drops the
// window's activation and the focus that follows, and the user hears
// nothing at start. Once the registry lists the program, the accessible
// side announces an active window again: a reader that heard it the first
// time takes it as the window and focus it already has.
#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/linux/user/reader_model.h"

namespace plat_user {
namespace reader {
namespace {

const guint kRegistryPollMs = 100;
const int kRegistryPolls = 300;  // 30 s: a registry that never answers ends the watch
const gint kRegistryCallMs = 1000;

GDBusConnection* g_a11yBus = nullptr;
int g_pollsLeft = 0;
void (*g_announce)() = nullptr;

GDBusConnection* AccessibilityBus() {
  const char* address = getenv("AT_SPI_BUS_ADDRESS");
  std::string found = address ? address : "";
  if (found.empty()) {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegistryCallMs, nullptr, nullptr);
    g_object_unref(session);
    if (!reply) return nullptr;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    found = text ? text : "";
    g_variant_unref(reply);
  }
  if (found.empty()) return nullptr;
  return g_dbus_connection_new_for_address_sync(
      found.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Whether the registry's desktop holds an application of this process.
bool Registered(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                                                G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kRegistryCallMs, nullptr, nullptr);
  if (!reply) return false;
  bool ours = false;
  GVariantIter* children = nullptr;
  g_variant_get(reply, "(a(so))", &children);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (!ours && g_variant_iter_next(children, "(&s&o)", &name, &path)) {
    GVariant* pid = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kRegistryCallMs, nullptr, nullptr);
    if (!pid) continue;
    guint32 value = 0;
    g_variant_get(pid, "(u)", &value);
    g_variant_unref(pid);
    ours = value == (guint32)getpid();
  }
  g_variant_iter_free(children);
  g_variant_unref(reply);
  return ours;
}

gboolean OnAnnounceLate(gpointer) {
  g_announce();
  return G_SOURCE_REMOVE;
}

// Listed, the program is not yet known to a reader that has just learnt
// of it: the window active now, or in the next moment, is announced once
// the reader has had a little while.
const guint kReaderCatchUpMs = 1000;

gboolean OnRegistryPoll(gpointer) {
  if (Registered(g_a11yBus) || --g_pollsLeft <= 0) {
    if (g_pollsLeft > 0) g_timeout_add(kReaderCatchUpMs, OnAnnounceLate, nullptr);
    g_object_unref(g_a11yBus);
    g_a11yBus = nullptr;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void WatchTheRegistry(void (*announce)()) {
  static bool started = false;
  if (started) return;
  started = true;
  // No bridge, or no session to find the accessibility bus on (and none
  // to be launched for this).
  const char* noBridge = getenv("NO_AT_BRIDGE");
  const char* session = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (g_strcmp0(noBridge, "1") == 0 || !session || !session[0]) return;
  GDBusConnection* bus = AccessibilityBus();
  if (!bus) return;
  if (Registered(bus)) {
    g_object_unref(bus);
    return;
  }
  g_announce = announce;
  g_a11yBus = bus;
  g_pollsLeft = kRegistryPolls;
  g_timeout_add(kRegistryPollMs, OnRegistryPoll, nullptr);
}

}  // namespace reader
}  // namespace plat_user
