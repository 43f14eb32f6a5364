// What Brelvane asks of GNOME Shell over the session bus: the windows with their frames and
// states, the placement of one, and a click to point at one. Under Wayland, GNOME Shell lets no
// program see or move another program's windows; only code inside the shell can.
//
// The object is exported on the shell's own connection (bus name org.gnome.Shell) at
// BRELVANE_PATH. Its replies are JSON texts that the program reads with one reader:
//   List()  -> {"windows": [W, ...]}
//   Place() -> {"ok": true} | {"gone": true} | {"error": "text"}
// W = {"id", "pid", "xid", "cls", "x", "y", "w", "h", "min", "max", "normal", "shown", "stack",
//      "active"}: id is the window's stamp (never given to another window, as a decimal text),
// shown whether it is on the current workspace and, unless minimized, on the screen,
// x/y/w/h its frame rectangle (the outer rectangle the user sees), xid the X window of an
// Xwayland client (0 for a Wayland one), stack its place in the stacking order (higher is
// nearer the top).
//
// This file is the body shared by the extension's two forms (the legacy imports of GNOME Shell
// 43-44 and the ES modules of 45 and later); each form's head brings Clutter, Gio, GLib, Meta,
// St and Main into scope.

const BRELVANE_PATH = '/org/brelvane/Windows';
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
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

// The longest a window is given to take a new size or state: a Wayland client takes it when it
// commits its next frame, a busy one later than an idle one.
const BRELVANE_COMMIT_MS = 2000;

class BrelvaneWindows {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(BRELVANE_INTERFACE, this);
        this._exported.export(Gio.DBus.session, BRELVANE_PATH);
        // Ends a pick in progress (as cancelled); null when none is.
        this._endPick = null;
    }

    disable() {
        if (this._endPick)
            this._endPick(null);
        this._exported.unexport();
        this._exported = null;
    }

    get Version() {
        return 1;
    }

    List() {
        const actors = global.get_window_actors().filter(a => a.get_meta_window() &&
            !a.get_meta_window().is_override_redirect());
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
                max: w.get_maximized() === Meta.MaximizeFlags.BOTH,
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
        this._place(id, {x, y, width, height}, state, activate, settleMs)
            .catch(e => ({error: String(e)}))
            .then(r => invocation.return_value(new GLib.Variant('(s)', [JSON.stringify(r)])));
    }

    PickAsync([timeoutMs], invocation) {
        this._pick(timeoutMs).then(p => invocation.return_value(
            new GLib.Variant('(bii)', p ? [true, p.x, p.y] : [false, 0, 0])));
    }

    _windows() {
        return global.get_window_actors().map(a => a.get_meta_window())
            .filter(w => w && !w.is_override_redirect());
    }

    _find(id) {
        return this._windows().find(w => String(w.get_id()) === id) || null;
    }

    // An X11 client's window id: Mutter describes such a window by it ("0x1e00003").
    _xid(w) {
        if (w.get_client_type() !== Meta.WindowClientType.X11)
            return 0;
        const m = /^0x([0-9a-f]+)$/i.exec(w.get_description() || '');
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
        if (w.get_maximized())
            await this._change(w, () => w.unmaximize(Meta.MaximizeFlags.BOTH), BRELVANE_COMMIT_MS);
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
            await this._change(w, () => w.maximize(Meta.MaximizeFlags.BOTH), BRELVANE_COMMIT_MS);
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
        if (this._endPick)
            this._endPick(null);
        return new Promise(resolve => {
            const cover = new St.Widget({
                reactive: true, can_focus: true,
                x: 0, y: 0, width: global.stage.width, height: global.stage.height,
            });
            Main.uiGroup.add_child(cover);
            const grab = Main.pushModal(cover);
            if (grab.get_seat_state() === Clutter.GrabState.NONE) {
                Main.popModal(grab);
                cover.destroy();
                resolve(null);
                return;
            }
            global.display.set_cursor(Meta.Cursor.CROSSHAIR);
            let timer = 0;
            const end = point => {
                this._endPick = null;
                if (timer)
                    GLib.source_remove(timer);
                Main.popModal(grab);
                cover.destroy();
                global.display.set_cursor(Meta.Cursor.DEFAULT);
                resolve(point);
            };
            this._endPick = end;
            cover.connect('button-press-event', (actor, event) => {
                const [x, y] = event.get_coords();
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
