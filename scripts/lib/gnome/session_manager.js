// A stand-in for gnome-session's org.gnome.SessionManager on the checks' session bus, where
// gnome-session itself cannot run (it needs a systemd user session and starts the whole desktop):
// the documented inhibitor part of the interface only. Inhibit(app_id, toplevel_xid, reason,
// flags) -> cookie, Uninhibit(cookie), IsInhibited(flags) -> any inhibitor with those flags,
// InhibitorAdded(o) and InhibitorRemoved(o); an inhibitor goes when its caller leaves the bus,
// as gnome-session's does.
const {Gio, GLib} = imports.gi;

const xml = `<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/><arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/><arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" name="inhibit_cookie" direction="in"/></method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/><arg type="b" name="is_inhibited" direction="out"/>
    </method>
    <signal name="InhibitorAdded"><arg name="id" type="o"/></signal>
    <signal name="InhibitorRemoved"><arg name="id" type="o"/></signal>
  </interface>
</node>`;

const bus = Gio.DBus.session;
const inhibitors = new Map();  // cookie -> {flags, sender, watch}
let nextCookie = 1;

function emit(signal, cookie) {
  bus.emit_signal(null, '/org/gnome/SessionManager', 'org.gnome.SessionManager', signal,
                  new GLib.Variant('(o)', ['/org/gnome/SessionManager/Inhibitor' + cookie]));
}
function remove(cookie) {
  const inhibitor = inhibitors.get(cookie);
  if (!inhibitor) return;
  Gio.bus_unwatch_name(inhibitor.watch);
  inhibitors.delete(cookie);
  emit('InhibitorRemoved', cookie);
}

const node = Gio.DBusNodeInfo.new_for_xml(xml);
bus.register_object('/org/gnome/SessionManager', node.interfaces[0], (connection, sender, path, iface, method, params, invocation) => {
  const args = params.deepUnpack();
  if (method === 'Inhibit') {
    const cookie = nextCookie++;
    const watch = Gio.bus_watch_name_on_connection(bus, sender, Gio.BusNameWatcherFlags.NONE, null, () => remove(cookie));
    inhibitors.set(cookie, {flags: args[3], sender, watch});
    invocation.return_value(new GLib.Variant('(u)', [cookie]));
    emit('InhibitorAdded', cookie);
  } else if (method === 'Uninhibit') {
    remove(args[0]);
    invocation.return_value(null);
  } else if (method === 'IsInhibited') {
    const on = [...inhibitors.values()].some(i => (i.flags & args[0]) !== 0);
    invocation.return_value(new GLib.Variant('(b)', [on]));
  }
}, null, null);
Gio.bus_own_name_on_connection(bus, 'org.gnome.SessionManager', Gio.BusNameOwnerFlags.NONE,
                               () => { print('ready'); }, null);
new GLib.MainLoop(null, false).run();
