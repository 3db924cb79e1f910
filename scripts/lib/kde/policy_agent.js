// A stand-in for PowerDevil's org.kde.Solid.PowerManagement.PolicyAgent on the checks' session
// bus, where Plasma's power management cannot run headless here: the part that the screen
// locker and the idle service read. HasInhibition(policies) -> whether any inhibition holds one of
// those policies; InhibitionsChanged(a(ss) added, as removed) when one comes or goes. Inhibitions
// come from standard input, as Plasma forwards an application's org.freedesktop.ScreenSaver
// .Inhibit: "inhibit" adds a ChangeScreenSettings (4) one, "release" takes it away; each line is
// answered "ok". Prints "ready" once it owns its name.
const {Gio, GLib} = imports.gi;

const name = 'org.kde.Solid.PowerManagement.PolicyAgent';
const path = '/org/kde/Solid/PowerManagement/PolicyAgent';
const xml = `<node>
  <interface name="${name}">
    <method name="HasInhibition">
      <arg type="u" name="policies" direction="in"/><arg type="b" name="inhibited" direction="out"/>
    </method>
    <signal name="InhibitionsChanged">
      <arg type="a(ss)" name="added"/><arg type="as" name="removed"/>
    </signal>
  </interface>
</node>`;

const bus = Gio.DBus.session;
let policies = 0;
const node = Gio.DBusNodeInfo.new_for_xml(xml);
bus.register_object(path, node.interfaces[0], (connection, sender, objectPath, iface, method, params, invocation) => {
  if (method === 'HasInhibition')
    invocation.return_value(new GLib.Variant('(b)', [(policies & params.deepUnpack()[0]) !== 0]));
}, null, null);

function changed(added, removed) {
  bus.emit_signal(null, path, name, 'InhibitionsChanged', new GLib.Variant('(a(ss)as)', [added, removed]));
}

const loop = new GLib.MainLoop(null, false);
const input = new Gio.DataInputStream({base_stream: new Gio.UnixInputStream({fd: 0, close_fd: false})});
function next() {
  input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
    const [line] = stream.read_line_finish_utf8(result);
    if (line === null) {
      loop.quit();
      return;
    }
    if (line.trim() === 'inhibit') {
      policies = 4;
      changed([['tolvane-check', 'a video plays']], []);
    } else if (line.trim() === 'release') {
      policies = 0;
      changed([], ['tolvane-check']);
    }
    print('ok');
    next();
  });
}
Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, () => {
  print('ready');
  next();
}, null);
loop.run();
