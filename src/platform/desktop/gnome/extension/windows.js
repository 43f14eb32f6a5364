// What Brelvane asks of GNOME Shell over the session bus: the windows with their frames and
// states, the placement of one, a click to point at one, and the monitors' logical layout.
// Under Wayland, GNOME Shell lets no program see or move another program's windows; only code
// inside the shell can.
//
// The object is exported on the shell's own connection (bus name org.gnome.Shell) at
// BRELVANE_PATH. It serves Brelvane's own programs only (BRELVANE_PROGRAMS, and under
// BRELVANE_PROGRAM_FOLDERS a build tree's, filled in when the extension is assembled); any
// other caller gets the D-Bus error BRELVANE_DENIED. Its replies are JSON texts that the
// program reads with one reader:
//   List()  -> {"windows": [W, ...]}
//   Place() -> {"ok": true} | {"gone": true} | {"error": "text"}
// W = {"id", "pid", "xid", "cls", "x", "y", "w", "h", "min", "max", "normal", "shown", "stack",
//      "active"}: id is the window's stamp (never given to another window, as a decimal text),
// shown whether it is on the current workspace and, unless minimized, on the screen,
// x/y/w/h its frame rectangle (the outer rectangle the user sees), xid the X window of an
// Xwayland client (0 for a Wayland one), stack its place in the stacking order (higher is
// nearer the top). Mutter's own 1x1 helper windows are left out.
// Monitors() -> a(iiii): each monitor's x, y, width, height in the logical layout.
// Pick() serves one caller at a time; a second one while a pick runs gets BRELVANE_BUSY.
//
// This file is the body shared by the extension's two forms (the legacy imports of GNOME Shell
// 43-44 and the ES modules of 45 and later); each form's head brings Clutter, Gio, GLib, Meta,
// St and Main into scope, and caller.js's functions.

