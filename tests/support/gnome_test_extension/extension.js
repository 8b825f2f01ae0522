// For Vantorel's tests only: the shell's own view of the desktop, read apart
// from the extension under test, and the few things a test does to the
// desktop (focus a window, show a workspace). For the benchmarks, when the
// shell took a grabbed shortcut, moved a window and drew a window's first
// frame, on the monotonic clock (microseconds), so that a benchmark need not
// poll.
'use strict';

const {Gio, GLib, Meta, Shell} = imports.gi;

const INTERFACE_XML = `<node>
  <interface name="com.quillon.VantorelTest1">
    <method name="State"><arg name="state" type="s" direction="out"/></method>
    <method name="Focus"><arg name="window" type="u" direction="in"/></method>
    <method name="Move">
      <arg name="window" type="u" direction="in"/>
      <arg name="workspace" type="u" direction="in"/>
    </method>
    <method name="Close"><arg name="window" type="u" direction="in"/></method>
    <method name="ShowWorkspace"><arg name="index" type="u" direction="in"/></method>
    <method name="MovedAt">
      <arg name="window" type="u" direction="in"/>
      <arg name="time" type="x" direction="out"/>
    </method>
    <method name="AcceleratorAt">
      <arg name="time" type="x" direction="out"/>
    </method>
    <method name="FirstFrameAt">
      <arg name="title" type="s" direction="in"/>
      <arg name="time" type="x" direction="out"/>
    </method>
    <method name="Screenshot">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
      <arg name="width" type="i" direction="in"/>
      <arg name="height" type="i" direction="in"/>
      <arg name="path" type="s" direction="in"/>
    </method>
  </interface>
</node>`;

function windows() {
    return global.get_window_actors().map(a => a.get_meta_window())
        .filter(w => w && !w.is_override_redirect());
}

function byId(id) {
    const w = windows().find(c => c.get_stable_sequence() === id);
    if (!w)
        throw new Error(`no window ${id}`);
    return w;
}

class TestService {
    constructor() {
        this._movedAt = new Map(); // window id -> time of its last workspace change
        this._firstFrameAt = new Map(); // title -> time of the latest first frame
        this._signals = [];
        const watch = w => {
            if (w.is_override_redirect())
                return;
            this._connect(w, 'workspace-changed',
                () => this._movedAt.set(w.get_stable_sequence(), GLib.get_monotonic_time()));
            const actor = w.get_compositor_private();
            if (actor) {
                this._connect(actor, 'first-frame',
                    () => this._firstFrameAt.set(w.get_title() || '', GLib.get_monotonic_time()));
            }
        };
        windows().forEach(watch);
        this._connect(global.display, 'window-created', (d, w) => watch(w));
        this._acceleratorAt = 0; // when the shell last took a grabbed shortcut
        this._connect(global.display, 'accelerator-activated',
            () => (this._acceleratorAt = GLib.get_monotonic_time()));
    }

    _connect(object, signal, handler) {
        const id = object.connect(signal, handler);
        this._signals.push([object, id]);
    }

    stop() {
        // A window's own signals go with it; the rest are disconnected here.
        for (const [object, id] of this._signals) {
            try {
                object.disconnect(id);
            } catch (e) {
            }
        }
        this._signals = [];
    }

    MovedAt(id) {
        return this._movedAt.get(id) || 0;
    }

    AcceleratorAt() {
        return this._acceleratorAt;
    }

    FirstFrameAt(title) {
        return this._firstFrameAt.get(title) || 0;
    }

    State() {
        const focus = global.display.focus_window;
        const [x, y] = global.get_pointer();
        return JSON.stringify({
            workspaces: global.workspace_manager.get_n_workspaces(),
            active: global.workspace_manager.get_active_workspace_index(),
            focus: focus ? focus.get_stable_sequence() : 0,
            pointer: {x, y},
            windows: windows().map(w => {
                const r = w.get_frame_rect();
                const ws = w.get_workspace();
                return {
                    id: w.get_stable_sequence(), pid: w.get_pid(), title: w.get_title() || '',
                    workspace: ws && !w.is_on_all_workspaces() ? ws.index() : -1,
                    frame: {x: r.x, y: r.y, width: r.width, height: r.height},
                };
            }),
        });
    }

    Focus(id) {
        const w = byId(id);
        const ws = w.get_workspace();
        if (ws)
            ws.activate_with_focus(w, global.get_current_time());
        else
            w.activate(global.get_current_time());
    }

    Move(id, index) {
        byId(id).change_workspace_by_index(index, false);
    }

    Close(id) {
        byId(id).delete(global.get_current_time());
    }

    // A PNG of part of the screen, for the README's screenshots.
    ScreenshotAsync([x, y, width, height, path], invocation) {
        try {
            const stream = Gio.File.new_for_path(path).replace(null, false,
                Gio.FileCreateFlags.NONE, null);
            new Shell.Screenshot().screenshot_area(x, y, width, height, stream, (shot, result) => {
                try {
                    shot.screenshot_area_finish(result);
                    stream.close(null);
                    invocation.return_value(null);
                } catch (e) {
                    invocation.return_dbus_error('com.quillon.VantorelTest.Error', `${e}`);
                }
            });
        } catch (e) {
            invocation.return_dbus_error('com.quillon.VantorelTest.Error', `${e}`);
        }
    }

    ShowWorkspace(index) {
        global.workspace_manager.get_workspace_by_index(index)
            .activate(global.get_current_time());
    }
}

class Extension {
    enable() {
        this._service = new TestService();
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this._service);
        this._dbus.export(Gio.DBus.session, '/com/quillon/VantorelTest');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'com.quillon.VantorelTest',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._dbus.unexport();
        this._service.stop();
    }
}

// eslint-disable-next-line no-unused-vars
function init() {
    return new Extension();
}
