// Vantorel's part inside GNOME Shell. On Wayland no outside program may read
// or move another program's windows; this extension does it for Vantorel and
// its yabai, through a small interface on the session bus:
//   GetDesktop         the monitors, the workspaces, the windows, the focus (JSON)
//   GetDesktopFor      the same with only the focused window and one other listed
//   MoveWindow         a window to a workspace, read back before it answers
//   FocusWorkspace/FocusWindow  show a workspace, focus a window (moves that follow)
//   GrabAccelerator    a global shortcut (0: taken), presses as AcceleratorActivated
//   OwnWindow/PlaceOwnWindow/ActivateOwnWindow  the caller's own windows only
//   DesktopChanged     a window came, went, moved or was renamed; workspaces changed
// Everything runs inside the user's shell: every call catches its own errors.
'use strict';

const {Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

const BUS_NAME = 'com.quillon.Vantorel.Shell';
const OBJECT_PATH = '/com/quillon/Vantorel/Shell';
const INTERFACE_NAME = 'com.quillon.Vantorel.Shell1';
// Raised when a call changes shape; the client refuses other versions.
const INTERFACE_VERSION = 1;
const ERROR_NAME = 'com.quillon.Vantorel.Shell.Error';
// Space ids differ from positions, so that the one is never taken for the other.
const FIRST_WORKSPACE_ID = 101;

const INTERFACE_XML = `<node>
  <interface name="${INTERFACE_NAME}">
    <property name="Version" type="u" access="read"/>
    <method name="GetDesktop">
      <arg name="desktop" type="s" direction="out"/>
    </method>
    <method name="GetDesktopFor">
      <arg name="window" type="u" direction="in"/>
      <arg name="desktop" type="s" direction="out"/>
    </method>
    <method name="MoveWindow">
      <arg name="window" type="u" direction="in"/>
      <arg name="workspace" type="u" direction="in"/>
      <arg name="error" type="s" direction="out"/>
    </method>
    <method name="FocusWorkspace">
      <arg name="workspace" type="u" direction="in"/>
      <arg name="error" type="s" direction="out"/>
    </method>
    <method name="FocusWindow">
      <arg name="window" type="u" direction="in"/>
      <arg name="error" type="s" direction="out"/>
    </method>
    <method name="GrabAccelerator">
      <arg name="accelerator" type="s" direction="in"/>
      <arg name="action" type="u" direction="out"/>
    </method>
    <method name="UngrabAccelerator">
      <arg name="action" type="u" direction="in"/>
      <arg name="ungrabbed" type="b" direction="out"/>
    </method>
    <method name="OwnWindow">
      <arg name="title" type="s" direction="in"/>
      <arg name="facts" type="s" direction="out"/>
    </method>
    <method name="PlaceOwnWindow">
      <arg name="window" type="u" direction="in"/>
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
      <arg name="placed" type="b" direction="out"/>
    </method>
    <method name="ActivateOwnWindow">
      <arg name="window" type="u" direction="in"/>
      <arg name="activated" type="b" direction="out"/>
    </method>
    <signal name="AcceleratorActivated">
      <arg name="action" type="u"/>
    </signal>
    <signal name="DesktopChanged">
      <arg name="change" type="s"/>
      <arg name="window" type="u"/>
    </signal>
  </interface>
</node>`;

function log_(message) {
    log(`vantorel: ${message}`);
}

function rect(r) {
    return {x: r.x, y: r.y, width: r.width, height: r.height};
}

// The windows a user has: override-redirect menus and tooltips are not theirs.
function userWindows() {
    return global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(w => w && !w.is_override_redirect());
}

// A window's id as Vantorel names it: 32 bits, unique for the shell's life.
function windowId(w) {
    return w.get_stable_sequence();
}

class VantorelService {
    constructor() {
        this._workspaceIds = new Map();
        this._nextWorkspaceId = FIRST_WORKSPACE_ID;
        this._grabs = new Map(); // action -> owner's unique name
        this._watches = new Map(); // owner's unique name -> name watch id
        this._pids = new Map(); // unique name -> pid
        this._windowSignals = new Map(); // Meta.Window -> [signal ids]
        // Every user window by id: a lookup must not walk the whole desktop (each step into
        // the shell costs, and a desktop has hundreds of windows).
        this._windows = new Map();
        this._signals = [];
    }

    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._connect(global.display, 'accelerator-activated',
            (display, action) => this._acceleratorActivated(action));
        this._connect(global.display, 'window-created', (display, w) => {
            this._watchWindow(w);
            this._changed('windowAdded', w);
        });
        const manager = global.workspace_manager;
        for (const name of ['workspace-added', 'workspace-removed', 'workspaces-reordered',
            'active-workspace-changed'])
            this._connect(manager, name, () => this._changed('anything', null));
        this._connect(global.display, 'notify::focus-window',
            () => this._changed('anything', null));
        this._connect(Main.layoutManager, 'monitors-changed',
            () => this._changed('anything', null));
        for (const w of userWindows())
            this._watchWindow(w);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        if (this._nameId)
            Gio.bus_unown_name(this._nameId);
        this._nameId = 0;
        for (const action of [...this._grabs.keys()])
            this._ungrab(action);
        for (const watch of this._watches.values())
            Gio.bus_unwatch_name(watch);
        this._watches.clear();
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        for (const [w, ids] of this._windowSignals)
            ids.forEach(id => w.disconnect(id));
        this._windowSignals.clear();
        this._windows.clear();
        this._dbus.unexport();
        this._dbus = null;
    }

    get Version() {
        return INTERFACE_VERSION;
    }

    GetDesktop() {
        return this._guarded('GetDesktop', () => JSON.stringify(this._desktop(null)));
    }

    // What a move and its checks need, at a cost that does not grow with the desktop.
    GetDesktopFor(id) {
        return this._guarded('GetDesktopFor', () => JSON.stringify(this._desktop(id)));
    }

    MoveWindow(id, index) {
        return this._guarded('MoveWindow', () => {
            if (index >= global.workspace_manager.get_n_workspaces())
                return `Space ${index + 1} does not exist`;
            const w = this._findWindow(id);
            if (!w)
                return `there is no window ${id}`;
            w.change_workspace_by_index(index, false);
            const now = w.get_workspace();
            if (w.is_on_all_workspaces() || !now || now.index() !== index)
                return `GNOME Shell left window ${id} where it was`;
            return '';
        });
    }

    FocusWorkspace(index) {
        return this._guarded('FocusWorkspace', () => {
            const manager = global.workspace_manager;
            if (index >= manager.get_n_workspaces())
                return `Space ${index + 1} does not exist`;
            manager.get_workspace_by_index(index).activate(global.get_current_time());
            if (manager.get_active_workspace_index() !== index)
                return `GNOME Shell did not show workspace ${index + 1}`;
            return '';
        });
    }

    FocusWindow(id) {
        return this._guarded('FocusWindow', () => {
            const w = this._findWindow(id);
            if (!w)
                return `there is no window ${id}`;
            // The focus may follow a moment later, with the workspace: the caller reads it back.
            Main.activateWindow(w);
            return '';
        });
    }

    GrabAcceleratorAsync([accelerator], invocation) {
        this._answer(invocation, 'GrabAccelerator', () => {
            const action = global.display.grab_accelerator(accelerator,
                Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE)
                return new GLib.Variant('(u)', [0]);
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW);
            const owner = invocation.get_sender();
            this._grabs.set(action, owner);
            this._watchOwner(owner);
            return new GLib.Variant('(u)', [action]);
        });
    }

    UngrabAcceleratorAsync([action], invocation) {
        this._answer(invocation, 'UngrabAccelerator', () => {
            const mine = this._grabs.get(action) === invocation.get_sender();
            return new GLib.Variant('(b)', [mine && this._ungrab(action)]);
        });
    }

    OwnWindowAsync([title], invocation) {
        this._callerPid(invocation, pid => {
            const w = userWindows().find(c => c.get_pid() === pid && c.get_title() === title);
            const frame = w ? w.get_frame_rect() : null;
            // Listed before it is drawn, with an empty frame: not placeable yet.
            if (!w || frame.width === 0 || frame.height === 0)
                return new GLib.Variant('(s)', ['']);
            const [x, y] = global.get_pointer();
            const monitor = global.display.get_current_monitor();
            return new GLib.Variant('(s)', [JSON.stringify({
                window: windowId(w),
                frame: rect(frame),
                pointer: {x, y},
                workArea: rect(w.get_work_area_for_monitor(monitor)),
            })]);
        });
    }

    PlaceOwnWindowAsync([id, x, y], invocation) {
        this._ownWindow(invocation, id, w => {
            const active = global.workspace_manager.get_active_workspace();
            if (!w.is_on_all_workspaces() && w.get_workspace() !== active)
                w.change_workspace(active);
            // The shell may still keep it inside the work area.
            w.move_frame(true, x, y);
            Main.activateWindow(w);
            this._keepPlaced(w, x, y);
            return true;
        });
    }

    // The shell places a new window again as it first shows it, over where we put it: for a
    // moment, a move we did not ask for is put back. Not while the user moves it.
    _keepPlaced(w, x, y) {
        const wanted = w.get_frame_rect();
        let moved = 0;
        let timeout = 0;
        const stop = () => {
            if (moved)
                w.disconnect(moved);
            if (timeout)
                GLib.source_remove(timeout);
            moved = timeout = 0;
        };
        moved = w.connect('position-changed', () => {
            try {
                const f = w.get_frame_rect();
                if (global.display.get_grab_op() !== Meta.GrabOp.NONE) {
                    stop();
                } else if (f.x !== wanted.x || f.y !== wanted.y) {
                    w.move_frame(true, x, y);
                }
            } catch (e) {
                log_(`keeping a window placed: ${e}`);
                stop();
            }
        });
        w.connect('unmanaged', stop);
        timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1000, () => {
            timeout = 0;
            stop();
            return GLib.SOURCE_REMOVE;
        });
    }

    ActivateOwnWindowAsync([id], invocation) {
        this._ownWindow(invocation, id, w => {
            const active = global.workspace_manager.get_active_workspace();
            if (!w.is_on_all_workspaces() && w.get_workspace() !== active)
                w.change_workspace(active);
            Main.activateWindow(w);
            return true;
        });
    }

    // Every window, front-most first; or, given an id, only the focus and that window.
    _desktop(only) {
        const manager = global.workspace_manager;
        const workspaces = [];
        for (let i = 0; i < manager.get_n_workspaces(); i++)
            workspaces.push(this._workspaceId(manager.get_workspace_by_index(i)));
        const monitors = [];
        for (let i = 0; i < global.display.get_n_monitors(); i++)
            monitors.push(rect(global.display.get_monitor_geometry(i)));
        const tracker = Shell.WindowTracker.get_default();
        const focus = global.display.focus_window;
        const listed = only === null
            ? global.display.sort_windows_by_stacking(userWindows()).reverse()
            : [focus, this._findWindow(only)].filter((w, i, both) =>
                w && !w.is_override_redirect() && both.indexOf(w) === i);
        const windows = listed.map(w => {
            const app = tracker.get_window_app(w);
            const workspace = w.get_workspace();
            return {
                id: windowId(w),
                pid: w.get_pid(),
                app: app ? app.get_name() : '',
                appId: app ? app.get_id() : '',
                wmClass: w.get_wm_class() || '',
                title: w.get_title() || '',
                frame: rect(w.get_frame_rect()),
                workspace: workspace && !w.is_on_all_workspaces() ? workspace.index() : -1,
                sticky: w.is_on_all_workspaces(),
                type: w.get_window_type(),
                minimized: w.minimized,
            };
        });
        return {
            version: INTERFACE_VERSION,
            primaryMonitor: global.display.get_primary_monitor(),
            monitors,
            workspaces,
            activeWorkspace: manager.get_active_workspace_index(),
            focus: focus ? windowId(focus) : 0,
            windows,
        };
    }

    _workspaceId(workspace) {
        let id = this._workspaceIds.get(workspace);
        if (id === undefined) {
            id = this._nextWorkspaceId++;
            this._workspaceIds.set(workspace, id);
        }
        return id;
    }

    _findWindow(id) {
        return this._windows.get(id) || null;
    }

    _watchWindow(w) {
        if (this._windowSignals.has(w) || w.is_override_redirect())
            return;
        this._windows.set(windowId(w), w);
        const ids = [
            w.connect('notify::title', () => this._changed('windowTitle', w)),
            w.connect('workspace-changed', () => this._changed('windowSpaces', w)),
            w.connect('unmanaged', () => {
                this._changed('windowGone', w);
                ids.forEach(id => w.disconnect(id));
                this._windowSignals.delete(w);
                this._windows.delete(windowId(w));
            }),
        ];
        this._windowSignals.set(w, ids);
    }

    _changed(change, w) {
        try {
            this._dbus.emit_signal('DesktopChanged',
                new GLib.Variant('(su)', [change, w ? windowId(w) : 0]));
        } catch (e) {
            log_(`DesktopChanged: ${e}`);
        }
    }

    _acceleratorActivated(action) {
        const owner = this._grabs.get(action);
        if (!owner)
            return;
        try {
            // To the grab's owner alone: another client's shortcut is none of its business.
            Gio.DBus.session.emit_signal(owner, OBJECT_PATH, INTERFACE_NAME,
                'AcceleratorActivated', new GLib.Variant('(u)', [action]));
        } catch (e) {
            log_(`AcceleratorActivated: ${e}`);
        }
    }

    _ungrab(action) {
        this._grabs.delete(action);
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
            Shell.ActionMode.NONE);
        return global.display.ungrab_accelerator(action);
    }

    // A client that quits or crashes leaves no shortcut behind.
    _watchOwner(owner) {
        if (this._watches.has(owner))
            return;
        this._watches.set(owner, Gio.bus_watch_name_on_connection(Gio.DBus.session, owner,
            Gio.BusNameWatcherFlags.NONE, null, () => {
                for (const [action, o] of [...this._grabs])
                    if (o === owner)
                        this._ungrab(action);
                Gio.bus_unwatch_name(this._watches.get(owner));
                this._watches.delete(owner);
                this._pids.delete(owner);
            }));
    }

    // Runs `fn` with the calling process's id, answering with what it returns.
    _callerPid(invocation, fn) {
        const sender = invocation.get_sender();
        const known = this._pids.get(sender);
        if (known !== undefined) {
            this._answer(invocation, invocation.get_method_name(), () => fn(known));
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixProcessID',
            new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, 1000, null, (connection, result) => {
                this._answer(invocation, invocation.get_method_name(), () => {
                    const [pid] = connection.call_finish(result).deepUnpack();
                    if (this._pids.size > 64)
                        this._pids.clear();
                    this._pids.set(sender, pid);
                    return fn(pid);
                });
            });
    }

    // Runs `fn` on window `id` when the caller owns it; answers false otherwise.
    _ownWindow(invocation, id, fn) {
        this._callerPid(invocation, pid => {
            const w = this._findWindow(id);
            const ok = w !== null && w.get_pid() === pid && fn(w);
            return new GLib.Variant('(b)', [ok]);
        });
    }

    _answer(invocation, method, fn) {
        try {
            invocation.return_value(fn());
        } catch (e) {
            log_(`${method}: ${e}`);
            invocation.return_dbus_error(`${ERROR_NAME}.Failed`, `${method}: ${e}`);
        }
    }

    _guarded(method, fn) {
        try {
            return fn();
        } catch (e) {
            log_(`${method}: ${e}`);
            throw new Error(`${method}: ${e}`);
        }
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }
}

class Extension {
    enable() {
        this._service = new VantorelService();
        try {
            this._service.enable();
        } catch (e) {
            log_(`enable: ${e}`);
        }
    }

    disable() {
        try {
            this._service.disable();
        } catch (e) {
            log_(`disable: ${e}`);
        }
        this._service = null;
    }
}

// eslint-disable-next-line no-unused-vars
function init() {
    return new Extension();
}