const BRELVANE_PATH = '/org/brelvane/Windows';
const BRELVANE_PROGRAMS = [@BRELVANE_PROGRAMS@];
const BRELVANE_PROGRAM_FOLDERS = [@BRELVANE_PROGRAM_FOLDERS@];
const BRELVANE_DENIED = 'org.brelvane.Windows.Error.AccessDenied';
const BRELVANE_BUSY = 'org.brelvane.Windows.Error.Busy';
const BRELVANE_FAILED = 'org.brelvane.Windows.Error.Failed';
const BRELVANE_INTERFACE = `<node>
  <interface name="org.brelvane.Windows">
    <method name="List">
      <arg type="s" direction="out" name="json"/>
    </method>
    <method name="Place">
      <arg type="s" direction="in" name="id"/>
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="s" direction="in" name="state"/>
      <arg type="b" direction="in" name="activate"/>
      <arg type="u" direction="in" name="settleMs"/>
      <arg type="s" direction="out" name="json"/>
    </method>
    <method name="Pick">
      <arg type="u" direction="in" name="timeoutMs"/>
      <arg type="b" direction="out" name="picked"/>
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
    </method>
    <method name="Monitors">
      <arg type="a(iiii)" direction="out" name="monitors"/>
    </method>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

// The longest a window is given to take a new size or state: a Wayland client takes it when it
// commits its next frame, a busy one later than an idle one.
const BRELVANE_COMMIT_MS = 2000;
// The longest a caller may have a placement wait for an X11 client's late answer, and a pick
// wait for its click.
const BRELVANE_SETTLE_MAX_MS = 5000;
const BRELVANE_PICK_MAX_MS = 60000;
// Callers already checked, by unique bus name (never given to another connection); cleared
// when it holds this many.
const BRELVANE_CALLERS_KEPT = 32;

// Whether a window is maximized in both directions: get_maximize_flags() from GNOME 49,
// get_maximized() before.
function brelvaneMaximizeFlags(w) {
    return w.get_maximize_flags ? w.get_maximize_flags() : w.get_maximized();
}

// Maximizes or unmaximizes in both directions: the calls take the directions up to GNOME 48,
// and nothing from 49 (both directions).
function brelvaneMaximize(w, on) {
    const call = on ? w.maximize : w.unmaximize;
    if (call.length > 0)
        call.call(w, Meta.MaximizeFlags.BOTH);
    else
        call.call(w);
}

class BrelvaneWindows {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(BRELVANE_INTERFACE, this);
        this._exported.export(Gio.DBus.session, BRELVANE_PATH);
        // Ends a pick in progress (as cancelled); null when none is.
        this._endPick = null;
        // Unique bus name -> whether it is one of our programs.
        this._callers = new Map();
    }

    disable() {
        if (this._endPick)
            this._endPick(null);
        this._exported.unexport();
        this._exported = null;
        this._callers = null;
    }

    get Version() {
        return 2;
    }

    // Runs serve() for a caller that is one of our programs; any other gets BRELVANE_DENIED.
    _serve(invocation, serve) {
        this._allowed(invocation.get_sender()).then(ok => {
            if (!ok) {
                invocation.return_dbus_error(BRELVANE_DENIED,
                    "Only Brelvane's own programs may use this object");
                return null;
            }
            return serve();
        }).catch(e => invocation.return_dbus_error(BRELVANE_FAILED, String(e)));
    }

    // Whether the process behind a unique bus name runs one of our programs, asked of the bus
    // daemon (the process id) and of /proc (what that process runs).
    _allowed(sender) {
        const callers = this._callers;
        if (!sender || !callers)
            return Promise.resolve(false);
        if (callers.has(sender))
            return Promise.resolve(callers.get(sender));
        return new Promise(resolve => {
            Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
                'org.freedesktop.DBus', 'GetConnectionUnixProcessID',
                new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
                Gio.DBusCallFlags.NONE, 1000, null, (bus, result) => {
                    let ok = false;
                    try {
                        const [pid] = bus.call_finish(result).deep_unpack();
                        const exe = GLib.file_read_link(`/proc/${pid}/exe`);
                        ok = brelvaneCallerAllowed(exe, BRELVANE_PROGRAMS,
                            BRELVANE_PROGRAM_FOLDERS);
                    } catch (e) {
                        ok = false;
                    }
                    if (callers.size >= BRELVANE_CALLERS_KEPT)
                        callers.clear();
                    callers.set(sender, ok);
                    resolve(ok);
                });
        });
    }

    ListAsync(params, invocation) {
        this._serve(invocation, () => invocation.return_value(
            new GLib.Variant('(s)', [this._list()])));
    }

    MonitorsAsync(params, invocation) {
        this._serve(invocation, () => {
            const monitors = [];
            for (let i = 0; i < global.display.get_n_monitors(); i++) {
                const r = global.display.get_monitor_geometry(i);
                monitors.push([r.x, r.y, r.width, r.height]);
            }
            invocation.return_value(new GLib.Variant('(a(iiii))', [monitors]));
        });
    }

    _list() {
        const actors = global.get_window_actors().filter(a => this._listed(a.get_meta_window()));
        const windows = actors.map(a => a.get_meta_window());
        const stacked = global.display.sort_windows_by_stacking(windows);
        const workspace = global.workspace_manager.get_active_workspace();
        const userTypes = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG,
            Meta.WindowType.MODAL_DIALOG, Meta.WindowType.UTILITY];
        const out = windows.map((w, i) => {
            const f = w.get_frame_rect();
            return {
                id: String(w.get_id()),
                pid: Math.max(-1, w.get_pid()),
                xid: this._xid(w),
                cls: w.get_wm_class() || '',
                x: f.x, y: f.y, w: f.width, h: f.height,
                min: w.minimized,
                max: brelvaneMaximizeFlags(w) === Meta.MaximizeFlags.BOTH,
                normal: userTypes.includes(w.get_window_type()),
                // On this workspace, and on the screen: Mutter lists a new window before it
                // places and shows it, at a place it does not keep.
                shown: (w.is_on_all_workspaces() || w.located_on_workspace(workspace)) &&
                    (w.minimized || actors[i].is_mapped()),
                stack: stacked.indexOf(w),
                active: w.has_focus(),
            };
        });
        return JSON.stringify({windows: out});
    }

    PlaceAsync([id, x, y, width, height, state, activate, settleMs], invocation) {
        this._serve(invocation, () => this._place(id, {x, y, width, height}, state, activate,
            brelvaneBounded(settleMs, BRELVANE_SETTLE_MAX_MS))
            .catch(e => ({error: String(e)}))
            .then(r => invocation.return_value(new GLib.Variant('(s)', [JSON.stringify(r)]))));
    }

    PickAsync([timeoutMs], invocation) {
        this._serve(invocation, () => {
            if (this._endPick) {
                invocation.return_dbus_error(BRELVANE_BUSY, 'A pick is already running');
                return null;
            }
            return this._pick(brelvaneBounded(timeoutMs, BRELVANE_PICK_MAX_MS)).then(p =>
                invocation.return_value(
                    new GLib.Variant('(bii)', p ? [true, p.x, p.y] : [false, 0, 0])));
        });
    }

    // A window of a program's, not Mutter's own 1x1 helper windows (one sits at -100,-100 and
    // may hold the focus when no other window does).
    _listed(w) {
        if (!w || w.is_override_redirect())
            return false;
        const f = w.get_frame_rect();
        return f.width > 1 || f.height > 1;
    }

    _windows() {
        return global.get_window_actors().map(a => a.get_meta_window())
            .filter(w => this._listed(w));
    }

    _find(id) {
        return this._windows().find(w => String(w.get_id()) === id) || null;
    }

    // An X11 client's window id: Mutter describes such a window by it, alone ("0x1e00003") or,
    // from GNOME 48, followed by the client's name ("0x60000c (x-xterm)").
    _xid(w) {
        if (w.get_client_type() !== Meta.WindowClientType.X11)
            return 0;
        const m = /^0x([0-9a-f]+)(?:\s|$)/i.exec(w.get_description() || '');
        return m ? parseInt(m[1], 16) : 0;
    }

    async _place(id, want, state, activate, settleMs) {
        const w = this._find(id);
        if (!w)
            return {gone: true};
        if (w.minimized) {
            // A Wayland client hears of no new size while it is hidden: it is shown first.
            await this._until(w, 'shown', () => w.unminimize(), BRELVANE_COMMIT_MS);
        }
        // Raised first: Mutter paces a Wayland client's drawing by what is seen of it, so one
        // hidden under another window would answer a new size or state only once uncovered.
        if (activate && state !== 'minimized')
            w.activate(global.get_current_time());
        if (brelvaneMaximizeFlags(w))
            await this._change(w, () => brelvaneMaximize(w, false), BRELVANE_COMMIT_MS);
        if (!w.get_compositor_private())
            return {gone: true};
        const f = w.get_frame_rect();
        if (f.x !== want.x || f.y !== want.y || f.width !== want.width || f.height !== want.height) {
            await this._change(w,
                () => w.move_resize_frame(true, want.x, want.y, want.width, want.height),
                BRELVANE_COMMIT_MS, g => g.width !== f.width || g.height !== f.height ||
                    (g.width === want.width && g.height === want.height));
        }
        // Mutter keeps an X11 window's left/top when it resizes one that has size steps: the
        // place is set again once the size is taken.
        const g = w.get_frame_rect();
        if (w.get_compositor_private() && (g.x !== want.x || g.y !== want.y))
            await this._change(w, () => w.move_frame(true, want.x, want.y), BRELVANE_COMMIT_MS);
        if (!w.get_compositor_private())
            return {gone: true};
        if (state === 'maximized')
            await this._change(w, () => brelvaneMaximize(w, true), BRELVANE_COMMIT_MS);
        else if (state === 'minimized')
            w.minimize();
        // An X11 client may answer a size it does not take (size steps) with one of its own,
        // a moment later: that answer is waited for, bounded.
        if (state === 'normal' && settleMs > 0 && this._xid(w) !== 0)
            await this._change(w, null, settleMs);
        return {ok: true};
    }

    // Runs change() and waits for the window's `signal`, its going, or `ms`.
    _until(w, signal, change, ms) {
        return new Promise(resolve => {
            let timer = 0;
            const ids = [];
            const finish = () => {
                ids.forEach(i => w.disconnect(i));
                ids.length = 0;
                if (timer)
                    GLib.source_remove(timer);
                timer = 0;
                resolve();
            };
            ids.push(w.connect(signal, finish));
            ids.push(w.connect('unmanaged', finish));
            timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
                timer = 0;
                finish();
                return GLib.SOURCE_REMOVE;
            });
            change();
        });
    }

    // Runs change() and waits until the window's frame satisfies done(frame) (by default:
    // differs from before), the window goes, or `ms` pass. An X11 window's frame follows at
    // once, inside the call; a Wayland client's at its commit.
    _change(w, change, ms, done) {
        const before = w.get_frame_rect();
        const moved = done || (g => g.x !== before.x || g.y !== before.y ||
            g.width !== before.width || g.height !== before.height);
        return new Promise(resolve => {
            const ids = [];
            let timer = 0;
            let finished = false;
            const finish = () => {
                if (finished)
                    return;
                finished = true;
                ids.forEach(i => w.disconnect(i));
                if (timer)
                    GLib.source_remove(timer);
                resolve();
            };
            const check = () => {
                if (moved(w.get_frame_rect()))
                    finish();
            };
            ids.push(w.connect('size-changed', check));
            ids.push(w.connect('position-changed', check));
            ids.push(w.connect('unmanaged', finish));
            timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
                timer = 0;
                finish();
                return GLib.SOURCE_REMOVE;
            });
            if (change) {
                change();
                check();
            }
        });
    }

    // A cross pointer over the whole screen until a click (its place) or Escape, or the time
    // runs out (null either way).
    _pick(ms) {
        return new Promise(resolve => {
            const cover = new St.Widget({
                reactive: true, can_focus: true,
                x: 0, y: 0, width: global.stage.width, height: global.stage.height,
            });
            Main.uiGroup.add_child(cover);
            const grab = Main.pushModal(cover);
            // GNOME 49 and later say whether the grab holds only through is_revoked().
            const held = grab.get_seat_state
                ? grab.get_seat_state() !== Clutter.GrabState.NONE : !grab.is_revoked();
            if (!held) {
                Main.popModal(grab);
                cover.destroy();
                resolve(null);
                return;
            }
            // A cross pointer where the shell lets an extension set it (up to GNOME 48).
            const cursor = c => global.display.set_cursor && global.display.set_cursor(c);
            cursor(Meta.Cursor.CROSSHAIR);
            let timer = 0;
            const end = point => {
                this._endPick = null;
                if (timer)
                    GLib.source_remove(timer);
                Main.popModal(grab);
                cover.destroy();
                cursor(Meta.Cursor.DEFAULT);
                resolve(point);
            };
            this._endPick = end;
            // The pointer's place in the stage (the logical layout): the event's own coordinates
            // are not that on every version.
            cover.connect('button-press-event', () => {
                const [x, y] = global.get_pointer();
                end({x: Math.round(x), y: Math.round(y)});
                return Clutter.EVENT_STOP;
            });
            cover.connect('key-press-event', (actor, event) => {
                if (event.get_key_symbol() === Clutter.KEY_Escape)
                    end(null);
                return Clutter.EVENT_STOP;
            });
            timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
                timer = 0;
                end(null);
                return GLib.SOURCE_REMOVE;
            });
        });
    }
}
