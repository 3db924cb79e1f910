// The checks' hands and eyes on headless GNOME Shell, one connection to the session bus for
// as long as it runs (Mutter ends a remote-desktop session when its client goes): reads one
// command a line from standard input and answers one line ("ok ...", or "error ...").
//   move DX DY       relative pointer motion, through org.gnome.Mutter.RemoteDesktop
//   key CODE         a press and release of the evdev key CODE, the same way
//   shot FILE        a screenshot through org.gnome.Shell.Screenshot (GNOME Shell lets only a
//                    few names take one: this client owns org.gnome.Screenshot, as the
//                    screenshot tool does)
//   idletime         Mutter's idle time in ms
const {Gio, GLib} = imports.gi;

const bus = Gio.DBus.session;
const loop = new GLib.MainLoop(null, false);

function call(name, path, iface, method, args, type) {
  return bus.call_sync(name, path, iface, method, args, type ? new GLib.VariantType(type) : null,
                       Gio.DBusCallFlags.NONE, 10000, null);
}

Gio.bus_own_name_on_connection(bus, 'org.gnome.Screenshot', Gio.BusNameOwnerFlags.NONE, null, null);

const rd = 'org.gnome.Mutter.RemoteDesktop';
let session = null;
function remote() {
  if (!session) {
    session = call(rd, '/org/gnome/Mutter/RemoteDesktop', rd, 'CreateSession', null, '(o)').deepUnpack()[0];
    call(rd, session, rd + '.Session', 'Start', null, null);
  }
  return session;
}

const commands = {
  move: (dx, dy) => {
    call(rd, remote(), rd + '.Session', 'NotifyPointerMotionRelative',
         new GLib.Variant('(dd)', [Number(dx), Number(dy)]), null);
    return 'ok';
  },
  key: code => {
    for (const down of [true, false])
      call(rd, remote(), rd + '.Session', 'NotifyKeyboardKeycode', new GLib.Variant('(ub)', [Number(code), down]), null);
    return 'ok';
  },
  shot: file => {
    const [done] = call('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot', 'org.gnome.Shell.Screenshot',
                        'Screenshot', new GLib.Variant('(bbs)', [false, false, file]), '(bs)').deepUnpack();
    return done ? 'ok' : 'error no screenshot';
  },
  idletime: () => 'ok ' + call('org.gnome.Mutter.IdleMonitor', '/org/gnome/Mutter/IdleMonitor/Core',
                               'org.gnome.Mutter.IdleMonitor', 'GetIdletime', null, '(t)').deepUnpack()[0],
};

const input = new Gio.DataInputStream({base_stream: new Gio.UnixInputStream({fd: 0, close_fd: false})});
const output = new Gio.DataOutputStream({base_stream: new Gio.UnixOutputStream({fd: 1, close_fd: false})});
function next() {
  input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
    const [line] = stream.read_line_finish_utf8(result);
    if (line === null) {
      loop.quit();
      return;
    }
    const [name, ...args] = line.trim().split(/\s+/);
    let answer;
    try {
      answer = commands[name] ? commands[name](...args) : 'error no command ' + name;
    } catch (e) {
      answer = 'error ' + e.message.replace(/\n/g, ' ');
    }
    output.put_string(answer + '\n', null);
    output.flush(null);
    next();
  });
}
next();
loop.run();
